// InputConversions: the job loop, converting each input of the run in order into the
// output composed for it, and saying how each went.
//
//   InputConversions conversions(converter, files, preview, progress, readFiles);
//   conversions.ConvertEach(inputs);          // after the engines are prepared
//   if (conversions.failed()) ...
//   conversions.stats().Report(loadSeconds);  // --stats
//
// An input is refused, said why, when converting it would undo the run's own work (an
// earlier input's file again, an output an earlier input wrote) or it has no output
// name. Small files wait to be converted several at a time (KonwertujMany); whatever is
// said of a later input waits until they are done, so that messages keep the order of
// the inputs. CO and TMP hold the input and the output name being reported on.
#ifndef WORDGRIST_DRIVER_INPUT_CONVERSIONS_H_
#define WORDGRIST_DRIVER_INPUT_CONVERSIONS_H_

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion/conversion_report.h"
#include "conversion/many_files.h"
#include "conversion/output/run_files.h"
#include "dictionary/konwersja.h"
#include "driver/preview_run.h"
#include "driver/progress_display.h"
#include "driver/repeated_work.h"
#include "driver/run_stats.h"

namespace wordgrist {

class InputConversions {
 public:
  // readFiles: how the messages name the files the run reads, in the order guarded in
  // files.
  InputConversions(Konwersja& converter, const RunFiles& files, PreviewRun& preview,
                   ProgressDisplay& progress, const std::vector<std::string>& readFiles);

  void ConvertEach(const std::vector<std::string>& inputs);

  // Whether an input was refused or failed.
  bool failed() const { return failed_; }
  const RunStats& stats() const { return stats_; }

 private:
  void ConvertInput(const std::vector<std::string>& inputs, size_t k);
  // The name the messages give an input's output ("" for a preview, which writes none),
  // or nullopt, said why, when it can have none.
  std::optional<std::string> TargetFor(const std::string& name);
  void ConvertAlone(const std::string& name, const std::string& target, const std::string& input,
                    const std::string& output);
  void ConvertGroup();
  // Before what is said of a refused input: what is said of the inputs before it.
  void Refusing();
  // What one conversion's end says, in the order of the inputs. True when the run cannot
  // go on: a forced engine that cannot serve the dictionary fails every input.
  bool ReportOutcome(bool converted, const ConversionReport& report, double seconds);

  Konwersja& converter_;
  const RunFiles& files_;  // what the process was started with
  PreviewRun& preview_;
  ProgressDisplay& progress_;
  const std::vector<std::string>& readFiles_;
  const bool previewing_;
  RepeatedWork repeats_;
  RunStats stats_;
  bool threadsWarned_ = false;  // that memory is short shows the same for every input
  bool failed_ = false;
  bool stopped_ = false;
  std::vector<FileJob> group_;
  std::vector<std::pair<std::string, std::string>> groupNames_;  // CO and TMP of each
  std::set<std::string> groupPlaces_;  // their outputs (OutputIdentity), not claimed yet
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_INPUT_CONVERSIONS_H_
