/*
 * Builds the text of messages from names, reasons and errno values. ProblemLine and FileSubject
 * both pass names through QuoteName, which leaves a name alone unless IsControl finds a byte to
 * escape.
 */
#include "library/message_text.h"

#include <algorithm>
#include <cstring>

namespace wordgrist {

namespace {

bool IsControl(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes without
  // the cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::string ProblemLine(std::string_view subject, std::string_view reason) {
  std::string line;
  if (!subject.empty()) {
    line += QuoteName(subject);
    line += ": ";
  }
  line.append(reason);
  return line;
}

std::string QuoteName(std::string_view name) {
  if (std::none_of(name.begin(), name.end(), IsControl)) return std::string(name);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "$'";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const char* named = std::strchr("\a\b\t\n\v\f\r", c);
    // strchr also finds the terminator, so NUL is excluded here and comes out as \x00 below.
    if (c != '\0' && named != nullptr) {
      quoted += '\\';
      quoted += "abtnvfr"[named - "\a\b\t\n\v\f\r"];
    } else if (IsControl(c)) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    } else {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string FileSubject(std::string_view path) {
  return path.empty() ? std::string("\"\"") : QuoteName(path);
}

std::string SystemReason(int error, std::string_view fallback) {
  if (error == 0) return std::string(fallback);
  return std::strerror(error);
}

}  // namespace wordgrist
