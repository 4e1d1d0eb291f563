// Konwersja's compiled dictionary: writing the compiled engines to a file, and
// converting with a file's engines instead of a tree's.
//
// The file is mapped read only and shared, so that every process using it reads the
// same pages of the page cache; the matcher keeps the mapping for as long as it lives.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "conversion/converting.h"
#include "conversion/output/output_file.h"
#include "conversion/task_threads.h"
#include "dictionary/konwersja.h"
#include "matching/compiled_image.h"
#include "matching/engine_names.h"

namespace wordgrist {

namespace {

std::string Errno(int error) {
  return std::strerror(error);
}

// The case rule as the options name it, for a refusal.
std::string CaseRule(bool ignoreCase, bool keepCase) {
  return keepCase ? "--keep-case" : ignoreCase ? "-i" : "exact letter case";
}

// Why options given at use contradict what the file was compiled for, or "". A flag not
// given takes the file's; one given must be the file's.
std::string Contradiction(const MatchOptions& use, const Matcher& m) {
  if (use.words && !m.WholeWords()) return "--words was given, but it was compiled without it";
  const bool caseGiven = use.ignoreCase || use.keepCase;
  if (caseGiven && (use.keepCase != m.KeepsCase() || use.ignoreCase != m.IgnoresCase())) {
    return CaseRule(use.ignoreCase, use.keepCase) + " was given, but it was compiled for " +
           CaseRule(m.IgnoresCase(), m.KeepsCase());
  }
  if (use.engine != Engine::kAuto && use.engine != m.plan().engine) {
    return "the engine " + std::string(EngineName(use.engine)) + " was asked for, but it holds " +
           std::string(EngineName(m.plan().engine));
  }
  if (use.prefilter != PrefilterKind::kAuto && m.plan().engine == Engine::kForward &&
      use.prefilter != m.ForcedPrefilter()) {
    return "the prefilter " + std::string(PrefilterName(use.prefilter)) +
           " was asked for, but it was compiled with " +
           std::string(PrefilterName(m.ForcedPrefilter()));
  }
  return "";
}

// The load's checksum and checks are bound by memory, which a few threads fill: more
// would only take processors from whatever else runs.
constexpr unsigned kMostLoadThreads = 8;

// A compiled dictionary up to this size is held in memory whole while it is loaded.
constexpr size_t kKeptWhole = size_t{256} << 20;

struct Mapping {
  void* at = MAP_FAILED;
  size_t size = 0;
  ~Mapping() {
    if (at != MAP_FAILED) munmap(at, size);
  }
};

}  // namespace

bool Konwersja::WriteCompiled(const char* path, std::string* why) {
  if (!PrepareConversion(true)) {
    const ConversionReport& r = LastConversion();
    *why = r.issue == ConversionIssue::kEngine ? r.detail : "out of memory compiling it";
    return false;
  }
  Converting& c = PartOf(conversion_);
  if (c.options.preview == Preview::kMatches) {
    *why = "a preview's engines cannot be compiled to a file";
    return false;
  }
  std::unique_ptr<char[]> buffer(new char[OutputFile::kBufferSize]);
  OutputFile out(buffer.get(), c.options.files);
  const ConversionIssue opened = out.Open(path, nullptr);
  if (opened != ConversionIssue::kNone) {
    *why = opened == ConversionIssue::kReadByRun      ? "is a file this run reads; nothing written"
           : opened == ConversionIssue::kUnsafeOutput ? "is not where a file may safely be written"
                                                      : "cannot be written: " + Errno(out.error());
    return false;
  }
  const bool written = WriteCompiledImage(
      *c.matcher, [&out](const void* data, size_t size) { return out.Write(data, size); });
  if (!written || !out.Commit()) {
    *why = "cannot be written: " + Errno(out.error());
    out.Abort();
    return false;
  }
  return true;
}

bool Konwersja::UsesCompiled() const {
  if (conversion_ == nullptr) return false;
  const auto& c = static_cast<const Converting&>(*conversion_);
  return c.matcher != nullptr && c.matcher->IsMapped();
}

std::string Konwersja::DescribeEngines() const {
  if (conversion_ == nullptr) return "no keys";
  const auto& c = static_cast<const Converting&>(*conversion_);
  if (c.matcher == nullptr) return "no keys";
  const Matcher& m = *c.matcher;
  return std::to_string(m.keys().size()) + (m.keys().size() == 1 ? " key" : " keys") +
         (m.WholeWords() ? ", whole words" : "") +
         (m.KeepsCase()     ? ", keeping case"
          : m.IgnoresCase() ? ", ignoring case"
                            : "") +
         "; " + m.plan().Describe();
}

bool Konwersja::UseCompiled(const char* path, std::string* why) {
  Converting& c = PartOf(conversion_);
  c.matcher.reset();
  c.compiled = false;
  if (c.options.preview == Preview::kMatches) {
    *why = "--list needs the dictionary's own files, not a compiled one";
    return false;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot be opened: " + Errno(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    close(fd);
    *why = S_ISREG(st.st_mode) || error != 0 ? "cannot be read: " + Errno(error)
                                             : "is no regular file";
    return false;
  }
  auto mapping = std::make_shared<Mapping>();
  mapping->size = static_cast<size_t>(st.st_size);
  if (mapping->size > 0) {
    mapping->at = mmap(nullptr, mapping->size, PROT_READ,
                       MAP_SHARED | (mapping->size <= kKeptWhole ? MAP_POPULATE : 0), fd, 0);
  }
  const int error = errno;
  close(fd);
  if (mapping->size > 0 && mapping->at == MAP_FAILED) {
    *why = "cannot be mapped: " + Errno(error);
    return false;
  }
  alignas(64) static const unsigned char kNothing[64] = {};
  const auto* data = mapping->size == 0 ? kNothing : static_cast<const unsigned char*>(mapping->at);
  std::string refused;
  std::unique_ptr<Matcher> m;
  try {
    // The pages of a large file are let go as the checks read through them (they stay in
    // the page cache): a conversion touches what it uses, and the load never holds much
    // more than the section it checks. A smaller file is mapped whole at once, which
    // takes half the time of faulting it in piece by piece and letting it go.
    const long page = sysconf(_SC_PAGESIZE);
    auto letGo = [data, page](const unsigned char* at, size_t n) {
      const auto p = static_cast<size_t>(page);
      const size_t from = (static_cast<size_t>(at - data) + p - 1) / p * p;
      const size_t to = (static_cast<size_t>(at - data) + n) / p * p;
      if (to > from) madvise(const_cast<unsigned char*>(data) + from, to - from, MADV_DONTNEED);
    };
    const unsigned threads = std::min(
        c.options.threads == 0 ? AvailableProcessors() : c.options.threads, kMostLoadThreads);
    const RunTasks run = [threads](size_t count, const std::function<void(size_t)>& task) {
      RunOnThreads(threads, count, task);
    };
    m = LoadCompiledImage(data, mapping->size, mapping, c.options.match.simd, &refused,
                          mapping->size > kKeptWhole ? ReadThrough(letGo) : ReadThrough(),
                          threads > 1 ? run : RunTasks());
  } catch (const std::bad_alloc&) {
    refused = "out of memory loading it";
  }
  if (m == nullptr) {
    *why = refused;
    return false;
  }
  const std::string contradiction = Contradiction(c.options.match, *m);
  if (!contradiction.empty()) {
    *why = contradiction;
    return false;
  }
  // From here on the options are the file's, so that what reads them (previews, the
  // figures of --stats) sees what converts.
  c.options.match.words = m->WholeWords();
  c.options.match.ignoreCase = m->IgnoresCase();
  c.options.match.keepCase = m->KeepsCase();
  c.engineMemory = 0;
  c.matcher = std::move(m);
  c.compiled = true;
  c.compiledVersion = treeVersion_;
  c.keys = KeySet{};
  return true;
}

}  // namespace wordgrist
