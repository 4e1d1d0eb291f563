// MatchList: --list, one line per replacement a conversion would make:
// NAME:LINE:COLUMN: KEY -> REPLACEMENT, the line and the byte column counted from 1 where
// the key begins, and the name, key and replacement shown as messages show names.
//
// The lines come either from the bytes and matches told one after another, or, for a
// file converted on several threads, made by those threads chunk by chunk (ChunkLines).
//
//   MatchList list(out);
//   list.Start("a.txt");
//   options.matches = &list;   // then convert a.txt
#ifndef WORDGRIST_DRIVER_MATCH_LIST_H_
#define WORDGRIST_DRIVER_MATCH_LIST_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/chunk_lines.h"
#include "conversion/match_receiver.h"
#include "driver/stdout_writer.h"

namespace wordgrist {

class MatchList final : public MatchReceiver, public ChunkLines {
 public:
  explicit MatchList(StdoutWriter& out) : out_(out) {}

  // The input the following matches are in.
  void Start(const std::string& name);

  bool Text(const unsigned char* data, size_t size) override;
  bool Match(KeyId id, std::string_view key, std::string_view replacement) override;
  ChunkLines* chunkLines() override { return this; }

  void Prepare(const KeySet& keys) override { form_.Prepare(keys.size()); }
  LinePlace Next() const override { return {lineNumber_, uint64_t{0} - (column_ - 1)}; }
  const LineForm& form() const override { return form_; }
  bool Take(std::string_view lines, bool changed) override;

  // Whether a replacement of the input so far changes bytes.
  bool changed() const { return changed_; }

 private:
  void Advance(const char* data, size_t size);

  class Form final : public LineForm {
    std::string Show(std::string_view key, std::string_view replacement) const override;
  };

  StdoutWriter& out_;
  Form form_;
  LineText line_;
  uint64_t lineNumber_ = 1;
  uint64_t column_ = 1;
  bool changed_ = false;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_MATCH_LIST_H_
