// Fuzz target: the conversion against the model of leftmost-longest replacement.
//
// A dictionary and an input are decoded from the fuzz bytes, written to in-memory files,
// loaded by CreateDCT and converted by Konwertuj, as the program does; the output, the
// count of replacements and the byte counts must be the model's (tests/fuzz/
// replace_model.h). Any difference prints the case and aborts.
//
// The decoding is built to reach what is hard to hit by chance: small alphabets (so keys
// overlap and share prefixes), NUL and 0xFF bytes, keys of 255 bytes, long near misses
// (200 times 'a' then 'b' against runs of 'a', which send the matcher to its backward
// automaton), and inputs padded to within a few hundred bytes either side of the 128 KiB
// fills, so that a short fuzz input still puts keys across a fill boundary. Every vector
// level is used: the input picks the cap on it (WORDGRIST_SIMD).
//
// A crash file replays with `fuzz_convert FILE`; WORDGRIST_FUZZ_SHOW=1 also prints what the
// file decodes to.
//
// Input layout (every byte read past the end is 0):
//   byte 0   bits 0-1: vector level (scalar, ssse3, avx2, avx2); bits 2-4: alphabet;
//            bit 5: convert a second input with the same converter
//   byte 1   number of pairs, 1 to 16
//   pairs    per pair a kind byte, its parameters, then the replacement
//   input    operations until the fuzz bytes run out (see DecodeInput)
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion/conversion_report.h"
#include "dictionary/konwersja.h"
#include "tests/fuzz/mem_file.h"
#include "tests/fuzz/replace_model.h"

