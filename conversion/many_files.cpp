// Konwersja::KonwertujMany and ConvertsAlone: small files converted several at a time.
#include "conversion/many_files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "conversion/conversion_options.h"
#include "conversion/converting.h"
#include "conversion/input_source.h"
#include "conversion/output/directory_syncs.h"
#include "conversion/output/output_file.h"
#include "conversion/output/path_walk.h"
#include "conversion/sequential_conversion.h"
#include "dictionary/konwersja.h"

namespace wordgrist {

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

unsigned ThreadsOf(Converting& c) {
  return c.options.threads == 0 ? ProcessorsOf(c) : c.options.threads;
}

// Outputs waiting for their renames keep descriptors open: the window leaves room for
// every other descriptor the process has.
size_t GroupLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kGroupFiles;
  }
  const rlim_t room = limit.rlim_cur > kDescriptorsBesideGroup
                          ? (limit.rlim_cur - kDescriptorsBesideGroup) / kDescriptorsPerGroupFile
                          : 1;
  return std::clamp<size_t>(static_cast<size_t>(room), 1, kGroupFiles);
}

void Fail(FileOutcome& outcome, ConversionIssue issue, int error) {
  outcome.converted = false;
  outcome.report.issue = issue;
  outcome.report.error = error;
}

// Converts one file into its temporary, as Konwertuj does up to the flush to the disk;
// out is left holding the complete output, or null when the file failed.
void ConvertOne(const Converting& c, const FileJob& job, unsigned char* buffer, size_t fill,
                char* outBuffer, std::unique_ptr<OutputFile>& out, FileOutcome& outcome) {
  ConversionReport& report = outcome.report;
  struct stat st {};
  const int in = OpenInput(c.options, job.input.c_str(), st, report);
  if (in < 0) return;
  out = std::make_unique<OutputFile>(outBuffer, c.options.files);
  if (const ConversionIssue opened = OpenOutput(c.options, *out, job.output.c_str(), st);
      opened != ConversionIssue::kNone) {
    close(in);
    report.output = out->details();
    Fail(outcome, opened, out->error());
    out.reset();
    return;
  }
  InputSource source(in, S_ISREG(st.st_mode));
  ConvertState state;
  const SequentialRun run =
      ConvertSequentially(*c.matcher, source, buffer, fill, 0, *out, state, 0, nullptr);
  report.bytesRead = source.bytesRead();
  close(in);
  if (run.end == SequentialRun::End::kReadFailed) {
    out->Abort();
    Fail(outcome, ConversionIssue::kReadInput, source.error());
    out.reset();
    return;
  }
  report.replacements = state.replacements;
  report.bytesWritten = out->written();
  if (state.writeFailed || !out->Complete()) {
    out->Abort();
    report.output = out->details();
    Fail(outcome, CommitIssue(*out), out->error());
    out.reset();
    return;
  }
  outcome.converted = true;
}

// The same output for two jobs, by what it is when it exists, else by its path with
// its "." components and repeated '/' left out.
std::string OutputKey(const FileJob& job) {
  std::optional<FileJob::File> file = job.outputFile;
  if (struct stat st; !file && stat(job.output.c_str(), &st) == 0) {
    file = FileJob::File{st.st_dev, st.st_ino};
  }
  if (!file) return PathWithoutDots(job.output);
  // Appended piece by piece: g++ 12 at -O2 warns falsely (-Wrestrict) on "=" + ....
  std::string key = "=";
  key += std::to_string(file->dev);
  key += ':';
  key += std::to_string(file->ino);
  return key;
}

// The jobs of one KonwertujMany, in stages: converted on the conversion threads, in the
// order of the jobs; flushed to the disk and renamed on threads of their own, many more
// than the processors, since a flush mostly waits, and flushes that wait together are
// committed together; told to the caller on the calling thread in the order of the
// jobs. At most window jobs are between their start and the report of their end. A job
// whose input (in place) or output is that of an earlier one starts once the earlier
// one has taken its name, so that it finds what one conversion after another would.
class Pipeline {
 public:
  Pipeline(const Converting& c, const FileJob* jobs, size_t count, FileOutcome* outcomes,
           size_t window)
      : c_(c),
        jobs_(jobs),
        count_(count),
        outcomes_(outcomes),
        window_(window),
        outs_(count),
        renamed_(count, false),
        roomFailed_(count, false),
        after_(count, kNone),
        followed_(count, false) {
    std::map<std::string, size_t> last;
    auto follow = [&](size_t k, const std::string& key) {
      auto [it, fresh] = last.try_emplace(key, k);
      if (!fresh) after_[k] = after_[k] == kNone ? it->second : std::max(after_[k], it->second);
      it->second = k;
    };
    for (size_t k = 0; k < count; ++k) follow(k, OutputKey(jobs[k]));
    for (size_t k = 0; k < count; ++k) {
      if (after_[k] != kNone) followed_[after_[k]] = true;
    }
    // A block is spread only when the window holds it whole, so that every job of it may
    // start while the first waits, and when no job of it waits for another.
    spread_.assign(count / kSpreadBlock, window_ >= kSpreadBlock);
    for (size_t k = 0; k < spread_.size() * kSpreadBlock; ++k) {
      if (after_[k] != kNone) spread_[k / kSpreadBlock] = false;
    }
  }

