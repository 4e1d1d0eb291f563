// Konwersja::Konwertuj: converting one input file into one output file.
//
// The input streams through one fixed buffer. After each fill, every position whose
// longest key is sure to lie inside the buffer is decided by the compiled matcher; only
// the bytes that might still begin a key reaching into the next fill (fewer than the
// longest key) are held back and carried to the front. So keys spanning fills are always
// found and the output does not depend on where the fills fall.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "conversion/key_set_from_tree.h"
#include "conversion/output_file.h"
#include "dictionary/konwersja.h"
#include "matching/matcher.h"

namespace wordgrist {

namespace {

// What a converter keeps for converting: the matcher compiled from its tree (and which
// version of the tree that was), the options, the buffers and the last report.
class Converting final : public Konwersja::ConversionPart {
 public:
  ConversionOptions options;
  std::unique_ptr<Matcher> matcher;
  uint64_t compiledVersion = 0;
  bool compiled = false;
  std::unique_ptr<unsigned char[]> buffer;  // bufferFill data bytes and the slack
  size_t bufferFill = 0;
  std::unique_ptr<char[]> outBuffer;
  ConversionReport report;
};

Converting& PartOf(std::unique_ptr<Konwersja::ConversionPart>& part) {
  if (part == nullptr) part = std::make_unique<Converting>();
  return static_cast<Converting&>(*part);
}

// Reads until the buffer is full or the input ends. Returns bytes read, or -1 (errno).
ssize_t ReadFull(int fd, unsigned char* to, size_t room) {
  size_t got = 0;
  while (got < room) {
    ssize_t n = read(fd, to + got, room - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

const ConversionReport& Konwersja::LastConversion() const {
  static const ConversionReport kNothingYet;
  return conversion_ == nullptr ? kNothingYet : static_cast<const Converting&>(*conversion_).report;
}

void Konwersja::SetConversionOptions(const ConversionOptions& options) {
  Converting& c = PartOf(conversion_);
  c.options = options;
  c.matcher.reset();
  c.compiled = false;
}

int Konwersja::Konwertuj(const char* input, const char* output) {
  Converting& c = PartOf(conversion_);
  c.report = ConversionReport{};
  auto fail = [&c](ConversionIssue issue, int error) {
    c.report.issue = issue;
    c.report.error = error;
    return 0;
  };

  int in = open(input, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(ConversionIssue::kOpenInput, errno);
  struct stat inStat {};
  if (fstat(in, &inStat) != 0 || S_ISDIR(inStat.st_mode)) {
    int error = S_ISDIR(inStat.st_mode) ? EISDIR : errno;
    close(in);
    return fail(ConversionIssue::kReadInput, error);
  }

  // Compiling and the buffers are the only allocations; a dictionary too big for them
  // fails this conversion, not the program.
  try {
    if (!c.compiled || c.compiledVersion != treeVersion_) {
      c.matcher.reset();
      c.compiled = false;
      std::string refused;
      c.matcher = Matcher::Compile(KeySetFromTree(Root), c.options.match, &refused);
      if (c.matcher == nullptr) {
        close(in);
        c.report.detail = refused;
        return fail(ConversionIssue::kEngine, 0);
      }
      c.compiled = true;
      c.compiledVersion = treeVersion_;
    }
    // A fill must hold more than the bytes held back (fewer than the longest key), or
    // it could carry all of itself and never take in more.
    const size_t fill = std::max({c.options.fill, c.matcher->MaxKeyLength(), size_t{1}});
    if (c.buffer == nullptr || c.bufferFill != fill) {
      // Zeroed once so that the slack the vector scans read past the data is defined.
      c.buffer.reset();
      c.buffer.reset(new unsigned char[fill + kBufferSlack]());
      c.bufferFill = fill;
    }
    if (c.outBuffer == nullptr) c.outBuffer.reset(new char[OutputFile::kBufferSize]);
  } catch (const std::bad_alloc&) {
    c.matcher.reset();
    c.compiled = false;
    close(in);
    return fail(ConversionIssue::kOutOfMemory, ENOMEM);
  }

  OutputFile out(c.outBuffer.get());
  ConversionIssue opened = out.Open(output, &inStat);
  if (opened != ConversionIssue::kNone) {
    close(in);
    c.report.temporary = out.TemporaryFailed();
    return fail(opened, out.error());
  }

  const size_t fill = c.bufferFill;
  unsigned char* buffer = c.buffer.get();
  const Matcher& matcher = *c.matcher;
  ConvertState state;
  size_t kept = 0;
  for (;;) {
    ssize_t got = ReadFull(in, buffer + kept, fill - kept);
    if (got < 0) {
      int error = errno;
      out.Abort();
      close(in);
      return fail(ConversionIssue::kReadInput, error);
    }
    c.report.bytesRead += static_cast<uint64_t>(got);
    size_t filled = kept + static_cast<size_t>(got);
    // Reading goes on until the buffer is full or the input ends: only the last fill is
    // short.
    bool atEnd = filled < fill;
    buffer[filled] = '\0';
    const size_t done = matcher.Convert(buffer, filled, atEnd, out, state);
    if (state.writeFailed || atEnd) break;
    kept = filled - done;
    std::memmove(buffer, buffer + done, kept);
  }
  close(in);
  c.report.replacements = state.replacements;
  c.report.bytesWritten = out.written();
  if (state.writeFailed || !out.Commit()) return fail(ConversionIssue::kWriteOutput, out.error());
  return 2;
}

}  // namespace wordgrist
