#include "conversion/matcher.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "conversion/output_file.h"
#include "dictionary/lista.h"

namespace wordgrist {

namespace {

// Keys up to this long may always be walked forwards: a walk costs at most this many
// steps per position. Longer keys need the backward automaton to keep every input
// linear in time.
constexpr size_t kWalkBound = 32;
// Walk steps allowed per position (plus a constant) before a buffer is handed to the
// backward pass: about one where the pass is a DFA in cache (it then costs less than a
// walk of two steps), more where it is there only for long keys; and how many buffers
// then stay with it before walks are tried again.
constexpr uint64_t kStepsPerByteDense = 1;
constexpr uint64_t kStepsPerByteLong = 6;
constexpr uint64_t kStepsSlack = 4096;
constexpr size_t kDenseDfaCells = size_t{1} << 20;
constexpr size_t kLongKeyDfaCells = size_t{1} << 24;
constexpr unsigned kReverseBuffers = 8;
constexpr size_t kArenaSlack = 16;
// Positions decided per backward pass (the pass's result array lives on the stack).
constexpr size_t kReverseWindow = 4096;

// The distinct first `length` bytes of the keys under root.
std::vector<std::string> Prefixes(const Lista* root, size_t length) {
  std::vector<std::string> out;
  std::string path;
  // Depth-first to the given depth; short, so recursion is fine.
  auto visit = [&](auto&& self, const Lista* level) -> void {
    for (const Lista* l = level; l != nullptr; l = l->Next) {
      path.push_back(static_cast<char>(l->Char));
      if (path.size() == length)
        out.push_back(path);
      else
        self(self, l->Child);
      path.pop_back();
    }
  };
  visit(visit, root);
  return out;
}

// Vector scans over fingerprints pay while they leave few false candidates: a few
// single bytes, or more fingerprints when they are longer.
bool FingerprintsPay(size_t count, size_t length) {
  static constexpr size_t kMaxByLength[] = {0, 8, 24, 48};
  return count <= kMaxByLength[length];
}

bool Emit(OutputFile& out, const unsigned char* buffer, size_t from, size_t at,
          const KeyEntry& key) {
  return out.WriteShort(buffer + from, at - from) && out.WriteShort(key.text, key.textLength);
}

}  // namespace

std::unique_ptr<Matcher> Matcher::Compile(const Lista* root) {
  if (root == nullptr) return nullptr;
  return std::unique_ptr<Matcher>(new Matcher(root));
}

Matcher::Matcher(const Lista* root) : trie_(root, keys_) {
  size_t shortest = 0;
  for (const KeyEntry& k : keys_) {
    maxKeyLength_ = std::max<size_t>(maxKeyLength_, k.keyLength);
    if (shortest == 0 || k.keyLength < shortest) shortest = k.keyLength;
  }
  if (keys_.empty()) return;
  // Replacements side by side, with slack after the last, so that short ones can be
  // copied in fixed-size moves.
  size_t total = kArenaSlack;
  for (const KeyEntry& k : keys_) total += k.textLength;
  replacements_.resize(total);
  char* at = replacements_.data();
  for (KeyEntry& k : keys_) {
    std::memcpy(at, k.text, k.textLength);
    k.text = at;
    at += k.textLength;
  }
  byteMap_ = ByteMap::Build(keys_);
  if (byteMap_ != nullptr) return;

  std::array<bool, 256> first{};
  for (const Lista* l = root; l != nullptr; l = l->Next) first[l->Char] = true;
  std::vector<uint64_t> pairs;
  if (shortest >= 2) {
    pairs.assign(65536 / 64, 0);
    for (const Lista* a = root; a != nullptr; a = a->Next) {
      for (const Lista* b = a->Child; b != nullptr; b = b->Next) {
        uint32_t pair = a->Char | (uint32_t{b->Char} << 8);
        pairs[pair >> 6] |= uint64_t{1} << (pair & 63);
      }
    }
  }
  size_t length = std::min<size_t>(3, shortest);
  std::vector<std::string> prefixes = Prefixes(root, length);
  if (!FingerprintsPay(prefixes.size(), length)) prefixes.clear();
  prefilter_.Build(prefixes, first, shortest >= 2 ? &pairs : nullptr, DetectSimdLevel());

  // Where text is dense with key beginnings, walking from every position re-reads
  // bytes; one backward pass reads each once. That pays when the pass is a DFA small
  // enough to stay in cache, judged on the reversed keys' own automaton (the forward
  // trie's size only says which dictionaries are worth trying). Long keys need the pass
  // in any case, to keep every input linear in time, as a DFA of up to 64 MiB or with
  // failure links beyond.
  const bool longKeys = maxKeyLength_ > kWalkBound;
  if (longKeys || trie_.NodeCount() * (trie_.ClassCount() + 1) <= kDenseDfaCells) {
    auto reverse = std::make_unique<ReverseAutomaton>(
        root, keys_, maxKeyLength_, longKeys ? kLongKeyDfaCells : kDenseDfaCells, !longKeys);
    const bool dense = reverse->IsDfa() && reverse->DfaCells() <= kDenseDfaCells;
    if (longKeys || dense) {
      reverse_ = std::move(reverse);
      stepsPerByte_ = dense ? kStepsPerByteDense : kStepsPerByteLong;
    }
  }
}

size_t Matcher::Convert(const unsigned char* buffer, size_t filled, bool atEnd, OutputFile& out,
                        ConvertState& state) const {
  size_t hold = maxKeyLength_ > 0 ? maxKeyLength_ - 1 : 0;
  size_t limit = atEnd ? filled : (filled > hold ? filled - hold : 0);
  if (keys_.empty()) {
    state.writeFailed = !out.Write(buffer, filled);
    return filled;
  }
  if (byteMap_ != nullptr) {
    state.writeFailed = !byteMap_->Convert(buffer, limit, out, state.replacements);
    return limit;
  }
  size_t pos = 0;
  if (state.reverseBuffers > 0) {
    --state.reverseBuffers;
    return ConvertReverse(buffer, pos, limit, filled, out, state);
  }
  bool switchToReverse = false;
  pos = ConvertForward(buffer, pos, limit, out, state, switchToReverse);
  if (switchToReverse && !state.writeFailed) {
    state.reverseBuffers = kReverseBuffers;
    pos = ConvertReverse(buffer, pos, limit, filled, out, state);
  }
  return pos;
}

size_t Matcher::ConvertForward(const unsigned char* buffer, size_t begin, size_t limit,
                               OutputFile& out, ConvertState& state, bool& switchToReverse) const {
  size_t from = begin;  // first byte not yet written
  size_t p = begin;
  uint64_t steps = 0;
  const bool bounded = reverse_ != nullptr;
  for (;;) {
    p = prefilter_.Next(buffer, p, limit);
    if (p >= limit) break;
    Match m = trie_.Longest(buffer + p, &steps);
    if (m.length == 0) {
      ++p;
    } else {
      if (!Emit(out, buffer, from, p, keys_[m.key])) {
        state.writeFailed = true;
        return p;
      }
      ++state.replacements;
      p += m.length;
      from = p;
    }
    if (bounded && steps > stepsPerByte_ * (p - begin) + kStepsSlack) {
      switchToReverse = true;
      break;
    }
  }
  size_t end = switchToReverse ? p : std::max(p, limit);
  if (from < end && !out.Write(buffer + from, end - from)) state.writeFailed = true;
  return end;
}

size_t Matcher::ConvertReverse(const unsigned char* buffer, size_t begin, size_t limit,
                               size_t filled, OutputFile& out, ConvertState& state) const {
  uint32_t best[kReverseWindow];
  size_t from = begin;
  size_t p = begin;
  while (p < limit) {
    size_t base = p;
    size_t end = std::min(p + kReverseWindow, limit);
    reverse_->LongestAt(buffer, base, end, filled, best);
    while (p < end) {
      uint32_t k = best[p - base];
      if (k == 0) {
        ++p;
        continue;
      }
      const KeyEntry& key = keys_[k - 1];
      if (!Emit(out, buffer, from, p, key)) {
        state.writeFailed = true;
        return p;
      }
      ++state.replacements;
      p += key.keyLength;
      from = p;
    }
  }
  size_t end = std::max(p, limit);
  if (from < end && !out.Write(buffer + from, end - from)) state.writeFailed = true;
  return end;
}

}  // namespace wordgrist