namespace wordgrist {
namespace {

constexpr size_t kFill = size_t{1} << 17;  // bytes the conversion reads per fill
constexpr size_t kGrowWhileBelow = kFill;  // most inputs end below 2 fills + 300 bytes
constexpr size_t kMaxKey = 255;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return size_ == 0; }
  uint8_t Next() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  size_t Below(size_t n) { return n == 0 ? 0 : Next() % n; }
  size_t Next16() { return Next() | (size_t{Next()} << 8); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Key bytes (never NUL); the text may also hold NUL, 0xFF and a byte in no key.
const std::string kAlphabets[8] = {"ab",       "abc",  "a\xff", "\x01\xfe\xff",
                                   "abcdefgh", "aaab", "ab\n",  ""};  // "": any byte but NUL

struct Case {
  model::Dictionary dictionary;
  std::string input;
};

class Decoder {
 public:
  Decoder(Bytes& in, unsigned alphabet) : in_(in), keyBytes_(kAlphabets[alphabet]) {}

  char KeyByte() {
    if (keyBytes_.empty()) return static_cast<char>(1 + in_.Below(255));
    return keyBytes_[in_.Below(keyBytes_.size())];
  }
  char TextByte() {
    switch (in_.Below(8)) {
      case 0:
        return '\0';
      case 1:
        return '\xff';
      case 2:
        return 'x';
      default:
        return KeyByte();
    }
  }
  std::string KeyWord(size_t length) {
    std::string w;
    while (w.size() < length) w += KeyByte();
    return w;
  }

  void DecodeDictionary(model::Dictionary& d) {
    const size_t pairs = 1 + in_.Below(16);
    while (d.size() < pairs) {
      std::string key;
      auto earlier = [&]() -> const std::string* {
        return d.empty() ? nullptr : &d[in_.Below(d.size())].key;
      };
      switch (in_.Below(6)) {
        case 0:  // a short word
          key = KeyWord(1 + in_.Below(8));
          break;
        case 1:  // an earlier key extended (or repeated: a duplicate)
          if (const std::string* e = earlier())
            key = *e + KeyWord(in_.Below(5));
          else
            key = KeyWord(2);
          break;
        case 2:  // an earlier key cut short
          if (const std::string* e = earlier())
            key = e->substr(0, 1 + in_.Below(e->size()));
          else
            key = KeyWord(1);
          break;
        case 3: {  // a short unit repeated to a long key
          const std::string unit = KeyWord(1 + in_.Below(3));
          const size_t length = 32 + in_.Below(kMaxKey - 31);
          while (key.size() < length) key += unit;
          break;
        }
        case 4: {  // a long near miss: a run of one byte and a different last byte
          const char run = KeyByte();
          char last = KeyByte();
          if (last == run) last = static_cast<char>(run == 'b' ? 'a' : 'b');
          key = std::string(100 + in_.Below(kMaxKey - 100), run) + last;
          break;
        }
        case 5:  // the longest key there can be
          key = KeyWord(kMaxKey);
          break;
      }
      key.resize(std::min(key.size(), kMaxKey));
      std::string repl;
      const size_t replLength = in_.Below(4) == 0 ? in_.Below(256) : in_.Below(6);
      for (size_t i = 0; i < replLength; ++i) repl += in_.Below(3) == 0 ? 'R' : KeyByte();
      d.push_back({key, repl});
    }
  }

  // Operations, each a kind byte and its parameters:
  //   0 a few text bytes; 1 a key of the dictionary; 2 a run of one byte;
  //   3 filler up to a few hundred bytes before or after the next fill boundary;
  //   4 the last bytes again; 5 one raw byte, any value; 6 the input so far repeated to
  //   past ten fills (and the end of the input): the matcher decides a run of fills
  //   backwards once it has switched, and here it gets to switch back.
  void DecodeInput(const model::Dictionary& d, std::string& input) {
    while (!in_.Empty() && input.size() < kGrowWhileBelow) {
      switch (in_.Below(7)) {
        case 0:
          for (size_t n = 1 + in_.Below(16); n > 0; --n) input += TextByte();
          break;
        case 1:
          input += d[in_.Below(d.size())].key;
          break;
        case 2:
          input.append(1 + in_.Next16() % 4096, TextByte());
          break;
        case 3: {
          const size_t boundary = (input.size() / kFill + 1) * kFill;
          const size_t target = boundary - 300 + in_.Next16() % 601;
          if (target <= input.size()) break;
          // A run of one byte, or a key without its last byte repeated: near misses.
          const std::string& key = d[in_.Below(d.size())].key;
          std::string unit = in_.Below(2) == 0 || key.size() < 2 ? std::string(1, TextByte())
                                                                 : key.substr(0, key.size() - 1);
          while (input.size() < target) input += unit;
          input.resize(target);
          break;
        }
        case 4: {
          const size_t n = std::min(input.size(), 1 + in_.Below(256));
          input += input.substr(input.size() - n);
          break;
        }
        case 5:
          input += static_cast<char>(in_.Next());
          break;
        case 6:
          if (input.empty()) break;
          for (const std::string unit = input; input.size() < 10 * kFill;) input += unit;
          return;
      }
    }
  }

 private:
  Bytes& in_;
  std::string keyBytes_;
};

std::string Escape(const std::string& bytes, size_t limit = 80) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

void PrintDictionary(const model::Dictionary& d) {
  for (const model::Pair& p : d) {
    std::fprintf(stderr, "  \"%s\" -> \"%s\"\n", Escape(p.key).c_str(), Escape(p.repl).c_str());
  }
}

// What a fuzz input decodes to (WORDGRIST_FUZZ_SHOW=1 fuzz_convert FILE...).
void Show(const Case& c) {
  std::fprintf(stderr, "SIMD cap %s, dictionary:\n", std::getenv("WORDGRIST_SIMD"));
  PrintDictionary(c.dictionary);
  std::fprintf(stderr, "input of %zu bytes: \"%s\"\n", c.input.size(), Escape(c.input).c_str());
}

[[noreturn]] void Report(const char* what, const Case& c, const std::string& got,
                         const std::string& expected) {
  std::fprintf(stderr, "fuzz_convert: %s (SIMD cap %s)\ndictionary:\n", what,
               std::getenv("WORDGRIST_SIMD"));
  PrintDictionary(c.dictionary);
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const size_t from = at > 32 ? at - 32 : 0;
  std::fprintf(stderr,
               "input of %zu bytes; output of %zu bytes, expected %zu; first difference at %zu\n"
               "  expected ...\"%s\"\n  got      ...\"%s\"\n",
               c.input.size(), got.size(), expected.size(), at,
               Escape(expected.substr(from, 96)).c_str(), Escape(got.substr(from, 96)).c_str());
  std::abort();
}

void Check(Konwersja& k, const Case& c, MemFile& in, MemFile& out) {
  in.Set(c.input);
  out.Clear();
  const model::Replaced expected = model::Replace(c.dictionary, c.input);
  if (k.Konwertuj(in.path(), out.path()) != 2) Report("Konwertuj failed", c, "", expected.output);
  const std::string got = out.Read();
  if (got != expected.output) Report("output differs", c, got, expected.output);
  const ConversionReport& report = k.LastConversion();
  if (report.replacements != expected.replacements) {
    Report(("replacements counted: " + std::to_string(report.replacements) + ", expected " +
            std::to_string(expected.replacements))
               .c_str(),
           c, got, expected.output);
  }
  if (report.bytesRead != c.input.size() || report.bytesWritten != got.size()) {
    Report("byte counts differ", c, got, expected.output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  const unsigned settings = bytes.Next();
  static const char* const kLevels[] = {"scalar", "ssse3", "avx2", "avx2"};
  setenv("WORDGRIST_SIMD", kLevels[settings & 3], 1);

  Case c;
  Decoder decoder(bytes, (settings >> 2) & 7);
  decoder.DecodeDictionary(c.dictionary);
  decoder.DecodeInput(c.dictionary, c.input);

  if (std::getenv("WORDGRIST_FUZZ_SHOW") != nullptr) Show(c);

  static MemFile keys("keys"), repls("repls"), in("in"), out("out");
  std::string keyBytes, replBytes;
  for (const model::Pair& p : c.dictionary) {
    keyBytes += p.key + '\0';
    replBytes += p.repl + '\0';
  }
  keys.Set(keyBytes);
  repls.Set(replBytes);

  Konwersja k;
  if (k.CreateDCT(keys.path(), repls.path()) != 1 || k.Root == nullptr) {
    std::fprintf(stderr, "fuzz_convert: the dictionary did not load\n");
    std::abort();
  }
  Check(k, c, in, out);
  if (settings & 0x20) {
    // The same converter again, on the input without its first bytes: its buffer then
    // holds the last conversion's bytes past the new data.
    c.input.erase(0, std::min(c.input.size(), size_t{1} + (settings >> 6) * 1000));
    Check(k, c, in, out);
  }
  return 0;
}

}  // namespace wordgrist
