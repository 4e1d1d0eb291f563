#include "driver/input_conversions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "conversion/output/path_walk.h"
#include "driver/command_line.h"
#include "driver/output_identity.h"
#include "driver/problem_wording.h"

namespace wordgrist {

namespace {

// Small files handed to KonwertujMany at a time: their outcomes wait to be reported, and
// between two groups the window empties, the threads end and start again and stand idle
// while the next ones are gathered, so they are many (some 600 bytes each).
constexpr size_t kFilesAtOnce = 65536;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How many bytes a regular input holds from where its reading starts, for the
// progress display; nullopt for a stream, whose size is not known.
std::optional<uint64_t> InputBytes(const std::string& input) {
  struct stat st;
  const int fd = NamedDescriptor(input);
  if (fd < 0) {
    if (stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  const auto size = static_cast<uint64_t>(st.st_size);
  return at > 0 ? size - std::min(size, static_cast<uint64_t>(at)) : size;
}

// The path an output is opened by: "-o -" is standard output, a name a mask composes
// is a name whatever it is.
std::string OutputPathFor(const std::string& output) {
  return IsOutputMask(NACO) ? output : OutputPath(output);
}

}  // namespace

InputConversions::InputConversions(Konwersja& converter, const RunFiles& files, PreviewRun& preview,
                                   ProgressDisplay& progress,
                                   const std::vector<std::string>& readFiles)
    : converter_(converter),
      files_(files),
      preview_(preview),
      progress_(progress),
      readFiles_(readFiles),
      previewing_(Options.preview != PreviewKind::kNone) {}

void InputConversions::ConvertEach(const std::vector<std::string>& inputs) {
  // Before the first conversion, which may give an input converted in place a new file.
  repeats_.NoteInputs(inputs, files_);
  for (size_t k = 0; k < inputs.size() && !stopped_; ++k) ConvertInput(inputs, k);
  ConvertGroup();
}

void InputConversions::ConvertInput(const std::vector<std::string>& inputs, size_t k) {
  const std::string& name = inputs[k];
  const std::string input = InputPath(name);
  // A preview writes nothing that a second naming of an input could lose.
  if (const size_t earlier = previewing_ ? 0 : repeats_.EarlierInput(k); earlier != 0) {
    Refusing();
    ReportSameInput(name, inputs[earlier - 1]);
    return;
  }
  const std::optional<std::string> target = TargetFor(name);
  if (!target) return;
  const std::string output = Options.inPlace || previewing_ ? input : OutputPathFor(*target);
  OutputIdentity place;
  if (!Options.inPlace && !previewing_) {
    // An output an input of the group may write is known once the group is done: one
    // that leads to the same place (another path, a link on the way), or through a link
    // that another output of the group may be about to create or rename.
    place = OutputIdentityOf(output);
    if (place.link || groupPlaces_.count(place.key) != 0) ConvertGroup();
    if (stopped_) return;
    // Replacing what an earlier input of this run was converted into would lose it.
    if (const std::string* by = repeats_.OutputClaimedBy(output); by != nullptr) {
      Refusing();
      ReportOutputTaken(name, *target, *by);
      return;
    }
  }
  // A closed standard input holds /dev/null now, which would convert as an empty file.
  if (int fd = NamedDescriptor(input); fd >= 0 && !files_.WasInherited(fd)) {
    Refusing();
    ReportNotOpen(name, fd);
    return;
  }
  // Its size as it was guarded: the choice only weighs the threads, and either way
  // converts whatever the file has become.
  const RunFiles::Found* found = files_.FoundInput(k);
  if (!previewing_ && !place.link &&
      !converter_.ConvertsAlone(input.c_str(), output.c_str(),
                                found != nullptr ? std::optional(found->size) : std::nullopt)) {
    group_.push_back({input, output, std::nullopt});
    // In place the output is the input, which the guard has just looked at.
    if (Options.inPlace && found != nullptr) group_.back().outputFile = {found->dev, found->ino};
    groupNames_.emplace_back(name, *target);
    groupPlaces_.insert(place.key);
    if (group_.size() >= kFilesAtOnce) ConvertGroup();
    return;
  }
  ConvertGroup();
  if (!stopped_) ConvertAlone(name, *target, input, output);
}

std::optional<std::string> InputConversions::TargetFor(const std::string& name) {
  if (previewing_) return std::string();
  if (Options.inPlace) return name;
  if (!IsOutputMask(NACO)) return OutputNameFor(NACO, name);
  if (name == "-") {
    Refusing();
    ReportNoNameForMask(NACO);
    return std::nullopt;
  }
  if (!Options.keepPaths) return OutputNameFor(NACO, name);
  if (const std::string problem = KeptPathProblem(name); !problem.empty()) {
    Refusing();
    ReportKeptPath(name, problem);
    return std::nullopt;
  }
  return OutputNameKeepingPath(NACO, name);
}

void InputConversions::ConvertAlone(const std::string& name, const std::string& target,
                                    const std::string& input, const std::string& output) {
  CO = name;
  TMP = target;
  if (progress_.Wanted()) {
    const std::optional<uint64_t> bytes = InputBytes(input);
    progress_.Start(CO, bytes.value_or(0), bytes.has_value());
  }
  const auto start = std::chrono::steady_clock::now();
  bool converted;
  if (previewing_) {
    const PreviewRun::Outcome shown = preview_.Input(converter_, CO, input);
    if (shown == PreviewRun::Outcome::kFailed) {
      stats_.NotConverted(SecondsSince(start));
      failed_ = true;
      return;
    }
    converted = shown == PreviewRun::Outcome::kShown;
  } else {
    converted = converter_.Konwertuj(input.c_str(), output.c_str()) == 2;
  }
  const double seconds = SecondsSince(start);
  const ConversionReport& report = converter_.LastConversion();
  if (progress_.Wanted()) progress_.Finish(report.bytesRead);
  stopped_ = ReportOutcome(converted, report, seconds);
}

void InputConversions::ConvertGroup() {
  if (group_.empty()) return;
  std::vector<FileOutcome> outcomes(group_.size());
  converter_.KonwertujMany(group_.data(), group_.size(), outcomes.data(), [&](size_t k) {
    if (stopped_) return;
    CO = groupNames_[k].first;
    TMP = groupNames_[k].second;
    stopped_ = ReportOutcome(outcomes[k].converted, outcomes[k].report, outcomes[k].seconds);
  });
  group_.clear();
  groupNames_.clear();
  groupPlaces_.clear();
}

void InputConversions::Refusing() {
  ConvertGroup();
  failed_ = true;
}

bool InputConversions::ReportOutcome(bool converted, const ConversionReport& report,
                                     double seconds) {
  if (report.threadsWanted != 0 && !threadsWarned_) {
    threadsWarned_ = true;
    ReportThreadsShort(report, CO);
  }
  if (!converted) {
    stats_.NotConverted(seconds);
    ReportConversion(report, CO, TMP, readFiles_);
    failed_ = true;
    return report.issue == ConversionIssue::kEngine;
  }
  stats_.Converted(CO, report, seconds);
  ReportReplacementWarnings(report.output, TMP);
  // Standard output, a FIFO or a device takes one output after the other.
  // A file left alone, being the same, is this input's output all the same.
  if (!Options.inPlace && !previewing_ && (report.output.renamed || report.output.unchanged)) {
    repeats_.Claim(OutputPathFor(TMP), CO);
  }
  return false;
}

}  // namespace wordgrist
