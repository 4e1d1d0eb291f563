// Fuzz target: loading compiled dictionaries (matching/compiled_image.h) that are
// damaged, cut short or made up.
//
// Whatever the bytes, the load either refuses them with a reason or gives a matcher that
// converts any text without reading out of bounds or looping: converted whole, fill by
// fill, as from a pipe that pauses, and the longest key at every position. Most damage
// is caught by the checksum alone; with the checksum mended, as a hostile file has it,
// the checks of every offset and state index are what stands between the bytes and the
// engines.
//
// Input: byte 0 bit 0 mends the checksum after the damage, bits 1-2 pick the vector
// level of the prefilter (scalar, or the best the processor has); the image follows.
// The seeds (corpus/compiled) are images this program wrote, each engine's, behind a
// byte 0x01.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "matching/compiled_image.h"
#include "matching/matcher.h"
#include "tests/model/in_memory.h"

namespace wordgrist {
namespace {

constexpr size_t kHeaderSize = 40, kChecksumAt = 24;

void Exercise(const Matcher& m, const unsigned char* image, size_t size) {
  // Text made of the keys themselves, the image's bytes and NULs between them.
  std::string text;
  for (KeyId id = 0; id < m.keys().size() && id < 16; ++id) {
    text.append(m.keys().key(id));
    text.push_back(static_cast<char>(id % 2 == 0 ? ' ' : '\0'));
    text.append(m.keys().key(id).substr(0, m.keys().key(id).size() / 2));
  }
  text.append(reinterpret_cast<const char*>(image), std::min<size_t>(size, 512));
  // A hostile image that passed the checks may convert wrongly, but within bounds and in
  // time: whole, in fills, and as from a pipe that pauses.
  ConvertInMemory(m, text, 0);
  ConvertInMemory(m, text, 7, true);
  std::vector<unsigned char> padded(text.begin(), text.end());
  padded.resize(text.size() + kBufferSlack, 0);
  std::vector<KeyId> longest(text.size() + 1);
  m.LongestAt(padded.data(), 0, text.size(), text.size(), kNoByte, longest.data());
}

}  // namespace
}  // namespace wordgrist

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wordgrist;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  ++data;
  --size;
  // Aligned as a mapping is, and no larger than the image: a read past it is a fault.
  std::shared_ptr<unsigned char> memory(
      static_cast<unsigned char*>(std::aligned_alloc(64, (size + 63) / 64 * 64 + 64)), std::free);
  std::memcpy(memory.get(), data, size);
  unsigned char* image = memory.get();
  if ((control & 1) != 0 && size >= kHeaderSize) {
    const uint64_t sum = CompiledImageChecksum(image + kHeaderSize, size - kHeaderSize);
    std::memcpy(image + kChecksumAt, &sum, sizeof(sum));
  }
  const SimdLevel simd = (control & 6) == 0 ? SimdLevel::kScalar : BestSimdLevel();
  std::string why;
  auto m = LoadCompiledImage(image, size, memory, simd, &why);
  if (m == nullptr) {
    if (why.empty()) {
      std::fprintf(stderr, "fuzz_compiled: refused without a reason\n");
      std::abort();
    }
    return 0;
  }
  Exercise(*m, image, size);
  return 0;
}
