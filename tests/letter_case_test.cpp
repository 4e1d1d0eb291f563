// The letter table and the UTF-8 reading under it: what counts as a letter, which forms
// go together, and which bytes are read as a whole letter at all. Checked against the
// model's own reading of UTF-8 (tests/model/case_model.h), not against the code itself.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matching/letter_case.h"
#include "tests/model/case_model.h"
#include "tests/model/cases.h"

namespace wordgrist {
namespace {

// Every form of a letter is in the table, takes the letter's number of bytes, and has
// the letter's representative and an upper-case form within the class: otherwise
// ignoring case would move positions, or a key would fold to a letter it cannot match.
TEST(LetterTable, EveryClassIsClosedAndOfOneLength) {
  ASSERT_GT(kCaseLetterCount, size_t{2000});
  for (size_t i = 0; i < kCaseLetterCount; ++i) {
    const CaseLetter& l = kCaseLetters[i];
    SCOPED_TRACE(l.code);
    if (i > 0) {
      EXPECT_LT(kCaseLetters[i - 1].code, l.code);
    }
    const size_t length = model::Utf8Of(l.code).size();
    bool foldSeen = l.fold == l.code, upperSeen = l.upper == l.code;
    size_t forms = 1;
    for (const CaseLetter* f = FindCaseLetter(l.next); f != &l; f = FindCaseLetter(f->next)) {
      ASSERT_NE(f, nullptr);
      ASSERT_LT(forms++, size_t{8});
      EXPECT_EQ(model::Utf8Of(f->code).size(), length);
      EXPECT_EQ(f->fold, l.fold);
      foldSeen = foldSeen || f->code == l.fold;
      upperSeen = upperSeen || f->code == l.upper;
    }
    EXPECT_GE(forms, size_t{2});
    EXPECT_TRUE(foldSeen);
    EXPECT_TRUE(upperSeen);
  }
}

// Letters by hand: of each UTF-8 length, some with more than two forms, and those whose
// forms differ in length or depend on the language, which are no letters here.
TEST(LetterTable, HoldsTheLettersOfOneLengthAndNoOthers) {
  struct Case {
    uint32_t code;
    bool letter;
    bool upper;
    std::vector<uint32_t> forms;  // the class, the letter itself included
  };
  const Case cases[] = {
      {'A', true, true, {'A', 'a'}},
      {'k', true, false, {'K', 'k'}},  // not the Kelvin sign
      {'i', true, false, {'I', 'i'}},  // not the dotted capital I nor the dotless i
      {0x00C9, true, true, {0x00C9, 0x00E9}},
      {0x0440, true, false, {0x0420, 0x0440}},
      {0x03C3, true, false, {0x03A3, 0x03C2, 0x03C3}},
      {0x01C5, true, true, {0x01C4, 0x01C5, 0x01C6}},  // a title-case digraph
      {0xFF41, true, false, {0xFF21, 0xFF41}},
      {0x10428, true, false, {0x10400, 0x10428}},
      {0x00DF, false, false, {}},  // sharp s
      {0x1E9E, false, false, {}},  // its capital
      {0x017F, false, false, {}},  // long s
      {0x212A, false, false, {}},  // Kelvin sign
      {0x212B, false, false, {}},  // Angstrom sign
      {0x0130, false, false, {}},  // dotted capital I
      {0x0131, false, false, {}},  // dotless small i
      {'1', false, false, {}},
      {0x20AC, false, false, {}},  // the euro sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const CaseLetter* l = FindCaseLetter(c.code);
    ASSERT_EQ(l != nullptr, c.letter);
    if (l == nullptr) continue;
    EXPECT_EQ(l->isUpper, c.upper);
    std::vector<uint32_t> forms = {l->code};
    for (const CaseLetter* f = FindCaseLetter(l->next); f != l; f = FindCaseLetter(f->next)) {
      forms.push_back(f->code);
    }
    std::sort(forms.begin(), forms.end());
    EXPECT_EQ(forms, c.forms);
  }
}

// DecodeUtf8 reads a whole letter exactly where the model does: every two-byte sequence,
// and three- and four-byte ones over every lead and second byte (the bytes that decide
// overlong forms, surrogates and code points past U+10FFFF), cut off or not.
TEST(LetterCase, ReadsUtf8AsTheModelDoes) {
  const unsigned char tails[] = {0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0x41};
  auto check = [&](const std::string& bytes) {
    uint32_t code = 0, expectedCode = 0;
    const size_t length =
        DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &code);
    const size_t expected = model::Utf8At(bytes, 0, &expectedCode);
    ASSERT_EQ(length, expected) << testing::PrintToString(bytes);
    if (length > 0) {
      ASSERT_EQ(code, expectedCode) << testing::PrintToString(bytes);
    }
  };
  for (int b0 = 1; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      const std::string two = {static_cast<char>(b0), static_cast<char>(b1)};
      check(two.substr(0, 1));
      check(two);
      if (b0 < 0xE0) continue;
      for (unsigned char b2 : tails) {
        check(two + static_cast<char>(b2));
        for (unsigned char b3 : tails) check(two + static_cast<char>(b2) + static_cast<char>(b3));
      }
    }
  }
}

