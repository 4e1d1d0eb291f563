// Konwersja::Konwertuj: converting one input file into one output file.
//
// The input streams through one fixed buffer. After each fill, every position whose
// longest key is sure to lie inside the buffer is decided; only the bytes that might
// still begin a key reaching into the next fill (fewer than the longest key) are held
// back and carried to the front. So keys spanning fills are always found and the output
// does not depend on where the fills fall.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "conversion/output_file.h"
#include "dictionary/konwersja.h"

namespace {

constexpr size_t kFill = 1023;  // data bytes per fill; a NUL always follows them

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
  struct stat inStat;
  if (fstat(in, &inStat) != 0 || S_ISDIR(inStat.st_mode)) {
    int error = S_ISDIR(inStat.st_mode) ? EISDIR : errno;
    close(in);
    return fail(ConversionIssue::kReadInput, error);
  }

  OutputFile out;
  ConversionIssue opened = out.Open(output, &inStat);
  if (opened != ConversionIssue::kNone) {
    close(in);
    return fail(opened, out.error());
  }

  const size_t holdBack = Lista::Maxlength > 0 ? Lista::Maxlength - 1 : 0;
  unsigned char buffer[kFill + 1];
  size_t kept = 0;
  bool atEnd = false;
  bool writeOk = true;
  while (writeOk) {
    ssize_t got = ReadFull(in, buffer + kept, kFill - kept);
    if (got < 0) {
      int error = errno;
      out.Abort();
      close(in);
      return fail(ConversionIssue::kReadInput, error);
    }
    conversion_.bytesRead += static_cast<uint64_t>(got);
    size_t filled = kept + static_cast<size_t>(got);
    atEnd = filled < kFill;
    buffer[filled] = '\0';

    // Positions below limit are decided: a key beginning there ends inside the buffer.
    size_t limit = atEnd ? filled : filled - (holdBack < filled ? holdBack : filled);
    size_t pos = 0;
    while (pos < limit && writeOk) {
      if (buffer[pos] == '\0') {  // never part of a key; copied like any other byte
        writeOk = out.Write(buffer + pos, 1);
        ++pos;
        continue;
      }
      int m = Znajdz(buffer + pos, static_cast<int>(limit - pos));
      if (m > 0) {
        size_t before = static_cast<size_t>(m - 1);
        writeOk = out.Write(buffer + pos, before) &&
                  out.Write(Found->Text, std::strlen(Found->Text));
        pos += before + Found->Length;
        ++conversion_.replacements;
      } else {
        writeOk = out.Write(buffer + pos, limit - pos);
        pos = limit;
      }
    }
    if (atEnd) break;
    kept = filled - pos;
    std::memmove(buffer, buffer + pos, kept);
  }
  close(in);
  conversion_.bytesWritten = out.written();
  if (!writeOk || !out.Commit()) return fail(ConversionIssue::kWriteOutput, out.error());
  return 2;
}
