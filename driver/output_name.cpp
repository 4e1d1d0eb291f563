/*
 * Makes output paths by putting either the input's last component or the whole input in place of
 * the mask's first '*'. KeptPathProblem has to be asked before OutputNameKeepingPath, which checks
 * nothing itself.
 */
#include "driver/command_line.h"

namespace wordgrist {

bool IsOutputMask(std::string_view output) {
  return output.find('*') != std::string_view::npos;
}

std::string OutputNameFor(std::string_view mask, std::string_view input) {
  size_t star = mask.find('*');
  if (star == std::string_view::npos) return std::string(mask);
  size_t slash = input.rfind('/');
  std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
  std::string out;
  out.reserve(mask.size() - 1 + name.size());
  out.append(mask.substr(0, star));
  out.append(name);
  out.append(mask.substr(star + 1));
  return out;
}

std::string OutputNameKeepingPath(std::string_view mask, std::string_view input) {
  const size_t star = mask.find('*');
  if (star == std::string_view::npos) return std::string(mask);
  std::string out(mask.substr(0, star));
  out.append(input).append(mask.substr(star + 1));
  return out;
}

std::string KeptPathProblem(std::string_view input) {
  if (!input.empty() && input.front() == '/') {
    return "is an absolute path, which --keep-paths cannot put under the mask";
  }
  // Compares whole components, so a/.. is refused at its second one, while ..a and a..b pass.
  // After the last component at becomes input.size() + 1, which ends the loop.
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find('/', at);
    if (end == std::string_view::npos) end = input.size();
    if (input.substr(at, end - at) == "..") {
      return "has a '..' component, which would put its output outside the mask's folder";
    }
    at = end + 1;
  }
  return "";
}

}  // namespace wordgrist
