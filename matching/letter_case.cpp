/*
 * Decodes UTF-8 text one letter at a time, looks letters up in a table sorted by code point, and
 * uses the entries to fold bytes, spell out case variants of a key, and read or apply a case
 * pattern. DecodeUtf8 and FindCaseLetter carry the rest: a decoded length of 0 marks a byte that
 * begins no letter, and the loops then step over that one byte. Folding and raising overwrite
 * letters in place, which relies on the table pairing only forms of equal encoded length. Nothing
 * here keeps state between calls.
 */
#include "matching/letter_case.h"

#include <algorithm>

namespace wordgrist {

namespace {

bool Continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The forms of the letter at folded[at] (a whole multi-byte letter of length bytes), or
// none when the bytes there are no such letter.
std::vector<std::string> FormsAt(std::string_view folded, size_t at, size_t* length) {
  uint32_t code = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(folded.data()) + at;
  *length = DecodeUtf8(s, folded.size() - at, &code);
  // A length of 1 is ASCII, which the engines fold themselves, so it gets a single form here.
  const CaseLetter* letter = *length >= 2 ? FindCaseLetter(code) : nullptr;
  if (letter == nullptr) {
    // At least one byte is reported even for a malformed one, so that the caller's loop moves on.
    if (*length == 0) *length = 1;
    return {std::string(folded.substr(at, *length))};
  }
  std::vector<std::string> forms;
  // The ring of forms is followed until it returns to the starting entry. Comparing pointers works
  // because lookups return entries of one table; each next must therefore name a code the table
  // holds.
  for (const CaseLetter* l = letter;;) {
    unsigned char bytes[4];
    forms.emplace_back(reinterpret_cast<const char*>(bytes), EncodeUtf8(l->code, bytes));
    l = FindCaseLetter(l->next);
    if (l == letter) break;
  }
  return forms;
}

// How many forms the letter at folded[at] has, as FormsAt gives them, without making
// them: 1 for ASCII and for bytes that begin no letter of several bytes.
size_t FormCountAt(std::string_view folded, size_t at, size_t* length) {
  const auto* s = reinterpret_cast<const unsigned char*>(folded.data()) + at;
  if (s[0] < 0x80) {
    *length = 1;
    return 1;
  }
  uint32_t code = 0;
  *length = DecodeUtf8(s, folded.size() - at, &code);
  const CaseLetter* letter = *length >= 2 ? FindCaseLetter(code) : nullptr;
  if (letter == nullptr) {
    if (*length == 0) *length = 1;
    return 1;
  }
  size_t forms = 0;
  for (const CaseLetter* l = letter;;) {
    ++forms;
    l = FindCaseLetter(l->next);
    if (l == letter) break;
  }
  return forms;
}

// The upper-case form of the letter at text[at] written over it; returns its length (1
// for a byte that begins no letter).
size_t RaiseAt(std::string& text, size_t at) {
  auto* s = reinterpret_cast<unsigned char*>(text.data()) + at;
  uint32_t code = 0;
  const size_t length = DecodeUtf8(s, text.size() - at, &code);
  if (length == 0) return 1;
  // The new form goes over the old one without moving the tail, so upper must encode to the same
  // length as code.
  if (const CaseLetter* letter = FindCaseLetter(code)) EncodeUtf8(letter->upper, s);
  return length;
}

}  // namespace

size_t DecodeUtf8(const unsigned char* s, size_t n, uint32_t* code) {
  if (n == 0) return 0;
  const unsigned char b = s[0];
  if (b < 0x80) {
    *code = b;
    return 1;
  }
  size_t length;
  uint32_t c;
  // Narrowing the second byte's range refuses bad sequences before any bits are joined: E0 80 80
  // fails as 80 is below A0, and ED A0 80, which would give U+D800, fails as A0 is above 9F.
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    c = b & 0x0F;
    if (b == 0xE0) low = 0xA0;   // overlong below
    if (b == 0xED) high = 0x9F;  // surrogates above
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    c = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // past U+10FFFF above
  } else {
    return 0;
  }
  // The length is tested first, so a sequence cut off by n is never read past its end.
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!Continuation(s[i])) return 0;
    // Each continuation byte adds six bits: C3 A4 starts with c = 3 and gives 3 * 64 + 0x24 =
    // 0xE4.
    c = (c << 6) | (s[i] & 0x3F);
  }
  *code = c;
  return length;
}

size_t EncodeUtf8(uint32_t code, unsigned char* out) {
  if (code < 0x80) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 4;
}

const CaseLetter* FindCaseLetter(uint32_t code) {
  const CaseLetter* end = kCaseLetters + kCaseLetterCount;
  const CaseLetter* at = std::lower_bound(
      kCaseLetters, end, code, [](const CaseLetter& l, uint32_t c) { return l.code < c; });
  // The search gives the first entry not below code, which may be a different letter or the end.
  return at != end && at->code == code ? at : nullptr;
}

