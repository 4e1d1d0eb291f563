// Fuzz target: the conversion against the model of leftmost-longest replacement.
//
// A dictionary and an input are decoded from the fuzz bytes. The matching engines convert
// the input in memory, fill by fill, and the file conversion converts it from in-memory
// files loaded by CreateDCT, as the program does; for both the output, the count of
// replacements (and for files the byte counts) must be the model's
// (tests/model/replace_model.h). Any difference prints the case and aborts.
//
// The decoding is built to reach what is hard to hit by chance: small alphabets (so keys
// overlap and share prefixes), NUL and 0xFF bytes, keys of 255 bytes, long near misses
// (200 times 'a' then 'b' against runs of 'a', which send the matcher to its backward
// automaton), and inputs padded to within a few hundred bytes either side of the 128 KiB
// fills, so that a short fuzz input still puts keys across a fill boundary. With letter
// case ignored or kept, keys are spelt from letters of every UTF-8 length and from bytes
// that match only themselves (tests/model/cases.h), and keys go into the text in other
// case forms. The input
// picks the engine, the prefilter and the vector level (one of the configurations of
// tests/model/engine_configurations.h) and the fill of the in-memory run.
//
// A crash file replays with `fuzz_convert FILE`; WORDGRIST_FUZZ_SHOW=1 also prints what the
// file decodes to.
//
// Input layout (every byte read past the end is 0):
//   byte 0   bits 0-1: with byte 2, the engine configuration; bits 2-4: alphabet;
//            bit 5: convert a second input with the same converter
//   byte 1   bits 0-3: the fill of the in-memory run (0: the whole input at once);
//            bits 4-7: the file conversion's threads (1 to 4) and chunk
//   byte 2   with byte 0's bits 0-1, the engine configuration (modulo their number)
//   byte 3   bit 0: whole words; bits 1-2: letter case ignored (1) or kept (2), keys and
//            text then made of letters of every UTF-8 length in any case form
//   byte 4   number of pairs, 1 to 16
//   pairs    per pair a kind byte, its parameters, then the replacement
//   input    operations until the fuzz bytes run out (see DecodeInput)
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "dictionary/konwersja.h"
#include "matching/matcher.h"
#include "tests/fuzz/mem_file.h"
#include "tests/model/case_model.h"
#include "tests/model/cases.h"
#include "tests/model/engine_configurations.h"
#include "tests/model/in_memory.h"
#include "tests/model/replace_model.h"

namespace wordgrist {
namespace {

constexpr size_t kFill = kDefaultFill;     // bytes the file conversion reads per fill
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
const std::string kAlphabets[8] = {"ab",       "a c-", "a\xff", "\x01\xfe\xff",
                                   "abcdefgh", "aaab", "ab\n",  ""};  // "": any byte but NUL

struct Case {
  model::Dictionary dictionary;
  std::string input;
};

// Every byte of the letter pieces, for text and replacements around keys of letters.
std::string LetterBytes() {
  std::string bytes;
  for (const auto& forms : LetterCasePieces()) {
    for (const std::string& form : forms) bytes += form;
  }
  return bytes;
}

class Decoder {
 public:
  Decoder(Bytes& in, unsigned alphabet, bool letters)
      : in_(in), keyBytes_(letters ? LetterBytes() : kAlphabets[alphabet]), letters_(letters) {}

