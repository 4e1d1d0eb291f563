// RunStats: what --stats reports after the run, on standard error: for each input
// converted, the bytes read and written, the keys replaced and, where it was converted
// on several threads, how many; and a total line with
// the time spent converting and loading the dictionary and the throughput.
//
//   RunStats stats;
//   stats.Converted("in.txt", converter.LastConversion(), seconds);   // or NotConverted()
//   stats.Report(loadSeconds);
#ifndef WORDGRIST_DRIVER_RUN_STATS_H_
#define WORDGRIST_DRIVER_RUN_STATS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/conversion_report.h"

namespace wordgrist {

class RunStats {
 public:
  void Converted(const std::string& input, const ConversionReport& report, double seconds);
  // An input that failed: counted, but its figures would say nothing.
  void NotConverted(double seconds);

  void Report(double loadSeconds) const;

 private:
  struct Input {
    std::string name;
    uint64_t read, written, replacements;
    unsigned threads;  // the workers it was converted on
    bool unchanged;    // its output was the file it would replace, left alone
  };
  std::vector<Input> inputs_;
  size_t failed_ = 0;
  size_t unchanged_ = 0;
  uint64_t read_ = 0, written_ = 0, replacements_ = 0;
  double seconds_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_RUN_STATS_H_
