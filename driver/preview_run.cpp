/*
 * Runs each input through the converter with an empty output path and shows the result on standard
 * output. Configure has to come before the first Input: the diff and the list are fed through the
 * options' matches pointer, while the count and the file names come from the conversion report
 * afterwards. All of them share one writer, and its first failure is remembered, so that later
 * inputs are not tried. Finish flushes what the writer still holds.
 */
#include "driver/preview_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "conversion/conversion_report.h"
#include "driver/diagnostics.h"

namespace wordgrist {

namespace {

// Whether the regular file at path holds a NUL byte; false when it cannot be read (the
// conversion then says why).
bool HoldsNul(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr size_t kPiece = size_t{1} << 20;
  auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
  bool found = false;
  for (;;) {
    const ssize_t n = read(fd, piece.get(), kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (std::memchr(piece.get(), '\0', static_cast<size_t>(n)) != nullptr) {
      found = true;
      break;
    }
  }
  close(fd);
  return found;
}

}  // namespace

void PreviewRun::Configure(ConversionOptions& options) {
  options.inPlace = false;
  switch (kind_) {
    case PreviewKind::kNone:
      options.preview = Preview::kNone;
      return;
    case PreviewKind::kDiff:
      options.preview = Preview::kMatches;
      // The options now point at a member of this object, which therefore has to outlive the
      // conversions and stay where it is in memory.
      options.matches = &diff_;
      return;
    case PreviewKind::kList:
      options.preview = Preview::kMatches;
      options.matches = &list_;
      return;
    case PreviewKind::kCount:
      options.preview = Preview::kChanges;
      return;
    case PreviewKind::kFiles:
      // The first difference settles it.
      options.preview = Preview::kChanges;
      options.stopAtChange = true;
      return;
  }
}

PreviewRun::Outcome PreviewRun::OutputFailed(int error) {
  if (!outputFailed_) ReportProblem("standard output", SystemReason(error, "cannot be written"));
  outputFailed_ = true;
  return Outcome::kFailed;
}

// A hunk too large for memory goes to a temporary file, which can fail too.
PreviewRun::Outcome PreviewRun::HoldFailed(const std::string& name) {
  ReportProblem(name, "not shown: its diff cannot be held in a temporary file: " +
                          SystemReason(diff_.error()));
  return Outcome::kFailed;
}

PreviewRun::Outcome PreviewRun::Input(Konwersja& converter, const std::string& name,
                                      const std::string& path) {
  if (outputFailed_) return Outcome::kFailed;
  if (kind_ == PreviewKind::kDiff) {
    struct stat st;
    // stat follows links, so a link to a regular file counts as one. Only regular files are
    // searched for a NUL, since reading a pipe beforehand would take its bytes away from the
    // conversion.
    const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A regular file is looked through first, so that its hunks can go out as they
    // come; any other input's diff waits for its end.
    diff_.Start(name, regular && HoldsNul(path), !regular);
  } else if (kind_ == PreviewKind::kList) {
    list_.Start(name);
  }
  const bool converted = converter.Konwertuj(path.c_str(), "") == 2;
  const ConversionReport& report = converter.LastConversion();
  // Comes before the conversion's own result, so that a broken standard output is reported once as
  // such and not as a problem of this input.
  if (out_.error() != 0) return OutputFailed(out_.error());
  if (!converted) {
    if (report.issue == ConversionIssue::kWriteOutput) {
      if (kind_ == PreviewKind::kDiff && diff_.error() != 0) return HoldFailed(name);
      ReportProblem(name, "not shown: its conversion could not be followed");
      return Outcome::kFailed;
    }
    return Outcome::kNotConverted;
  }
  bool changed = false;
  const std::string shown = QuoteName(name);
  switch (kind_) {
    case PreviewKind::kNone:
      break;
    case PreviewKind::kDiff:
      if (!diff_.Finish()) return out_.error() != 0 ? OutputFailed(out_.error()) : HoldFailed(name);
      changed = diff_.changed();
      break;
    case PreviewKind::kList:
      changed = list_.changed();
      break;
    case PreviewKind::kCount:
      changed = report.changed;
      // Written for a count of 0 too, whereas -l names only the inputs that would change.
      out_.Write(shown + ":" + std::to_string(report.replacements) + "\n");
      break;
    case PreviewKind::kFiles:
      changed = report.changed;
      if (changed) out_.Write(shown + "\n");
      break;
  }
  if (out_.error() != 0) return OutputFailed(out_.error());
  // Reached only when the writer shows no error after this input, and not cleared by a later input
  // that is unchanged.
  if (changed) wouldChange_ = true;
  return Outcome::kShown;
}

bool PreviewRun::Finish() {
  if (outputFailed_) return false;
  if (!out_.Flush()) {
    OutputFailed(out_.error());
    return false;
  }
  return true;
}

}  // namespace wordgrist