// Folding and the shapes of --keep-case, by hand: lengths never change, and a shape
// raises letters of every length but none whose upper case is of another length.
TEST(LetterCase, FoldsAndShapesWithoutChangingALength) {
  struct Case {
    std::string text, folded, capital, upper;
  };
  const Case cases[] = {
      {"Colour", "colour", "Colour", "COLOUR"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9", "\xc3\x89T\xc3\x89"},
      {"\xd0\xa0\xd1\x80", "\xd1\x80\xd1\x80", "\xd0\xa0\xd1\x80", "\xd0\xa0\xd0\xa0"},
      {"'tis", "'tis", "'Tis", "'TIS"},
      {"stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e",
       "Stra\xc3\x9f"
       "e",
       "STRA\xc3\x9f"
       "E"},
      {"\xc5\xbfk\xc4\xb1", "\xc5\xbfk\xc4\xb1", "\xc5\xbfK\xc4\xb1", "\xc5\xbfK\xc4\xb1"},
      {"\xe0\x83\x89\xed\xa0\x80", "\xe0\x83\x89\xed\xa0\x80", "\xe0\x83\x89\xed\xa0\x80",
       "\xe0\x83\x89\xed\xa0\x80"},  // an overlong form and a surrogate: no letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(FoldCase(c.text), c.folded);
    EXPECT_EQ(WithShape(c.text, CaseShape::kAsWritten), c.text);
    EXPECT_EQ(WithShape(c.text, CaseShape::kCapital), c.capital);
    EXPECT_EQ(WithShape(c.text, CaseShape::kUpper), c.upper);
  }
}

// The case pattern of a matched text, by hand.
TEST(LetterCase, TellsTheShapeOfWhatWasMatched) {
  struct Case {
    std::string text;
    CaseShape shape;
  };
  const Case cases[] = {
      {"colour", CaseShape::kAsWritten},
      {"Colour", CaseShape::kCapital},
      {"COLOUR", CaseShape::kUpper},
      {"CoLoUr", CaseShape::kAsWritten},
      {"cOLOUR", CaseShape::kAsWritten},
      {"A", CaseShape::kCapital},
      {"AB", CaseShape::kUpper},
      {"-A-", CaseShape::kCapital},
      {"1-2", CaseShape::kAsWritten},
      {"\xc3\x89T\xc3\x89", CaseShape::kUpper},
      {"\xc3\x89t\xc3\xa9", CaseShape::kCapital},
      {"STRA\xc3\x9f"
       "E",
       CaseShape::kUpper},  // the sharp s is no letter
      {"\xf0\x90\x90\x80", CaseShape::kCapital},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ShapeOf(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()),
              c.shape);
  }
}

// A match in a buffer is judged 8 bytes at a time where it is short and ASCII: the same
// shape as byte by byte, for texts of up to 18 bytes (past the 16 judged so) over letters
// at and beside the bounds of A-Z and a-z, a digit and a multi-byte letter's bytes.
TEST(LetterCase, ShapesShortMatchesAsByteByByte) {
  const std::string bytes = "aAzZ@[`{1\xc3\x89";
  // Every text of up to 4 of those bytes, and random ones of 5 to 9.
  std::vector<std::string> texts = {""};
  for (size_t i = 0; texts[i].size() < 4; ++i) {
    for (char b : bytes) texts.push_back(texts[i] + b);
  }
  Rng rng(9);
  for (int i = 0; i < 40000; ++i) texts.push_back(rng.Word(bytes, 5 + rng.Below(14)));
  for (const std::string& text : texts) {
    const std::string buffer =
        text + std::string(16, 'A');  // letters in the slack count for nothing
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    ASSERT_EQ(ShapeOfMatch(at, text.size()), ShapeOf(at, text.size()))
        << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace wordgrist
