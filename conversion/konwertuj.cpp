// Konwersja::Konwertuj: converting one input file into one output file.
//
// The input streams through one fixed buffer. After each fill, every position whose
// longest key is sure to lie inside the buffer is decided by the compiled matcher; only
// the bytes that might still begin a key reaching into the next fill (fewer than the
// longest key) are held back and carried to the front. So keys spanning fills are always
// found and the output does not depend on where the fills fall.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "conversion/matcher.h"
#include "conversion/output_file.h"
#include "dictionary/konwersja.h"

namespace wordgrist {

namespace {

// Data bytes per fill. Large fills make the per-fill work (a read, the carry) vanish
// against the bytes converted; a NUL and the prefilter's slack follow them.
constexpr size_t kFill = size_t{1} << 17;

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

int Konwersja::Konwertuj(const char* input, const char* output) {
  conversion_ = ConversionReport{};
  auto fail = [this](ConversionIssue issue, int error) {
    conversion_.issue = issue;
    conversion_.error = error;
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
    if (treeChanged_) {
      matcher_.reset();
      matcher_ = Matcher::Compile(Root);
      treeChanged_ = false;
    }
    if (buffer_ == nullptr) {
      // Zeroed once so that the slack the vector scans read past the data is defined.
      buffer_.reset(new unsigned char[kFill + 1 + kPrefilterSlack]());
    }
    if (outBuffer_ == nullptr) outBuffer_.reset(new char[OutputFile::kBufferSize]);
  } catch (const std::bad_alloc&) {
    matcher_.reset();
    treeChanged_ = true;
    close(in);
    return fail(ConversionIssue::kOutOfMemory, ENOMEM);
  }

  OutputFile out(outBuffer_.get());
  ConversionIssue opened = out.Open(output, &inStat);
  if (opened != ConversionIssue::kNone) {
    close(in);
    conversion_.output = out.details();
    return fail(opened, out.error());
  }

  unsigned char* buffer = buffer_.get();
  ConvertState state;
  size_t kept = 0;
  for (;;) {
    ssize_t got = ReadFull(in, buffer + kept, kFill - kept);
    if (got < 0) {
      int error = errno;
      out.Abort();
      close(in);
      return fail(ConversionIssue::kReadInput, error);
    }
    conversion_.bytesRead += static_cast<uint64_t>(got);
    size_t filled = kept + static_cast<size_t>(got);
    bool atEnd = filled < kFill;
    buffer[filled] = '\0';
    size_t done = filled;
    if (matcher_ != nullptr) {
      done = matcher_->Convert(buffer, filled, atEnd, out, state);
    } else if (!out.Write(buffer, filled)) {
      state.writeFailed = true;
    }
    if (state.writeFailed || atEnd) break;
    kept = filled - done;
    std::memmove(buffer, buffer + done, kept);
  }
  close(in);
  conversion_.replacements = state.replacements;
  conversion_.bytesWritten = out.written();
  if (state.writeFailed || !out.Commit()) return fail(ConversionIssue::kWriteOutput, out.error());
  conversion_.output = out.details();
  return 2;
}

}  // namespace wordgrist