  // Converts every job, telling done(k) of each in order as soon as it and those before
  // it have ended.
  void Run(size_t converters, const std::function<void(size_t)>& done) {
    std::vector<std::thread> threads;
    // No more flushers than outputs to flush.
    const size_t flushers = std::min({window_, kFlushThreads, count_});
    {
      // Signals are for the calling thread; a handler there waits for a thread that is
      // making, renaming or removing a temporary (conversion/output/temporary.h).
      sigset_t all, before;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, &before);
      try {
        for (size_t w = 0; w < converters; ++w) threads.emplace_back([this, w] { Convert(w); });
        if (!threads.empty()) {
          for (size_t f = 0; f < flushers; ++f) threads.emplace_back([this] { Finish(); });
        }
      } catch (const std::system_error&) {
        // Fewer threads than asked for: those there are do all the work.
      }
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    const bool alone = threads.empty();
    for (size_t k = 0; k < count_; ++k) {
      if (alone) {
        ++busy_;
        ConvertJob(k, 0);
        FinishJob(k, false);
      } else {
        std::unique_lock lock(mutex_);
        if (!renamed_[k] && !roomFailed_[k]) {
          // Before waiting, the jobs the window now lets in are started.
          WakeWindowLocked(0);
          renamedCv_.wait(lock, [&] { return renamed_[k] || roomFailed_[k]; });
        }
        if (roomFailed_[k]) {
          // The disk was full while the outputs converted beside this one held their
          // room: it is converted again alone, as one conversion after another would
          // have found the disk, once those have ended and before any other starts.
          retrying_ = true;
          renamedCv_.wait(lock, [&] { return busy_ == 0; });
          ++busy_;
          lock.unlock();
          outcomes_[k] = FileOutcome{};
          ConvertJob(k, 0);
          FinishJob(k, false);
          lock.lock();
          retrying_ = false;
          toldCv_.notify_all();  // whatever waited for the retry goes on
        }
      }
      {
        std::lock_guard lock(mutex_);
        told_ = k + 1;
        WakeWindowLocked(kWakeStride);
      }
      if (done) done(k);
      SyncDirectories(kDirectoriesAtOnce);
    }
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    queued_.notify_all();
    toldCv_.notify_all();
    for (std::thread& thread : threads) thread.join();
    SyncDirectories(1);
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kDirectoriesAtOnce = 64;
  // Flushes wait on the disk, not the processors: as many as a window's replaced files
  // (a quarter of a tree's files, say). The more wait at once, the more the journal
  // commits together: 128 left a tree converted in place waiting on them.
  static constexpr size_t kFlushThreads = 384;
  // Reports that may pass before the conversion threads waiting for the window are woken
  // while the calling thread need not wait: waking them at every report woke every one
  // of them for each file, only for one to go on.
  static constexpr size_t kWakeStride = 32;
  // Jobs started as kSpreadStreams runs side by side (JobOf).
  static constexpr size_t kSpreadBlock = 512;
  static constexpr size_t kSpreadStreams = 16;

  // With mutex_ held: wakes the conversion threads waiting for the window once the
  // first of them could start and at least slack more jobs could start after it.
  void WakeWindowLocked(size_t slack) {
    if (waitingFrom_ == kNone || told_ + window_ <= waitingFrom_ + slack) return;
    waitingFrom_ = kNone;
    toldCv_.notify_all();
  }

  // The job of the t-th start. The jobs come in the order of their paths, and a
  // folder's files one after another: taken in that order, every conversion thread
  // makes its temporaries in the same folder at once, each waiting in turn for that
  // folder's lock while the file system picks an inode. So each block of jobs is
  // started as kSpreadStreams runs side by side, one job of each in turn: the threads
  // work in as many folders, and the reports, in order, lag by a block at most.
  size_t JobOf(size_t t) const {
    const size_t block = t / kSpreadBlock;
    if (block >= spread_.size() || !spread_[block]) return t;
    const size_t j = t % kSpreadBlock;
    return block * kSpreadBlock + (j % kSpreadStreams) * (kSpreadBlock / kSpreadStreams) +
           j / kSpreadStreams;
  }

  void Convert(size_t worker) {
    for (size_t t; (t = next_.fetch_add(1)) < count_;) {
      const size_t k = JobOf(t);
      {
        std::unique_lock lock(mutex_);
        toldCv_.wait(lock, [&] {
          if (k < told_ + window_ && !retrying_ && (after_[k] == kNone || renamed_[after_[k]])) {
            return true;
          }
          // Noted so that the calling thread wakes this one once the window lets it in;
          // a retry or an earlier job of the same output wakes it anyway.
          if (k >= told_ + window_) waitingFrom_ = std::min(waitingFrom_, k);
          return false;
        });
        ++busy_;
      }
      ConvertJob(k, worker);
      // Only a temporary waits for the disk; an output that failed, turned out to be the
      // file it would replace, or went to a device ends here rather than wake a flusher
      // for nothing: in a tree converted in place that is most files.
      if (outs_[k] == nullptr || !outs_[k]->WaitsForDisk()) {
        FinishJob(k, true);
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        queue_.push_back(k);
      }
      queued_.notify_one();
    }
  }

  void Finish() {
    for (;;) {
      size_t k;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return !queue_.empty() || over_; });
        if (queue_.empty()) return;
        k = queue_.front();
        queue_.pop_front();
      }
      FinishJob(k, true);
    }
  }

  void ConvertJob(size_t k, size_t worker) {
    const auto start = std::chrono::steady_clock::now();
    try {
      ConvertOne(c_, jobs_[k], c_.groupBuffers[worker].get(), c_.groupFill,
                 c_.groupOutBuffers[worker].get(), outs_[k], outcomes_[k]);
    } catch (const std::bad_alloc&) {
      outs_[k].reset();
      Fail(outcomes_[k], ConversionIssue::kNoBuffers, ENOMEM);
    }
    outcomes_[k].seconds = SecondsSince(start);
  }

  // Whether job k failed for want of room on the disk and can be converted again: its
  // input is a file, which can be read once more.
  bool RoomFailed(size_t k) const {
    const FileOutcome& outcome = outcomes_[k];
    if (outcome.converted) return false;
    if (outcome.report.error != ENOSPC && outcome.report.error != EDQUOT) return false;
    struct stat st;
    return NamedDescriptor(jobs_[k].input) < 0 && stat(jobs_[k].input.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
  }

  // Flushes the job's output to the disk and renames it over its name. One that failed
  // for want of room is left to the calling thread to try again where mayRetry.
  void FinishJob(size_t k, bool mayRetry) {
    std::unique_ptr<OutputFile>& out = outs_[k];
    if (outcomes_[k].converted && out != nullptr) {
      const auto start = std::chrono::steady_clock::now();
      DirectorySyncs directory;
      if (!out->FlushToDisk() || !out->Publish(&directory)) {
        Fail(outcomes_[k], CommitIssue(*out), out->error());
      }
      outcomes_[k].report.output = out->details();
      out.reset();
      outcomes_[k].seconds += SecondsSince(start);
      std::lock_guard lock(mutex_);
      directories_.Take(directory);
    }
    const bool again = mayRetry && RoomFailed(k);
    bool waited;
    {
      std::lock_guard lock(mutex_);
      (again ? roomFailed_ : renamed_)[k] = true;
      --busy_;
      // The calling thread waits for the next job to tell, or for every job to end.
      waited = k == told_ || retrying_;
    }
    if (waited) renamedCv_.notify_all();
    // A job of the same output waits for this one.
    if (followed_[k]) toldCv_.notify_all();
  }

  // Flushes the directories of the renames so far once there are at least this many.
  void SyncDirectories(size_t atLeast) {
    DirectorySyncs now;
    {
      std::lock_guard lock(mutex_);
      if (directories_.size() < atLeast) return;
      now.Take(directories_);
    }
    now.SyncAll();
  }

  const Converting& c_;
  const FileJob* jobs_;
  const size_t count_;
  FileOutcome* outcomes_;
  const size_t window_;
  std::vector<std::unique_ptr<OutputFile>> outs_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable toldCv_;     // told_ moved on, or a job was renamed
  std::condition_variable queued_;     // a job is queued for its flush, or the run is over
  std::condition_variable renamedCv_;  // a job was renamed (or failed)
  // Under mutex_:
  std::deque<size_t> queue_;
  std::vector<bool> renamed_;
  std::vector<bool> roomFailed_;  // to be converted again alone (FinishJob)
  size_t busy_ = 0;               // jobs started and not yet renamed or failed
  bool retrying_ = false;         // a job is converted again alone: none starts
  size_t told_ = 0;               // the jobs before it are told
  bool over_ = false;
  DirectorySyncs directories_;
  std::vector<size_t> after_;   // the job to be renamed before this one starts, or kNone
  std::vector<bool> followed_;  // a later job waits for this one (after_)
  std::vector<bool> spread_;    // for each whole block of jobs: started as runs (JobOf)
  // Under mutex_: the first job a conversion thread waits to start for the window, or kNone.
  size_t waitingFrom_ = kNone;
};

}  // namespace

