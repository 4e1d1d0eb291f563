/*
 * Gathers what is odd about a dictionary's keys while its pairs are read, then reports it. Note
 * sorts each pair into the empty keys, the first sightings or the duplicates; Report merges the
 * empty keys and duplicates into one run of messages and ends with the totals. Report changes
 * nothing, so it covers just the pairs noted before the call.
 */
#include "driver/dictionary_check.h"

#include <algorithm>

#include "driver/diagnostics.h"
#include "matching/letter_case.h"

namespace wordgrist {

void DictionaryCheck::Note(const char* key, const char* text, uint64_t number) {
  ++pairs_;
  if (*key == '\0') {
    emptyKeys_.push_back(number);
    return;
  }
  auto [it, fresh] =
      first_.try_emplace(ignoreCase_ ? FoldCase(key) : std::string(key), First{number, key, text});
  if (!fresh) {
    duplicates_.push_back({it->second.number, number, key, it->second.key, it->second.text, text});
  }
}

std::string DictionaryCheck::Shown(std::string_view word) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown = "\"";
  for (char c : word) {
    // Unsigned, since as a signed char the bytes from 0x80 up would be negative, count as less
    // than 0x20 and be escaped, breaking up UTF-8 text.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown + '"';
}

bool DictionaryCheck::Report(std::string_view path, const LoadReport& load, bool empty) const {
  const std::string subject = FileSubject(path);
  const std::string unit = lines_ ? "line " : "word ";
  // Dropped as the file's author meant it to be, so a note rather than a problem.
  if (load.byteOrderMark) {
    ReportProblem(subject,
                  "note: the file begins with a UTF-8 byte-order mark, which is not "
                  "part of the first key");
  }
  // In file order: the empty keys and the later pairs of duplicated keys, merged.
  size_t e = 0, d = 0;
  // Both lists must ascend, as they do when Note is told the pairs in file order: empty keys at 4
  // and duplicates at 2 and 7 come out as 2, 4, 7.
  while (e < emptyKeys_.size() || d < duplicates_.size()) {
    if (d == duplicates_.size() ||
        (e < emptyKeys_.size() && emptyKeys_[e] < duplicates_[d].later)) {
      ReportProblem(subject, unit + std::to_string(emptyKeys_[e++]) +
                                 ": the key is empty; the pair adds nothing");
      continue;
    }
    const Duplicate& dup = duplicates_[d++];
    const std::string where = unit + std::to_string(dup.first);
    std::string reason = unit + std::to_string(dup.later) + ": the key " + Shown(dup.key) +
                         " stands on " + where + " already";
    if (dup.firstKey != dup.key) reason += ", as " + Shown(dup.firstKey);
    reason += dup.firstText == dup.laterText
                  ? ", with the same replacement"
                  : "; the replacement of " + where + ", " + Shown(dup.firstText) +
                        ", counts, not " + Shown(dup.laterText);
    ReportProblem(subject, reason);
  }
  // Problems noted as they came include the one the load ended with.
  const uint64_t loadProblems =
      std::max<uint64_t>(loadProblems_, load.issue != LoadIssue::kNone ? 1 : 0);
  // An empty dictionary adds a problem only when the load ended without an issue; otherwise one
  // failed load would count twice.
  const uint64_t problems = emptyKeys_.size() + duplicates_.size() + loadProblems +
                            (empty && load.issue == LoadIssue::kNone ? 1 : 0);
  ReportProblem(subject, std::to_string(pairs_) + (pairs_ == 1 ? " pair, " : " pairs, ") +
                             (problems == 0   ? std::string("no problems")
                              : problems == 1 ? std::string("1 problem")
                                              : std::to_string(problems) + " problems"));
  return problems == 0;
}

}  // namespace wordgrist
