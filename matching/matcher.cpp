#include "matching/matcher.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "matching/matcher_walks.h"
#include "matching/whole_words.h"

namespace wordgrist {

size_t Matcher::Convert(const unsigned char* buffer, size_t filled, bool atEnd, ByteSink& out,
                        ConvertState& state) const {
  return ConvertInto(buffer, filled, atEnd, out, state);
}

template <class Source>
void Matcher::Fill(const unsigned char* text, size_t begin, size_t end, int before, Source& source,
                   KeyId* longest) const {
  if (words_) {
    WholeWordSource<Source> words(std::move(source), before, table_.data(), prefixKey_.data());
    FillLongest(text, begin, end, words, longest);
  } else {
    FillLongest(text, begin, end, source, longest);
  }
}

void Matcher::LongestAt(const unsigned char* text, size_t begin, size_t end, size_t filled,
                        int before, KeyId* longest) const {
  std::visit(
      [&](const auto& e) {
        if (fold_) {
          auto source = e.template Source<true>(filled);
          Fill(text, begin, end, before, source, longest);
        } else {
          auto source = e.template Source<false>(filled);
          Fill(text, begin, end, before, source, longest);
        }
      },
      engine_);
}

size_t Matcher::ConvertArrived(const unsigned char* buffer, size_t done, size_t filled,
                               ByteSink& out, ConvertState& state) const {
  // Few positions (at most HoldBack()) and only when input pauses: the sorted keys are
  // searched directly, the same for every engine, in the text as the engines read it
  // (with letter case ignored, A-Z as a-z).
  std::string folded;
  if (fold_) {
    folded.assign(reinterpret_cast<const char*>(buffer) + done, filled - done);
    for (char& c : folded) c = static_cast<char>(kAsciiFold[static_cast<unsigned char>(c)]);
  }
  auto text = [&](size_t from) {
    return fold_ ? std::string_view(folded).substr(from - done)
                 : std::string_view(reinterpret_cast<const char*>(buffer) + from, filled - from);
  };
  auto isKey = [this](std::string_view bytes) {
    const KeyId id = keys_.LowerBound(bytes);
    return id < keys_.size() && keys_.key(id) == bytes ? id : kNoKey;
  };
  size_t from = done, p = done;
  while (p < filled) {
    const std::string_view rest = text(p);
    const auto first = static_cast<unsigned char>(rest[0]);
    if (words_ && !StartsWord(first, InputByteBefore(buffer, p, state.before))) {
      ++p;  // no key may begin here, whatever follows
      continue;
    }
    // The keys that begin with what has arrived from p on are neighbours in the sorted
    // set, from the first key not below it.
    bool waits = false;
    for (KeyId id = keys_.LowerBound(rest);
         id < keys_.size() && keys_.key(id).substr(0, rest.size()) == rest; ++id) {
      // A key could still begin here and go on past what has arrived; or, with whole
      // words, one ends right at the end of it in a word byte, and the byte after decides.
      if (keys_.key(id).size() > rest.size() ||
          (words_ && kWordByte[static_cast<unsigned char>(rest.back())])) {
        waits = true;
        break;
      }
    }
    if (waits) break;
    // The longest key that is a prefix of what has arrived (and ends where a word does).
    KeyId best = kNoKey;
    size_t matched = 0;
    for (size_t length = std::min(rest.size(), MaxKeyLength()); length > 0 && best == kNoKey;
         --length) {
      const KeyId id = isKey(rest.substr(0, length));
      if (id == kNoKey) continue;
      const int after = length < rest.size() ? static_cast<unsigned char>(rest[length]) : kNoByte;
      if (words_ && !EndsWord(static_cast<unsigned char>(rest[length - 1]), after)) continue;
      best = slotOf_[id];
      matched = length;
    }
    if (best == kNoKey) {
      ++p;
      continue;
    }
    const KeyEntry& key = EntryAt(best, buffer + p);
    if (!out.Write(buffer + from, p - from) ||
        !out.Write(Replacement(key), key.replacementLength)) {
      state.writeFailed = true;
      return p;
    }
    ++state.replacements;
    // What was matched here, not the table's length: the two agree, but only this one is
    // known to lie within what has arrived.
    p += matched;
    from = p;
  }
  if (from < p && !out.Write(buffer + from, p - from)) state.writeFailed = true;
  if (p > 0) state.before = buffer[p - 1];
  return p;
}

}  // namespace wordgrist