bool Konwersja::ConvertsAlone(const char* input, const char* output,
                              std::optional<uint64_t> regularSize) {
  Converting& c = PartOf(conversion_);
  // One thread converts one file at a time.
  if (ThreadsOf(c) <= 1) return true;
  if (NamedDescriptor(input) >= 0) return true;
  struct stat st;
  if (!regularSize) {
    // A file that cannot be looked at fails the same way among many.
    if (stat(input, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    regularSize = static_cast<uint64_t>(st.st_size);
  }
  const size_t hold = c.matcher != nullptr ? c.matcher->HoldBack() : 0;
  const uint64_t worthThreads = 3 * uint64_t{std::max(c.options.chunk, hold + 1)};
  if (*regularSize >= worthThreads) return true;
  if (c.options.inPlace) return false;
  if (NamedDescriptor(output) >= 0) return true;
  return stat(output, &st) == 0 && !S_ISREG(st.st_mode);
}

void Konwersja::KonwertujMany(const FileJob* jobs, size_t count, FileOutcome* outcomes,
                              const std::function<void(size_t)>& done) {
  Converting& c = PartOf(conversion_);
  for (size_t k = 0; k < count; ++k) outcomes[k] = FileOutcome{};
  if (count == 0) return;
  const unsigned threads = std::max(1u, ThreadsOf(c));
  ConversionIssue issue;
  try {
    issue = EnsureCompiled(c, Root, treeVersion_);
    if (issue == ConversionIssue::kNone) {
      const size_t fill = FillFor(c);
      const size_t wanted = std::min<size_t>(threads, count);
      if (c.groupFill != fill) {
        c.groupBuffers.clear();
        c.groupOutBuffers.clear();
        c.groupFill = fill;
      }
      while (c.groupBuffers.size() < wanted) {
        // Zeroed once so that the slack the vector scans read past the data is defined.
        c.groupBuffers.emplace_back(new unsigned char[fill + kBufferSlack]());
        c.groupOutBuffers.emplace_back(new char[OutputFile::kBufferSize]);
      }
    }
  } catch (const std::bad_alloc&) {
    // Fewer buffers, fewer threads; none at all fails as the buffers of one file would.
    issue = c.groupBuffers.empty() ? ConversionIssue::kNoBuffers : ConversionIssue::kNone;
  }
  if (issue != ConversionIssue::kNone) {
    for (size_t k = 0; k < count; ++k) {
      Fail(outcomes[k], issue, issue == ConversionIssue::kEngine ? 0 : ENOMEM);
      outcomes[k].report.detail = c.report.detail;
    }
    return;
  }

  // One file alone is converted and flushed on the calling thread: threads would only add
  // their start to its time.
  const size_t converters =
      count == 1 ? 0 : std::min<size_t>({threads, count, c.groupBuffers.size()});
  Pipeline(c, jobs, count, outcomes, GroupLimit()).Run(converters, done);
}

std::string PathWithoutDots(const std::string& path) {
  std::string out = !path.empty() && path.front() == '/' ? "/" : "";
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string_view name(path.data() + at, end - at);
    if (!name.empty() && name != ".") out.append(name).push_back('/');
    at = end + 1;
  }
  return out;
}

}  // namespace wordgrist
