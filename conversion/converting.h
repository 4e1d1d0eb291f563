// What a converter keeps for converting, and the steps every conversion of a file takes,
// shared by Konwertuj (one file) and KonwertujMany (many small files at once).
#ifndef WORDGRIST_CONVERSION_CONVERTING_H_
#define WORDGRIST_CONVERSION_CONVERTING_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "conversion/output/output_file.h"
#include "dictionary/konwersja.h"
#include "matching/matcher.h"

namespace wordgrist {

// The matcher compiled from the converter's tree (and which version of the tree that
// was), the options, the buffers and the last report.
class Converting final : public Konwersja::ConversionPart {
 public:
  ConversionOptions options;
  std::unique_ptr<Matcher> matcher;
  KeySet keys;  // Preview::kMatches: what the matcher's marks name
  uint64_t compiledVersion = 0;
  bool compiled = false;
  std::unique_ptr<unsigned char[]> buffer;  // bufferFill data bytes and the slack
  size_t bufferFill = 0;
  std::unique_ptr<char[]> outBuffer;
  ConversionReport report;
  uint64_t engineMemory = 0;  // what the matcher was estimated to take
  // One input and one output buffer for each thread converting many files at once.
  std::vector<std::unique_ptr<unsigned char[]>> groupBuffers;
  std::vector<std::unique_ptr<char[]>> groupOutBuffers;
  size_t groupFill = 0;
  // The processors the process may run on, looked up once for the options: asking the
  // system for every one of many small files costs more than some of them take.
  unsigned processors = 0;
};

Converting& PartOf(std::unique_ptr<Konwersja::ConversionPart>& part);

// c.processors, looked up the first time.
unsigned ProcessorsOf(Converting& c);

// Compiles the tree's pairs into c's matcher unless it is compiled for this version.
// kNone, or why not (c.report.detail says more for kEngine). May throw bad_alloc.
ConversionIssue EnsureCompiled(Converting& c, Lista* root, uint64_t version);

// The bytes per fill the matcher needs at least: more than it holds back, or a fill
// could carry all of itself and never take in more.
size_t FillFor(const Converting& c);

// Opens an input for a conversion with these options (a descriptor's name through the
// descriptor itself): its descriptor, with its fstat in st; -1 with report's issue and
// error set when it cannot be opened, is a directory, or is no regular file to be
// converted in place.
int OpenInput(const ConversionOptions& options, const char* input, struct stat& st,
              ConversionReport& report);

// Opens the output of the input whose fstat is st, in place or not as the options say.
ConversionIssue OpenOutput(const ConversionOptions& options, OutputFile& out, const char* output,
                           const struct stat& st);

// The issue of an output whose writing or commit failed.
ConversionIssue CommitIssue(const OutputFile& out);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_CONVERTING_H_
