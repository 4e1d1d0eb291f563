// "-" as an input or an output: the standard streams under the names the conversion
// already opens as the descriptors the process was started with.
#include "driver/command_line.h"

namespace wordgrist {

std::string InputPath(const std::string& input) {
  return input == "-" ? "/dev/stdin" : input;
}

std::string OutputPath(const std::string& output) {
  return output == "-" ? "/dev/stdout" : output;
}

}  // namespace wordgrist
