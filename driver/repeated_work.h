// RepeatedWork: what one run would otherwise do twice, undoing its own work: convert a
// file that an earlier input named already (under another path, or through a link), or
// write an output that an earlier input's conversion wrote.
//
//   RepeatedWork repeats;
//   repeats.NoteInputs(inputs, files);     // after files.Guard, before the first conversion
//   if (size_t earlier = repeats.EarlierInput(k); earlier != 0) { /* skip inputs[k] */ }
//   if (const std::string* by = repeats.OutputClaimedBy(out)) { /* *by wrote it */ }
//   repeats.Claim(out, inputs[k]);         // once out is written
//
// An input is known by its file's device and inode as it was before the first
// conversion, since a conversion in place gives the file a new one; only regular files
// count, as reading a pipe or a device again is reading on. An output is known by its
// path and, once written, by its file; only outputs that took their name whole (regular
// files) are claimed, as standard output or a FIFO takes one output after another.
#ifndef WORDGRIST_DRIVER_REPEATED_WORK_H_
#define WORDGRIST_DRIVER_REPEATED_WORK_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "conversion/output/run_files.h"

namespace wordgrist {

class RepeatedWork {
 public:
  // Notes the file of every input of the run, in the order they are converted, as the
  // run's files found them when they were guarded (RunFiles::FoundInput).
  void NoteInputs(const std::vector<std::string>& inputs, const RunFiles& files);

  // 1 + the index of the first input that names the same file as inputs[index], when it
  // is an earlier one; otherwise 0.
  size_t EarlierInput(size_t index) const;

  // The input whose conversion wrote output, or null.
  const std::string* OutputClaimedBy(const std::string& output) const;

  // Notes that input's conversion wrote output.
  void Claim(const std::string& output, const std::string& input);

 private:
  using FileKey = std::pair<dev_t, ino_t>;
  std::map<FileKey, size_t> firstInput_;  // the first index naming each file
  std::map<size_t, FileKey> inputFile_;   // the file each index names
  std::unordered_map<std::string, std::string> outputByPath_;
  std::map<FileKey, std::string> outputByFile_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_REPEATED_WORK_H_
