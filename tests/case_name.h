// CaseName: names the cases of a parameterised test after their `name` field, so that
// ctest lists and failures show which row of a table failed. Bytes that a test name may
// not hold become '_'.
//
//   INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest, ValuesIn(kShapes), CaseName());
#ifndef WORDGRIST_TESTS_CASE_NAME_H_
#define WORDGRIST_TESTS_CASE_NAME_H_

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace wordgrist {

struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& param) const {
    std::string name(param.param.name);
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_CASE_NAME_H_
