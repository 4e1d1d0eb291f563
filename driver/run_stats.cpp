/*
 * Tallies each input's outcome and writes the figures out at the end. Converted keeps a row per
 * input and adds to the running totals, NotConverted adds only to the failure count and the time,
 * and Report formats both without changing them, so it belongs after the last input.
 */
#include "driver/run_stats.h"

#include "driver/diagnostics.h"
#include "driver/figures.h"

namespace wordgrist {

namespace {

std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void RunStats::Converted(const std::string& input, const ConversionReport& report, double seconds) {
  inputs_.push_back({input, report.bytesRead, report.bytesWritten, report.replacements,
                     report.threads, report.output.unchanged});
  if (report.output.unchanged) ++unchanged_;
  read_ += report.bytesRead;
  written_ += report.bytesWritten;
  replacements_ += report.replacements;
  seconds_ += seconds;
}

void RunStats::NotConverted(double seconds) {
  ++failed_;
  // Time spent on a failed input counts too, so the rate in Report sets converted bytes against
  // the time of all inputs.
  seconds_ += seconds;
}

void RunStats::Report(double loadSeconds) const {
  for (const Input& in : inputs_) {
    ReportProblem(FileSubject(in.name),
                  Counted(in.read, "byte", "bytes") + " read, " +
                      Counted(in.written, "byte", "bytes") + " written, " +
                      Counted(in.replacements, "replacement", "replacements") +
                      (in.threads > 1 ? ", on " + std::to_string(in.threads) + " threads" : "") +
                      (in.unchanged ? ", unchanged" : ""));
  }
  // Failed inputs have no row, so they are added back here: 3 rows and 1 failure give "4 inputs (1
  // not converted)".
  std::string total = Counted(inputs_.size() + failed_, "input", "inputs");
  if (failed_ > 0) total += " (" + std::to_string(failed_) + " not converted)";
  if (unchanged_ > 0) total += " (" + std::to_string(unchanged_) + " unchanged)";
  total += ", " + Counted(read_, "byte", "bytes") + " read, " + Counted(written_, "byte", "bytes") +
           " written, " + Counted(replacements_, "replacement", "replacements") +
           "; converted in " + Duration(seconds_);
  // An empty rate leaves out its parentheses as well.
  if (const std::string rate = Rate(read_, seconds_); !rate.empty()) total += " (" + rate + ")";
  total += ", dictionary loaded in " + Duration(loadSeconds);
  ReportProblem("total", total);
}

}  // namespace wordgrist
