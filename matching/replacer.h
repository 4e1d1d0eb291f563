// Replacer: rewrites bytes by a dictionary, the way the wordgrist program does.
//
// A dictionary is a set of pairs: every occurrence of a key is replaced by its
// replacement. Where keys compete, the one that begins earliest wins and, at one
// position, the longest; the text resumes right after it, and replacements are never
// searched again. Bytes are bytes: NUL and 0x80-0xFF are ordinary.
//
//   #include <wordgrist/wordgrist.h>
//
//   wordgrist::KeySet keys;
//   keys.Add("colour", "color");
//   keys.Add("centre", "center");
//   std::string error;
//   auto replacer = wordgrist::Replacer::Create(std::move(keys), {}, &error);
//   if (replacer == nullptr) { /* a forced engine refused: see error */ }
//   std::string out = replacer->Replace("the colour of the centre");
//   // out == "the color of the center"
//   replacer->Stream(std::cin, std::cout);   // any size, in bounded memory
//
// The key set is compiled once (matcher.h: the engines and how the plan chooses among
// them); a replacer is immutable and may be used from many threads at once.
#ifndef WORDGRIST_MATCHING_REPLACER_H_
#define WORDGRIST_MATCHING_REPLACER_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "matching/key_set.h"
#include "matching/matcher.h"
#include "matching/plan.h"

namespace wordgrist {

class Replacer {
 public:
  // Compiles keys. Null only when options force an engine or a prefilter that cannot
  // serve these keys; error then says which and why.
  static std::unique_ptr<Replacer> Create(KeySet keys, const MatchOptions& options = {},
                                          std::string* error = nullptr);

  // input with every match replaced; replacements, when given, receives their number.
  std::string Replace(std::string_view input, uint64_t* replacements = nullptr) const;

  // Reads in to its end and writes the result to out, holding only a fixed buffer and
  // the bytes that may still begin a key. False when writing failed (out's state tells)
  // or reading stopped with an error before the end.
  bool Stream(std::istream& in, std::ostream& out, uint64_t* replacements = nullptr) const;

  // Which engine converts, and why.
  const Plan& plan() const { return matcher_->plan(); }

 private:
  explicit Replacer(std::unique_ptr<Matcher> matcher) : matcher_(std::move(matcher)) {}

  std::unique_ptr<Matcher> matcher_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_REPLACER_H_
