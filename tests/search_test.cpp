// The match search: Znajdz finds the leftmost position where a key begins and, there,
// the longest key; Sprawdz gives the longest key at one position.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/konwersja.h"
#include "tests/case_name.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

// Every key's replacement names it, so Found can be checked against the key meant.
std::string ReplacementOf(const std::string& key) {
  return "<" + key + ">";
}

// The top-level node for byte c, or null.
Lista* TopNode(const Konwersja& k, unsigned char c) {
  for (Lista* node = k.Root; node != nullptr; node = node->Next) {
    if (node->Char == c) return node;
  }
  return nullptr;
}

struct SearchCase {
  const char* name;
  std::vector<std::string> keys;
  std::string text;
  int result;
  std::string found = "";  // the key Found must end; none when the result is not positive
  std::string after = "";  // bytes after the NUL that ends the text, never to be read
  int len = -100;          // -100: the text's length
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << c.name;
}

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, FindsTheLeftmostLongestKey) {
  const SearchCase& c = GetParam();
  Konwersja k;
  for (const std::string& key : c.keys) k.DodajDoListy(key.c_str(), ReplacementOf(key).c_str());
  const std::string buffer = c.text + '\0' + c.after;
  const auto* text = reinterpret_cast<const unsigned char*>(buffer.data());
  const int len = c.len == -100 ? static_cast<int>(c.text.size()) : c.len;

  k.Found = k.Root;  // whatever an earlier search left
  ASSERT_EQ(k.Znajdz(text, len), c.result);
  if (c.result > 0) {
    ASSERT_NE(k.Found, nullptr);
    EXPECT_EQ(k.Found->Length, c.found.size());
    EXPECT_EQ(k.Found->Text, ReplacementOf(c.found));
  } else {
    EXPECT_EQ(k.Found, nullptr);
  }

  // Sprawdz at the first byte agrees: the same node when the match begins there, else none.
  if (len > 0 && text[0] != '\0') {
    if (Lista* start = TopNode(k, text[0])) {
      EXPECT_EQ(k.Sprawdz(text, len, start), c.result == 1 ? k.Found : nullptr);
    } else {
      EXPECT_NE(c.result, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Search,
    ::testing::Values(
        SearchCase{"LongestOfPrefixKeys", {"ab", "abc"}, "abcd", 1, "abc"},
        SearchCase{"ShorterKeyWhenTheLongerBreaksOff", {"ab", "abc"}, "abd", 1, "ab"},
        SearchCase{"DeepestKeyOnTheWayWins", {"a", "abcd"}, "abcx", 1, "a"},
        SearchCase{"FailedWalkThenLaterMatch", {"abc"}, "abx abc", 5, "abc"},
        SearchCase{"KeyInsideALongerPath", {"b", "abc"}, "abd", 2, "b"},
        SearchCase{"EarlierShortKeyBeatsLaterLongKey", {"bcd", "a"}, "xbcda", 2, "bcd"},
        SearchCase{"MatchEndingAtTheLastByte", {"abc"}, "xxabc", 3, "abc"},
        SearchCase{"NoKeyAnywhere", {"abc", "b"}, "xyzac", -4},
        SearchCase{"NulFirstByte", {"a"}, "\0a"s, -1},
        SearchCase{"LenZero", {"a"}, "a", -2, "", "", 0},
        SearchCase{"LenNegative", {"a"}, "a", -2, "", "", -1},
        SearchCase{"LenZeroBeforeNulFirstByte", {"a"}, "\0a"s, -2, "", "", 0},
        SearchCase{"InnerNulIsPassedOver", {"ab"}, "x\0ab"s, 3, "ab"},
        SearchCase{"KeyNeverSpansANul", {"ab"}, "a\0b"s, -4},
        SearchCase{"HighByteKey", {"a", "\xc3\xa9"}, "x\xc3\xa9", 2, "\xc3\xa9"},
        SearchCase{"HighBytesCompareUnsigned", {"\x7f", "\x80", "\xff"}, "a\xff\x80", 2, "\xff"},
        SearchCase{"HighBytesCompareUnsignedBelowTheTop", {"a\x7f", "a\x80"}, "a\x80", 1, "a\x80"},
        SearchCase{"KeyRunningPastTheText", {"abc"}, "xab", -4, "", "c"},
        SearchCase{"ShorterKeyWhereTheLongerRunsPastTheText", {"ab", "abc"}, "ab", 1, "ab", "c"}),
    CaseName());

// Znajdz against the obvious search, on random dictionaries and texts over a small
// alphabet: at each position from the left, the keys from the longest.
TEST(SearchModel, AgreesWithTryingEveryKeyAtEveryPosition) {
  const std::string keyBytes = "ab\xff";
  const std::string textBytes = "ab\xff"s + '\0';
  uint64_t state = 2024;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>(state >> 33);
  };
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> keys;
    for (size_t n = 1 + next() % 8; keys.size() < n;) {
      std::string key = !keys.empty() && next() % 2 ? keys[next() % keys.size()] : "";
      for (size_t extra = 1 + next() % 4; extra > 0; --extra) key += keyBytes[next() % 3];
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    Konwersja k;
    for (const std::string& key : keys) k.DodajDoListy(key.c_str(), ReplacementOf(key).c_str());
    std::sort(keys.begin(), keys.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

    const size_t len = 1 + next() % 60;
    std::string buffer(len, '\0');
    for (char& ch : buffer) ch = textBytes[next() % textBytes.size()];
    buffer += '\0';
    for (int i = 0; i < 8; ++i) buffer += keyBytes[next() % 3];  // past the end: unread

    int want = -4;
    std::string wantKey;
    if (buffer[0] == '\0') want = -1;
    for (size_t p = 0; want == -4 && p < len; ++p) {
      for (const std::string& key : keys) {
        if (buffer.compare(p, key.size(), key) == 0 && p + key.size() <= len) {
          want = static_cast<int>(p) + 1;
          wantKey = key;
          break;
        }
      }
    }

    int got =
        k.Znajdz(reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<int>(len));
    std::string context = "round " + std::to_string(round) + " text " +
                          ::testing::PrintToString(buffer.substr(0, len)) + " keys " +
                          ::testing::PrintToString(keys);
    ASSERT_EQ(got, want) << context;
    if (want > 0) {
      ASSERT_NE(k.Found, nullptr) << context;
      ASSERT_EQ(k.Found->Text, ReplacementOf(wantKey)) << context;
      ASSERT_EQ(k.Found->Length, wantKey.size()) << context;
    } else {
      ASSERT_EQ(k.Found, nullptr) << context;
    }
  }
}

}  // namespace
}  // namespace wordgrist
