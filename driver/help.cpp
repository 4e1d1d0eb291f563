/*
 * Builds the help and version texts as whole strings and writes them to standard output. Between a
 * fixed introduction and closing, each entry of the option table gives its names on the left and
 * its wrapped description from kTextColumn on. AppendWrapped finds out from the text built so far
 * how much of the current line the names have used.
 */
#include "driver/help.h"

#include <cstdio>
#include <string_view>

#include <wordgrist/version.h>

#include "driver/command_line.h"
#include "driver/option_table.h"

namespace wordgrist {

namespace {

constexpr size_t kWidth = 79;
// Leaves 79 - 28 = 51 columns for the descriptions.
constexpr size_t kTextColumn = 28;

constexpr char kIntroduction[] =
    "Usage: wordgrist [OPTION]... -I KEYFILE -O REPLACEMENTFILE -o OUTPUT INPUT\n"
    "  or:  wordgrist [OPTION]... -I KEYFILE -O REPLACEMENTFILE -o MASK INPUT...\n"
    "  or:  wordgrist [OPTION]... --pairs FILE --in-place[=SUFFIX] INPUT...\n"
    "  or:  wordgrist (--diff|--list|--count|-l) --pairs FILE INPUT...\n"
    "  or:  wordgrist [OPTION]... --pairs FILE -r --keep-paths -o 'OUT/*' FOLDER...\n"
    "  or:  wordgrist --check (-I KEYFILE -O REPLACEMENTFILE | --pairs FILE)\n"
    "Rewrite each INPUT by a dictionary: every key found is replaced by its\n"
    "replacement, the key that starts first winning and, of those that start there,\n"
    "the longest. Bytes are taken as they are; there are no characters or lines.\n"
    "\n";

constexpr char kClosing[] =
    "\n"
    "An INPUT of '-' is standard input; after '--' every argument is an input.\n"
    "Options with a value take it as the next argument, or glued: --name=VALUE, -j4\n"
    "(but -I, -O and -o). Small files are converted several at a time, with the\n"
    "messages and exit status of one after another.\n"
    "Exit status: 0 when every input was converted, 1 when the dictionary or an\n"
    "input failed, 2 for wrong parameters or several inputs without a mask. With\n"
    "--diff, --list, --count or -l, as diff has it: 0 when no input would change,\n"
    "1 when one would, 2 on trouble. The manual page, man wordgrist, has the\n"
    "details.\n";

// "  -j, --threads N", "      --pairs FILE", "      --in-place[=SUFFIX]"
std::string Names(const OptionSpec& option) {
  std::string names = "  ";
  // Blanks take the place of a missing short name and its comma, so that the long names line up.
  names += option.shortName != nullptr ? option.shortName : "  ";
  names += option.shortName != nullptr && option.longName != nullptr ? ", "
           : option.longName != nullptr                              ? "  "
                                                                     : "";
  if (option.longName != nullptr) names += option.longName;
  if (option.value == OptionValue::kNext) names.append(" ").append(option.valueName);
  if (option.value == OptionValue::kAttached) names.append("[=").append(option.valueName) += ']';
  return names;
}

// text cut into lines at spaces, each indented to the text column.
void AppendWrapped(std::string& to, std::string_view text) {
  // When there is no newline yet, rfind gives npos and adding 1 wraps to 0, so the whole text
  // counts as the current line.
  size_t column = to.size() - (to.rfind('\n') + 1);
  while (!text.empty()) {
    const size_t room = kWidth - kTextColumn;
    size_t cut = text.size();
    if (cut > room) {
      // A space at index 51 may still be the cut, as it is not printed itself: 51 characters then
      // fill the line to column 79.
      cut = text.rfind(' ', room);
      // A word wider than the room is not split; it runs on to the next space, or to the end of
      // the text.
      if (cut == std::string_view::npos || cut == 0) cut = text.find(' ');
      if (cut == std::string_view::npos) cut = text.size();
    }
    // The first line is padded only by what the names left free, later ones by the full 28
    // columns.
    to.append(kTextColumn > column ? kTextColumn - column : 0, ' ');
    to.append(text.substr(0, cut)) += '\n';
    column = 0;
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
}

int Print(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Output is buffered, so a full disk may show only at the flush; its result decides the exit
  // status too.
  return written && std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace

std::string HelpText() {
  std::string text = kIntroduction;
  for (const OptionSpec& option : OptionTable()) {
    text += Names(option);
    // At least two spaces must part names and description: names 26 wide share the line (26 + 2 =
    // 28), names 27 wide get a line of their own.
    if (text.size() - (text.rfind('\n') + 1) + 2 > kTextColumn) text += '\n';
    AppendWrapped(text, option.help);
  }
  return text + kClosing;
}

std::string VersionText() {
  // The literals are joined by the compiler, so the version macro must be a string literal.
  return "wordgrist " WORDGRIST_VERSION_STRING "\n";
}

int PrintHelp() {
  return Print(HelpText());
}

int PrintVersion() {
  return Print(VersionText());
}

}  // namespace wordgrist
