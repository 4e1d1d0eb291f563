#include "matching/prefilter.h"

#include <algorithm>

namespace wordgrist {

namespace {

constexpr int kBuckets = 8;

// The byte itself and, with foldAscii, the upper-case form of a lower-case letter: the
// text bytes that stand for a key byte.
int Forms(unsigned char byte, bool foldAscii, unsigned char forms[2]) {
  forms[0] = byte;
  if (!foldAscii || byte < 'a' || byte > 'z') return 1;
  forms[1] = static_cast<unsigned char>(byte - 32);
  return 2;
}

}  // namespace

std::string_view PrefilterName(PrefilterKind kind) {
  switch (kind) {
    case PrefilterKind::kAuto:
      return "auto";
    case PrefilterKind::kFingerprints:
      return "fingerprints";
    case PrefilterKind::kPairs:
      return "pairs";
    case PrefilterKind::kFirstBytes:
      return "first bytes";
  }
  return "auto";
}

std::vector<std::string_view> Fingerprints(const KeySet& keys, size_t length, size_t most) {
  std::vector<std::string_view> out;
  for (KeyId id = 0; id < keys.size(); ++id) {
    const std::string_view prefix = keys.key(id).substr(0, length);
    // Sorted keys: equal prefixes are neighbours.
    if (!out.empty() && out.back() == prefix) continue;
    if (out.size() == most) return {};
    out.push_back(prefix);
  }
  return out;
}

Prefilter Prefilter::Build(const KeySet& keys, PrefilterKind kind, SimdLevel simd, bool foldAscii,
                           const RunTasks& run) {
  Prefilter f;
  const bool pairs = kind == PrefilterKind::kPairs;
  // Each slice of keys marks its first bytes and pairs apart, and the marks are joined:
  // a million keys are a few milliseconds a walk.
  constexpr size_t kSlice = size_t{1} << 16;
  const size_t slices = (keys.size() + kSlice - 1) / kSlice;
  struct Marks {
    std::array<bool, 256> first{};
    std::vector<uint64_t> pairs;
  };
  std::vector<Marks> marks(slices);
  auto mark = [&](size_t s) {
    Marks& m = marks[s];
    if (pairs) m.pairs.assign(65536 / 64, 0);
    unsigned char first[2], second[2];
    const size_t end = std::min(keys.size(), (s + 1) * kSlice);
    for (size_t id = s * kSlice; id < end; ++id) {
      const std::string_view key = keys.key(static_cast<KeyId>(id));
      const int n0 = Forms(static_cast<unsigned char>(key[0]), foldAscii, first);
      for (int i = 0; i < n0; ++i) m.first[first[i]] = true;
      if (!pairs) continue;
      const int n1 = Forms(static_cast<unsigned char>(key[1]), foldAscii, second);
      for (int i = 0; i < n0; ++i) {
        for (int j = 0; j < n1; ++j) {
          const uint32_t pair = first[i] | (uint32_t{second[j]} << 8);
          m.pairs[pair >> 6] |= uint64_t{1} << (pair & 63);
        }
      }
    }
  };
  if (run && slices > 1) {
    run(slices, mark);
  } else {
    for (size_t s = 0; s < slices; ++s) mark(s);
  }
  if (pairs) f.pairs_.assign(65536 / 64, 0);
  for (const Marks& m : marks) {
    for (size_t b = 0; b < 256; ++b) f.first_[b] = f.first_[b] || m.first[b];
    for (size_t w = 0; w < m.pairs.size(); ++w) f.pairs_[w] |= m.pairs[w];
  }
  if (pairs) f.scan_ = Scan::kPairs;
  if (kind != PrefilterKind::kFingerprints) return f;

  const size_t length = std::min<size_t>(3, keys.MinKeyLength());
  // Sorted, so neighbouring fingerprints share a bucket: they tend to share nibbles, and
  // the bucket's tables admit fewer strangers than a random grouping would.
  const std::vector<std::string_view> prints = Fingerprints(keys, length, kMaxFingerprints);
  f.teddy_.fingerprint = static_cast<int>(length);
  for (size_t i = 0; i < prints.size(); ++i) {
    const auto bucket = static_cast<uint8_t>(1u << (i * kBuckets / prints.size()));
    for (size_t j = 0; j < length; ++j) {
      unsigned char forms[2];
      const int n = Forms(static_cast<unsigned char>(prints[i][j]), foldAscii, forms);
      for (int k = 0; k < n; ++k) {
        for (size_t half = 0; half < 32; half += 16) {
          f.teddy_.low[j][half + (forms[k] & 15)] |= bucket;
          f.teddy_.high[j][half + (forms[k] >> 4)] |= bucket;
        }
      }
    }
  }
  f.fingerprints_ = prints.size();
  switch (simd) {
    case SimdLevel::kAvx2:
      f.scan_ = Scan::kAvx2;
      break;
    case SimdLevel::kNeon:
      f.scan_ = Scan::kNeon;
      break;
    case SimdLevel::kSsse3:
    case SimdLevel::kScalar:
      f.scan_ = Scan::kSsse3;
      break;
  }
  return f;
}

}  // namespace wordgrist
