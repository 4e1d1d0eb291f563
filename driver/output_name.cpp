#include "driver/command_line.h"

namespace wordgrist {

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

}  // namespace wordgrist
