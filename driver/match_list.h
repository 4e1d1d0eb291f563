// MatchList: --list, one line per replacement a conversion would make:
// NAME:LINE:COLUMN: KEY -> REPLACEMENT, the line and the byte column counted from 1 where
// the key begins, and the name, key and replacement shown as messages show names.
//
//   MatchList list(out);
//   list.Start("a.txt");
//   options.matches = &list;   // then convert a.txt
#ifndef WORDGRIST_DRIVER_MATCH_LIST_H_
#define WORDGRIST_DRIVER_MATCH_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/match_receiver.h"
#include "driver/stdout_writer.h"

namespace wordgrist {

class MatchList final : public MatchReceiver {
 public:
  explicit MatchList(StdoutWriter& out) : out_(out) {}

  // The input the following matches are in.
  void Start(const std::string& name);

  bool Text(const unsigned char* data, size_t size) override;
  bool Match(KeyId id, std::string_view key, std::string_view replacement) override;

  // Whether a replacement of the input so far changes bytes.
  bool changed() const { return changed_; }

 private:
  void Advance(const char* data, size_t size);

  StdoutWriter& out_;
  std::string prefix_;  // "NAME:"
  std::string line_;
  // By key number: ": KEY -> REPLACEMENT\n" as shown, once made.
  std::vector<std::string> shown_;
  uint64_t lineNumber_ = 1;
  uint64_t column_ = 1;
  bool changed_ = false;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_MATCH_LIST_H_
