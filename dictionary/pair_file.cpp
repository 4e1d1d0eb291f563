#include "dictionary/pair_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wordgrist {

namespace {

constexpr size_t kChunk = size_t{1} << 16;
constexpr size_t kMaxWord = 255;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

PairFile::PairFile(std::FILE* file)
    : file_(file), chunk_(new char[kChunk]), lineBytes_(new char[kLineRoom]) {
  problem_.file = DictionaryFile::kPairs;
}

bool PairFile::NextLine() {
  if (skipRest_ && !SkipRestOfLine()) return false;
  for (;;) {
    ++line_;
    lineLength_ = 0;
    lineCut_ = false;
    bool any = false;  // bytes of this line seen, CR included
    for (;;) {
      if (pos_ == fill_) {
        if (atEnd_) {
          if (!any) return false;
          break;  // a last line without its LF
        }
        if (!Fill()) return false;
        continue;
      }
      const char* from = chunk_.get() + pos_;
      const auto* lf = static_cast<const char*>(std::memchr(from, '\n', fill_ - pos_));
      const size_t span = lf != nullptr ? static_cast<size_t>(lf - from) : fill_ - pos_;
      const size_t taken = std::min(span, kLineRoom - lineLength_);
      std::memcpy(lineBytes_.get() + lineLength_, from, taken);
      lineLength_ += taken;
      any = any || span > 0;
      if (taken < span) {
        // The format is broken within what the buffer holds; the rest is read only to
        // go on after it (Resume).
        pos_ += taken;
        lineCut_ = true;
        return true;
      }
      pos_ += span;
      if (lf != nullptr) {
        ++pos_;
        if (lineLength_ > 0 && lineBytes_[lineLength_ - 1] == '\r') --lineLength_;
        break;
      }
    }
    if (lineLength_ > 0) return true;
  }
}

bool PairFile::Fill() {
  fill_ = std::fread(chunk_.get(), 1, kChunk, file_);
  pos_ = 0;
  if (fill_ < kChunk) {
    if (std::ferror(file_)) {
      problem_.issue = LoadIssue::kReadFailed;
      problem_.word = line_;
      problem_.error = errno;
      return false;
    }
    atEnd_ = true;
  }
  if (!started_) {
    // Editors on Windows begin a UTF-8 file with a byte-order mark; kept, it would be
    // the first key's first bytes, and that key would never match.
    started_ = true;
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    byteOrderMark_ = fill_ >= 3 && std::memcmp(chunk_.get(), kMark, 3) == 0;
    if (byteOrderMark_) pos_ = 3;
  }
  return true;
}

bool PairFile::SkipRestOfLine() {
  skipRest_ = false;
  for (;;) {
    if (pos_ == fill_) {
      if (atEnd_) return true;
      if (!Fill()) return false;
      continue;
    }
    const char* from = chunk_.get() + pos_;
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', fill_ - pos_));
    if (lf != nullptr) {
      pos_ += static_cast<size_t>(lf - from) + 1;
      return true;
    }
    pos_ = fill_;
  }
}

bool PairFile::Parse() {
  const char* line = lineBytes_.get();
  const size_t n = lineLength_;
  auto fail = [this](LoadIssue issue, PairField field) {
    problem_.issue = issue;
    problem_.word = line_;
    problem_.field = field;
    return false;
  };
  char* fields[] = {key_, text_};
  size_t lengths[] = {0, 0};
  size_t f = 0;
  for (size_t i = 0; i < n;) {
    const PairField field = f == 0 ? PairField::kKey : PairField::kReplacement;
    char c = line[i];
    if (c == '\0') return fail(LoadIssue::kNulByte, field);
    if (c == '\t') {
      if (f == 1) return fail(LoadIssue::kSecondTab, field);
      f = 1;
      ++i;
      continue;
    }
    if (c != '\\') {
      ++i;
    } else {
      const char e = i + 1 < n ? line[i + 1] : '\0';
      if (e == 'x') {
        const int high = i + 2 < n ? HexValue(line[i + 2]) : -1;
        const int low = high >= 0 && i + 3 < n ? HexValue(line[i + 3]) : -1;
        if (low < 0) {
          // The backslash, the x and the digits up to the first that is none.
          problem_.escape.assign(line + i, std::min<size_t>(high < 0 ? 3 : 4, n - i));
          return fail(LoadIssue::kBadEscape, field);
        }
        c = static_cast<char>(high * 16 + low);
        if (c == '\0') return fail(LoadIssue::kNulEscape, field);
        i += 4;
      } else {
        switch (e) {
          case 't':
            c = '\t';
            break;
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case '\\':
            c = '\\';
            break;
          default:
            problem_.escape.assign(line + i, i + 1 < n ? 2 : 1);
            return fail(LoadIssue::kBadEscape, field);
        }
        i += 2;
      }
    }
    if (lengths[f] == kMaxWord) return fail(LoadIssue::kWordTooLong, field);
    fields[f][lengths[f]++] = c;
  }
  if (lineCut_) {
    // Unreachable by the reasoning at kLineRoom; should it be reached, the field was
    // still too long.
    return fail(LoadIssue::kWordTooLong, f == 0 ? PairField::kKey : PairField::kReplacement);
  }
  if (f == 0) return fail(LoadIssue::kNoTab, PairField::kKey);
  key_[lengths[0]] = '\0';
  text_[lengths[1]] = '\0';
  return true;
}

bool PairFile::Resume() {
  if (problem_.issue == LoadIssue::kReadFailed) return false;
  // A line cut at kLineRoom was read only that far.
  skipRest_ = lineCut_;
  problem_ = LoadReport{};
  problem_.file = DictionaryFile::kPairs;
  return true;
}

PairFile::Step PairFile::Next() {
  if (problem_.issue != LoadIssue::kNone) return Step::kFailed;
  if (!NextLine()) return problem_.issue != LoadIssue::kNone ? Step::kFailed : Step::kEnd;
  return Parse() ? Step::kPair : Step::kFailed;
}

}  // namespace wordgrist
