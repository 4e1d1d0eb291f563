// LineForm against lines written out in full: line numbers counted on across digit counts
// and by every short step, written anew after longer ones or going back, columns at every
// digit count the short writer knows and past it, and names short and long about the
// lengths copied as one move, with the text kept whole and cleared between lines.
#include "conversion/line_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wordgrist {
namespace {

class Form final : public LineForm {
  std::string Show(std::string_view key, std::string_view replacement) const override {
    return ": " + std::string(key) + " -> " + std::string(replacement) + "\n";
  }
};

std::string Written(const std::string& prefix, uint64_t line, uint64_t column, KeyId id) {
  return prefix + std::to_string(line) + ":" + std::to_string(column) + ": k" + std::to_string(id) +
         " -> r" + std::to_string(id) + "\n";
}

TEST(LineForm, ShowsEveryLineAsWrittenInFull) {
  using Places = std::vector<std::pair<uint64_t, uint64_t>>;  // line, column
  struct Case {
    const char* name;
    Places places;
  };
  const uint64_t kMax = UINT64_MAX;
  Places everyStep;  // each short step, onto every digit
  for (uint64_t step = 1; step < 12; ++step) {
    for (uint64_t from : {uint64_t{1}, uint64_t{90}, uint64_t{995}, uint64_t{999999}}) {
      everyStep.emplace_back(from, 1);
      everyStep.emplace_back(from + step, 2);
    }
  }
  const Case cases[] = {
      {"9 to 10", {{8, 1}, {9, 1}, {10, 1}, {11, 1}}},
      {"99 to 100", {{98, 3}, {99, 3}, {100, 3}, {101, 3}}},
      {"999999 to 1000000", {{999998, 5}, {999999, 5}, {1000000, 5}, {1000001, 5}}},
      {"carries by steps",
       {{91, 1}, {99, 1}, {108, 1}, {999, 1}, {1005, 1}, {19999, 1}, {20000, 1}}},
      {"one line, several matches", {{7, 1}, {7, 10}, {7, 100}, {8, 2}, {8, 3}}},
      {"every short step", everyStep},
      {"long steps and steps back", {{5, 1}, {15, 1}, {3, 1}, {4, 1}, {1000, 1}, {999, 1}}},
      {"columns at every digit count",
       {{1, 9},
        {1, 10},
        {1, 99},
        {1, 100},
        {1, 999},
        {1, 1000},
        {1, 9999},
        {1, 10000},
        {1, 99999},
        {1, 100000},
        {1, kMax}}},
      {"the largest numbers", {{kMax - 3, kMax}, {kMax - 2, 1}, {kMax, 12345}}},
  };
  const std::string prefixes[] = {"", "a:", std::string(40, 'n') + ":", std::string(70, 'm') + ":"};
  for (const std::string& prefix : prefixes) {
    Form form;
    form.Prepare(3);
    form.Start(prefix);
    for (const Case& c : cases) {
      for (bool clearing : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", prefix of " + std::to_string(prefix.size()) +
                     (clearing ? ", cleared between lines" : ""));
        LineText text;
        std::string expected;
        KeyId id = 0;
        for (const auto& [line, column] : c.places) {
          if (clearing) {
            text.clear();
            expected.clear();
          }
          const std::string key = "k" + std::to_string(id);
          const std::string replacement = "r" + std::to_string(id);
          form.Append(text, line, column, id, key, replacement);
          expected += Written(prefix, line, column, id);
          id = (id + 1) % 3;
        }
        EXPECT_EQ(text.view(), expected);
      }
    }
  }
}

}  // namespace
}  // namespace wordgrist
