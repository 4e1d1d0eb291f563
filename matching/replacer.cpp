#include "matching/replacer.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include "matching/byte_sink.h"

namespace wordgrist {

namespace {

// A sink that hands its buffer to an output stream whenever it is full.
class StreamSink : public ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : ByteSink(buffer_, sizeof buffer_), out_(out) {}
  bool Finish() { return Flush() && out_.flush().good(); }

 protected:
  bool MakeRoom(size_t) override { return Flush(); }
  bool WriteDirect(const void* data, size_t size) override {
    return Flush() &&
           out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)).good();
  }

 private:
  bool Flush() {
    const size_t used = used_;
    used_ = 0;
    return out_.write(buffer_, static_cast<std::streamsize>(used)).good();
  }

  std::ostream& out_;
  char buffer_[1 << 16];
};

}  // namespace

std::unique_ptr<Replacer> Replacer::Create(KeySet keys, const MatchOptions& options,
                                           std::string* error) {
  std::unique_ptr<Matcher> matcher = Matcher::Compile(std::move(keys), options, error);
  if (matcher == nullptr) return nullptr;
  return std::unique_ptr<Replacer>(new Replacer(std::move(matcher)));
}

std::string Replacer::Replace(std::string_view input, uint64_t* replacements) const {
  // The engines read a NUL and some slack after the data.
  std::vector<unsigned char> buffer(input.size() + kBufferSlack, 0);
  std::memcpy(buffer.data(), input.data(), input.size());
  MemorySink out(input.size() + input.size() / 8 + 64);
  ConvertState state;
  matcher_->Convert(buffer.data(), input.size(), true, out, state);
  if (replacements != nullptr) *replacements = state.replacements;
  return out.Take();
}

bool Replacer::Stream(std::istream& in, std::ostream& out, uint64_t* replacements) const {
  constexpr size_t kFill = size_t{1} << 16;
  const size_t fill = std::max(kFill, matcher_->HoldBack() + 1);
  std::vector<unsigned char> buffer(fill + kBufferSlack, 0);
  StreamSink sink(out);
  ConvertState state;
  size_t kept = 0;
  bool atEnd = false;
  while (!atEnd) {
    in.read(reinterpret_cast<char*>(buffer.data() + kept),
            static_cast<std::streamsize>(fill - kept));
    const size_t filled = kept + static_cast<size_t>(in.gcount());
    atEnd = !in.good();
    buffer[filled] = '\0';
    const size_t done = matcher_->Convert(buffer.data(), filled, atEnd, sink, state);
    if (state.writeFailed) return false;
    kept = filled - done;
    std::memmove(buffer.data(), buffer.data() + done, kept);
  }
  if (replacements != nullptr) *replacements = state.replacements;
  return sink.Finish() && !in.bad();
}

}  // namespace wordgrist