  // key with each letter piece in a form the fuzz bytes choose.
  std::string Recased(const std::string& key) {
    std::string out;
    for (size_t at = 0; at < key.size();) {
      bool found = false;
      for (const auto& forms : LetterCasePieces()) {
        for (const std::string& form : forms) {
          if (forms.size() > 1 && key.compare(at, form.size(), form) == 0) {
            out += forms[in_.Below(forms.size())];
            at += form.size();
            found = true;
            break;
          }
        }
        if (found) break;
      }
      if (!found) out += key[at++];
    }
    return out;
  }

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
  // With letters, at most six multi-byte letters a word: a key of more than twelve is
  // refused for its spellings, and long keys are to be converted too.
  std::string KeyWord(size_t length) {
    std::string w;
    size_t wide = 0;
    while (w.size() < length) {
      if (letters_) {
        const auto& pieces = LetterCasePieces();
        const auto& forms = pieces[in_.Below(wide < 6 ? pieces.size() : 4)];
        const std::string& form = forms[in_.Below(forms.size())];
        if (forms.size() > 1 && form.size() > 1) ++wide;
        w += form;
      } else {
        w += KeyByte();
      }
    }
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
          input += letters_ ? Recased(d[in_.Below(d.size())].key) : d[in_.Below(d.size())].key;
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
  bool letters_;
};

void PrintDictionary(const model::Dictionary& d) {
  std::fputs(Describe(d, d.size()).c_str(), stderr);
}

// What a fuzz input decodes to (WORDGRIST_FUZZ_SHOW=1 fuzz_convert FILE...).
void Show(const Case& c, const EngineConfiguration& e, size_t fill) {
  std::fprintf(stderr, "engine %s, in-memory fill %zu, dictionary:\n", e.name.c_str(), fill);
  PrintDictionary(c.dictionary);
  std::fprintf(stderr, "input of %zu bytes: \"%s\"\n", c.input.size(), Escape(c.input).c_str());
}

[[noreturn]] void Report(const std::string& what, const Case& c, const EngineConfiguration& e,
                         const std::string& got, const std::string& expected) {
  std::fprintf(stderr, "fuzz_convert: %s (engine %s)\ndictionary:\n", what.c_str(), e.name.c_str());
  PrintDictionary(c.dictionary);
  std::fprintf(stderr, "input of %zu bytes; %s\n", c.input.size(),
               Difference(got, expected).c_str());
  std::abort();
}

void CheckCounts(const char* where, uint64_t replacements, const model::Replaced& expected,
                 const Case& c, const EngineConfiguration& e, const std::string& got) {
  if (replacements != expected.replacements) {
    Report(std::string(where) + ": replacements counted: " + std::to_string(replacements) +
               ", expected " + std::to_string(expected.replacements),
           c, e, got, expected.output);
  }
}

// The matching engines alone, on the input in memory. False when the configuration
// cannot serve the dictionary.
bool CheckInMemory(const Case& c, const EngineConfiguration& e, size_t fill,
                   const model::Replaced& expected) {
  KeySet keys;
  for (const model::Pair& p : c.dictionary) keys.Add(p.key, p.repl);
  std::string refused;
  const auto matcher = Matcher::Compile(std::move(keys), e.options, &refused);
  if (matcher == nullptr) {
    // Ignoring case, a key of too many spellings is refused whatever the engine.
    const bool spellings = e.options.ignoreCase && refused.find("spellings") != std::string::npos;
    if (e.options.engine == Engine::kAuto && !spellings) {
      Report("auto refused: " + refused, c, e, "", "");
    }
    return false;
  }
  const model::Replaced got = ConvertInMemory(*matcher, c.input, fill);
  if (got.output != expected.output) {
    Report("in memory, fill " + std::to_string(fill) + ": output differs", c, e, got.output,
           expected.output);
  }
  CheckCounts("in memory", got.replacements, expected, c, e, got.output);
  return true;
}

// The file conversion, as the program runs it.
void CheckFile(Konwersja& k, const Case& c, const EngineConfiguration& e, MemFile& in, MemFile& out,
               const model::Replaced& expected) {
  in.Set(c.input);
  out.Clear();
  if (k.Konwertuj(in.path(), out.path()) != 2) {
    Report("Konwertuj failed: " + k.LastConversion().detail, c, e, "", expected.output);
  }
  const std::string got = out.Read();
  if (got != expected.output) Report("file: output differs", c, e, got, expected.output);
  const ConversionReport& report = k.LastConversion();
  CheckCounts("file", report.replacements, expected, c, e, got);
  if (report.bytesRead != c.input.size() || report.bytesWritten != got.size()) {
    Report("file: byte counts differ", c, e, got, expected.output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  const unsigned settings = bytes.Next();
  const unsigned runCode = bytes.Next();
  const unsigned fillCode = runCode & 15;
  const unsigned threads = 1 + (runCode >> 4) % 4;
  const size_t configuration = (settings & 3) | (size_t{bytes.Next()} << 2);
  const unsigned mode = bytes.Next();
  const bool words = (mode & 1) != 0;
  const unsigned letterCode = (mode >> 1) & 3;
  const LetterCase letters = letterCode == 1   ? LetterCase::kIgnore
                             : letterCode == 2 ? LetterCase::kKeep
                                               : LetterCase::kExact;
  const std::vector<EngineConfiguration>& configurations =
      CachedEngineConfigurations(words, letters);
  const EngineConfiguration& engine = configurations[configuration % configurations.size()];
  // 0: the whole input at once; else from a byte or two to a few fills' worth.
  const size_t fill = fillCode == 0 ? 0 : size_t{1} << fillCode;

  Case c;
  Decoder decoder(bytes, (settings >> 2) & 7, letters != LetterCase::kExact);
  decoder.DecodeDictionary(c.dictionary);
  decoder.DecodeInput(c.dictionary, c.input);

  // A forward walk forced on its own is quadratic in the longest key on near misses
  // (that is why the automatic choice has the backward automaton beside it): such runs
  // get the first 64 KiB, which holds every seam and fill boundary worth having.
  if (engine.options.engine == Engine::kForward && c.input.size() > 65536) c.input.resize(65536);

  if (std::getenv("WORDGRIST_FUZZ_SHOW") != nullptr) Show(c, engine, fill);

  auto replace = [&] {
    return letters == LetterCase::kExact ? model::Replace(c.dictionary, c.input, words)
                                         : model::ReplaceIgnoringCase(c.dictionary, c.input, words,
                                                                      letters == LetterCase::kKeep);
  };
  model::Replaced expected = replace();
  if (!CheckInMemory(c, engine, fill, expected)) return 0;

  static MemFile keys("keys"), repls("repls"), in("in"), out("out");
  std::string keyBytes, replBytes;
  for (const model::Pair& p : c.dictionary) {
    keyBytes += p.key + '\0';
    replBytes += p.repl + '\0';
  }
  keys.Set(keyBytes);
  repls.Set(replBytes);

  // The options come before the load, as in the program: ignoring case, keys equal but for
  // case meet in the tree as it loads, and the first counts.
  Konwersja k;
  ConversionOptions options;
  options.match = engine.options;
  // Several threads with chunks of a few hundred bytes put dozens of seams into an input
  // of a few KiB (and no more than about 64 into a longer one, to keep runs quick); one
  // thread is the plain loop.
  options.threads = threads;
  options.chunk = std::max<size_t>(64 + (runCode >> 4) * 37, c.input.size() / 64);
  k.SetConversionOptions(options);
  if (k.CreateDCT(keys.path(), repls.path()) != 1 || k.Root == nullptr) {
    std::fprintf(stderr, "fuzz_convert: the dictionary did not load\n");
    std::abort();
  }
  CheckFile(k, c, engine, in, out, expected);
  if (settings & 0x20) {
    // The same converter again, on the input without its first bytes: its buffer then
    // holds the last conversion's bytes past the new data.
    c.input.erase(0, std::min(c.input.size(), size_t{1} + (settings >> 6) * 1000));
    expected = replace();
    CheckFile(k, c, engine, in, out, expected);
  }
  return 0;
}

}  // namespace wordgrist
