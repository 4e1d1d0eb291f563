/*
 * Words a dictionary load's report as a message in two parts, the file concerned and what is wrong
 * with it. DescribeLoad has PathOf pick the path and Reason build the text from the issue and the
 * numbers in the report. Reasons about words that were left out begin with "warning:".
 */
#include "library/load_message.h"

#include "library/message_text.h"

namespace wordgrist {

namespace {

// The result refers into paths and must not outlive it.
const std::string& PathOf(DictionaryFile file, const DictionaryPaths& paths) {
  return file == DictionaryFile::kPairs  ? paths.pairs
         : file == DictionaryFile::kKeys ? paths.keys
                                         : paths.replacements;
}

std::string Reason(const LoadReport& load, const DictionaryPaths& paths) {
  const bool pairs = load.file == DictionaryFile::kPairs;
  std::string word = std::to_string(load.word);
  std::string line = "line " + word + ": ";
  const char* field = load.field == PairField::kKey ? "the key" : "the replacement";
  switch (load.issue) {
    case LoadIssue::kNone:
      return "";
    case LoadIssue::kOpenFailed:
      return SystemReason(load.error, "cannot be opened");
    case LoadIssue::kEndless:
      return "is a device, which may never end; a dictionary is read from a file or a pipe; "
             "nothing converted";
    case LoadIssue::kReadFailed:
      return SystemReason(load.error, "cannot be read");
    case LoadIssue::kWordTooLong:
      return pairs ? line + field + " is longer than 255 bytes; nothing converted"
                   : "word " + word + " is longer than 255 bytes; nothing converted";
    case LoadIssue::kOutOfMemory:
      // The parentheses matter: + binds tighter than ?:, so without them a pairs message would end
      // before its number.
      return (pairs ? "out of memory at line " : "out of memory at word ") + word +
             "; nothing converted";
    case LoadIssue::kUnterminatedWord:
      return "warning: word " + word + " has no closing NUL byte; left out";
    case LoadIssue::kUnpairedWords: {
      // load.file holds the surplus words, so the message names its counterpart: a surplus in the
      // keys file names the replacements file.
      const DictionaryFile other = load.file == DictionaryFile::kKeys
                                       ? DictionaryFile::kReplacements
                                       : DictionaryFile::kKeys;
      return "warning: words from " + word + " on have no partner in " +
             FileSubject(PathOf(other, paths)) + "; left out";
    }
    case LoadIssue::kNoTab:
      return line + "no TAB between key and replacement; nothing converted";
    case LoadIssue::kSecondTab:
      return line + "a second TAB (one in a word is written \\t); nothing converted";
    case LoadIssue::kBadEscape:
      return line + "the escape " + QuoteName(load.escape) + " in " + field +
             " is none of \\t \\n \\r \\\\ \\xHH; nothing converted";
    case LoadIssue::kNulEscape:
      return line + "\\x00 in " + std::string(field) +
             ": no word holds a NUL byte; nothing converted";
    case LoadIssue::kNulByte:
      return line + "a NUL byte, which no word holds; nothing converted";
  }
  // Reached only by a value that is none of the cases above.
  return "";
}

}  // namespace

LoadMessage DescribeLoad(const LoadReport& load, const DictionaryPaths& paths) {
  if (load.issue == LoadIssue::kNone) return {};
  return {FileSubject(PathOf(load.file, paths)), Reason(load, paths)};
}

}  // namespace wordgrist
