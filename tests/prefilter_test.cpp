// The fingerprint scan at every vector level this processor runs: where it stops, for a
// key at each offset of the first registers (so that each byte's bit of the hit mask
// counts), past a byte that only the first-byte scan would stop at. Links nothing but
// the matching library.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wordgrist/key_set.h>

#include "matching/prefilter.h"
#include "matching/simd_level.h"

namespace wordgrist {
namespace {

// text, with the slack the scans may read past its end.
std::vector<unsigned char> Padded(const std::string& text) {
  std::vector<unsigned char> bytes(text.begin(), text.end());
  bytes.resize(text.size() + kPrefilterSlack, 'x');
  return bytes;
}

TEST(FingerprintScan, StopsWhereAKeyMayBeginAtEveryLevel) {
  KeySet keys;
  keys.Add("colour", "color");
  keys.Add("centre", "center");
  keys.Normalize();
  const Prefilter firstBytes =
      Prefilter::Build(keys, PrefilterKind::kFirstBytes, SimdLevel::kScalar);
  size_t levels = 0;
  for (SimdLevel level : SimdLevelsUpTo(BestSimdLevel())) {
    if (level == SimdLevel::kScalar) continue;
    ++levels;
    SCOPED_TRACE(std::string(SimdLevelName(level)));
    const Prefilter scan = Prefilter::Build(keys, PrefilterKind::kFingerprints, level);
    ASSERT_EQ(scan.FingerprintCount(), 2u);
    // A 'c' followed by 'x' begins no key's fingerprint, so only the first-byte scan
    // stops there; the key then follows at 1 + offset.
    for (size_t offset = 0; offset < 70; ++offset) {
      for (const char* key : {"colour", "centre"}) {
        const std::string text = "c" + std::string(offset, 'x') + key + "xx";
        const std::vector<unsigned char> bytes = Padded(text);
        EXPECT_EQ(firstBytes.Next(bytes.data(), 0, text.size()), 0u);
        EXPECT_EQ(scan.Next(bytes.data(), 0, text.size()), 1 + offset) << key;
        // From just past the key's start on, nothing more but the end.
        EXPECT_EQ(scan.Next(bytes.data(), 2 + offset, text.size()), text.size()) << key;
        // A limit before the key ends the scan there, though the register holds it.
        EXPECT_EQ(scan.Next(bytes.data(), 0, offset), offset) << key;
      }
    }
  }
  if (levels == 0) GTEST_SKIP() << "this processor runs no vector level";
}

}  // namespace
}  // namespace wordgrist
