// The compiled dictionary: a matcher's engines and key set as one file, used in place.
//
// Compiling a large dictionary takes most of a short run (a million keys: about a second
// and hundreds of MiB before the first byte). A compiled image holds everything the
// matcher converts with, laid out as the engines read it, so that mapping the file read
// only is the whole load: the tables are read where they lie (StoredArray views), shared
// between processes through the page cache; nothing is made per key. The layout is in
// docs/compiled-format.md.
//
// An image is trusted for nothing: LoadCompiledImage checks the header (magic number,
// version, byte order, size, checksum over the whole payload), then every section's
// bounds and every offset and state index in it, once, so that no conversion can read
// out of bounds or loop whatever the file holds. The checksum and the checks walk a
// large image in slices, on the threads a caller lends (run_tasks.h): they touch all
// of it, and are most of a load.
//
//   WriteCompiledImage(*matcher, [&](const void* p, size_t n) { return write(fd, p, n) == n; });
//   std::string why;
//   auto m = LoadCompiledImage(data, size, mapping, BestSimdLevel(), &why);  // null: why
#ifndef WORDGRIST_MATCHING_COMPILED_IMAGE_H_
#define WORDGRIST_MATCHING_COMPILED_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "matching/matcher.h"
#include "matching/run_tasks.h"
#include "matching/simd_level.h"

namespace wordgrist {

inline constexpr uint32_t kCompiledImageVersion = 5;

// The sections of an image, by their number in its section table
// (docs/compiled-format.md).
namespace image_section {
enum Section : uint32_t {
  kKeyBytes,
  kKeyEntries,
  kSlotOf,
  kReplacements,
  kEntries,
  kPrefixKey,
  kReason,
  kTrieClassOf,
  kTrieCells,
  kTrieKeys,
  kAutomatonClassOf,
  kAutomatonNodes,
  kAutomatonFail,
  kAutomatonDfa,
  kSections
};
}  // namespace image_section

// Writes m's image as a sequence of pieces; false as soon as write fails.
bool WriteCompiledImage(const Matcher& m,
                        const std::function<bool(const void* data, size_t size)>& write);

// The bytes WriteCompiledImage writes for m.
uint64_t CompiledImageSize(const Matcher& m);

// The sum the header holds of the bytes after it (docs/compiled-format.md), for a tool
// that writes or mends an image.
uint64_t CompiledImageChecksum(const unsigned char* payload, size_t size);

// Told of each part of an image the load has read through and will not read again, so
// that a caller holding it in a mapping may let its pages go meanwhile: a load then never
// holds much more of a large image in memory than the section it is checking. It may be
// told from several threads at once (see RunTasks).
using ReadThrough = std::function<void(const unsigned char* at, size_t size)>;

// The matcher an image holds, its tables read in place from data[0, size), which must
// stay mapped while backing (kept by the matcher) lives and be aligned to 64 bytes. The
// forward walk's prefilter is made again for simd (the processor may differ from the
// one the image was made on). Null, with why in one line, for an image that is not one
// this program wrote: truncated, damaged, of another version or byte order, or
// inconsistent in any offset or index.
std::unique_ptr<Matcher> LoadCompiledImage(const unsigned char* data, size_t size,
                                           std::shared_ptr<const void> backing, SimdLevel simd,
                                           std::string* why, const ReadThrough& read = nullptr,
                                           const RunTasks& run = nullptr);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_COMPILED_IMAGE_H_
