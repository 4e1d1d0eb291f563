// The inputs of a run, in the order they are converted: the input arguments in their
// order, each folder among them standing, under -r, for the regular files below it;
// then the names of the --files-from list. --include and --exclude (path_filter.h)
// decide which of them are converted.
//
//   std::vector<std::string> inputs;
//   if (CollectInputs(argc, argv, inputs) == InputsRead::kListFailed) ...
//
// A folder is walked in name order (bytes compared as unsigned), each subfolder where
// its name falls among the files, so that `src/a/x` comes before `src/b`. Links met in
// the walk are not followed, to folders or to files, nor is anything converted that is
// no regular file; a folder named as an input is followed even through a link. A
// folder that cannot be read is named on standard error and the walk goes on.
#ifndef WORDGRIST_DRIVER_INPUT_LIST_H_
#define WORDGRIST_DRIVER_INPUT_LIST_H_

#include <string>
#include <vector>

namespace wordgrist {

enum class InputsRead {
  kAll,
  kFolderFailed,  // a folder could not be read (said on standard error); the rest stand
  kListFailed,    // the --files-from list could not be read: nothing is to be converted
};

// Appends the inputs of the command line (InputMask's positions in argv, which it takes)
// and of the --files-from list to inputs.
InputsRead CollectInputs(int argc, const char* const argv[], std::vector<std::string>& inputs);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_INPUT_LIST_H_