void FoldCase(char* bytes, size_t n) {
  auto* s = reinterpret_cast<unsigned char*>(bytes);
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      s[i] = kAsciiFold[s[i]];
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t length = DecodeUtf8(s + i, n - i, &code);
    if (length == 0) {
      ++i;
      continue;
    }
    // Writing back in place keeps i and length valid, since the folded form takes as many bytes.
    if (const CaseLetter* letter = FindCaseLetter(code)) EncodeUtf8(letter->fold, s + i);
    i += length;
  }
}

std::string FoldCase(std::string_view bytes) {
  std::string out(bytes);
  FoldCase(out.data(), out.size());
  return out;
}

size_t CaseSpellingCount(std::string_view folded, size_t cap) {
  size_t count = 1;
  for (size_t at = 0; at < folded.size();) {
    size_t length = 0;
    const size_t forms = FormCountAt(folded, at, &length);
    // Dividing instead of multiplying avoids overflow. With cap 64 and two forms a letter, 32
    // becomes 64, and the next such letter gives 65, where the count then stays.
    count = count > cap / forms ? cap + 1 : count * forms;
    at += length;
  }
  return std::min(count, cap + 1);
}

bool CaseSpellings(std::string_view folded, size_t most, std::vector<std::string>* out) {
  // Counting first bounds the work: no list is built when the combinations would exceed most.
  const size_t count = CaseSpellingCount(folded, most);
  if (count > most) return false;
  // Most keys have no letter of several bytes: spelt as they stand, with no piece-by-piece
  // copy, which made loading a large dictionary three times slower.
  if (count == 1) {
    out->assign(1, std::string(folded));
    return true;
  }
  // Each letter multiplies the list by its forms, so two letters of two forms give 1, 2, then 4
  // spellings. FormsAt puts the letter as it stands first, which keeps the key itself at the
  // front.
  std::vector<std::string> spellings = {""};
  for (size_t at = 0; at < folded.size();) {
    size_t length = 0;
    const std::vector<std::string> forms = FormsAt(folded, at, &length);
    std::vector<std::string> longer;
    longer.reserve(spellings.size() * forms.size());
    for (const std::string& s : spellings) {
      for (const std::string& form : forms) longer.push_back(s + form);
    }
    spellings = std::move(longer);
    at += length;
  }
  *out = std::move(spellings);
  return true;
}

CaseShape ShapeOf(const unsigned char* text, size_t n) {
  // Called at every match with --keep-case: ASCII takes one table lookup and no branch
  // that depends on the byte's case.
  static constexpr std::array<uint8_t, 128> kAscii = [] {
    std::array<uint8_t, 128> kind{};  // 0: no letter, 1: lower, 2: upper
    for (int b = 'a'; b <= 'z'; ++b) kind[static_cast<size_t>(b)] = 1;
    for (int b = 'A'; b <= 'Z'; ++b) kind[static_cast<size_t>(b)] = 2;
    return kind;
  }();
  size_t letters = 0, uppers = 0;
  unsigned first = 0;  // the first letter's kind
  for (size_t i = 0; i < n;) {
    unsigned kind = 0;
    size_t length = 1;
    if (text[i] < 0x80) {
      kind = kAscii[text[i]];
    } else {
      uint32_t code = 0;
      length = DecodeUtf8(text + i, n - i, &code);
      if (length == 0) {
        length = 1;
      } else if (const CaseLetter* l = FindCaseLetter(code)) {
        kind = l->isUpper ? 2 : 1;
      }
    }
    letters += kind != 0 ? 1 : 0;
    // The shift turns kind 2 into 1 and kinds 0 and 1 into 0, so only upper-case letters count.
    uppers += kind >> 1;
    if (first == 0) first = kind;
    i += length;
  }
  if (uppers == 0) return CaseShape::kAsWritten;
  // The test for two letters comes before the capital test so that "A" (one letter, one upper)
  // falls through to kCapital, while "AB" is kUpper. "aB" has one upper but starts lower, so it
  // stays as written.
  if (letters >= 2 && uppers == letters) return CaseShape::kUpper;
  if (first == 2 && uppers == 1) return CaseShape::kCapital;
  return CaseShape::kAsWritten;
}

std::string WithShape(std::string_view replacement, CaseShape shape) {
  std::string out(replacement);
  if (shape == CaseShape::kAsWritten) return out;
  for (size_t i = 0; i < out.size();) {
    uint32_t code = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(out.data()) + i;
    const size_t length = DecodeUtf8(s, out.size() - i, &code);
    // Looked up before RaiseAt rewrites the bytes; a kCapital shape skips leading non-letters and
    // stops after the first letter, even one already upper, leaving the rest as the replacement
    // has it.
    const bool letter = length > 0 && FindCaseLetter(code) != nullptr;
    i += RaiseAt(out, i);
    if (letter && shape == CaseShape::kCapital) break;
  }
  return out;
}

}  // namespace wordgrist
