// The program under faults: outputs that cannot take the data (a full device, a file
// system that fills up part-way, a file-size limit), too little memory to start, signals
// in the middle of a large conversion, and two runs writing the same output at once. Whatever
// happens, an output name holds either what it held before or a complete conversion, never a part
// of one, and no temporary file (.NAME.wordgrist-XXXXXX beside the output NAME) outlives a run that
// could clean up after itself.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion_options.h"
#include "conversion/many_files.h"
#include "dictionary/konwersja.h"
#include "tests/case_name.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Whether name is that of a temporary for the output named output: .output.wordgrist-
// and six letters or digits.
bool IsTemporaryFor(const std::string& name, const std::string& output) {
  const std::string prefix = "." + output + ".wordgrist-";
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Entries of a directory that are temporary outputs.
std::vector<std::string> Temporaries(const TempDir& dir, const std::string& sub = ".") {
  std::vector<std::string> found;
  for (const std::string& name : dir.List(sub)) {
    if (name.find(".wordgrist-") != std::string::npos) found.push_back(name);
  }
  return found;
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// What stood under the output name before a run, to check that a failed run left it so.
struct Earlier {
  bool exists = false;
  std::string content;
  ino_t inode = 0;

  static Earlier Make(const TempDir& dir, const std::string& name, bool exists) {
    Earlier e;
    if (!exists) return e;
    e.exists = true;
    e.content = "an earlier output\n";
    dir.Write(name, e.content);
    e.inode = Inode(dir / name);
    return e;
  }

  void ExpectUntouched(const TempDir& dir, const std::string& name) const {
    if (!exists) {
      EXPECT_FALSE(dir.Exists(name)) << name << " should not exist";
      return;
    }
    EXPECT_EQ(dir.Read(name), content) << name;
    EXPECT_EQ(Inode(dir / name), inode) << name << " was replaced";
  }
};

// /dev/full takes nothing: a short input fails when the output is flushed at the end, a
// long one at its first write.
TEST(FullDevice, IsReportedOnStandardErrorWithExitStatusOne) {
  for (size_t size : {size_t{7}, size_t{3} << 20}) {
    SCOPED_TRACE(std::to_string(size) + " bytes of input");
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.Write("in.txt", Repeat("colour ", size / 7));
    const std::set<std::string> before = dir.AllPaths();

    ProgramRun run =
        RunWordgristIn(dir.path(), {"-I", "keys", "-O", "repl", "-o", "/dev/full", "in.txt"});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.ErrLines(),
              std::vector<std::string>{"wordgrist: /dev/full: No space left on device"});
    EXPECT_EQ(dir.AllPaths(), before);
  }
}

// A file system too small for the output, or a file-size limit, stops a conversion
// part-way. The cases: a new output, an earlier output, several inputs through a mask
// where only the large one does not fit and the small ones are still converted, and an
// output a few bytes too large, whose last write (when the output is completed) fails.
struct FillCase {
  const char* name;
  bool earlierOutput;
  bool severalInputs;
  size_t overBy;  // the output's size over the room; 0: four times the room
  bool chunks;    // an input of several chunks, converted on several threads
};

const FillCase kFillCases[] = {
    {"NewOutput", false, false, 0, false},      {"EarlierOutput", true, false, 0, false},
    {"SeveralInputs", true, true, 0, false},    {"OnlyTheLastWriteFails", false, false, 10, false},
    {"OnSeveralThreads", true, false, 0, true},
};

// Every case on a room below the size from which an output reserves disk space ahead of
// its bytes, and on one above it. On the small file system the reservation meets the end
// of the room before the writes do; a file-size limit does not bound a reservation (it
// only keeps the file from growing), so there the writes alone meet it.
struct FillRoom {
  FillCase c;
  size_t room;
  std::string name;
};

void PrintTo(const FillRoom& r, std::ostream* os) {
  *os << r.name;
}

std::vector<FillRoom> FillRooms() {
  std::vector<FillRoom> rooms;
  for (size_t room : {size_t{256} << 10, size_t{3} << 20}) {
    for (const FillCase& c : kFillCases) {
      rooms.push_back({c, room, std::string(c.name) + (room < (size_t{1} << 20) ? "" : "_3MiB")});
    }
  }
  return rooms;
}

// Runs one case with the output directory `outDir` (relative to dir) on a medium that
// holds about `room` bytes; `reason` is the error the program must report.
void RunFillCase(const FillCase& c, const TempDir& dir, const std::string& outDir, size_t room,
                 const std::string& reason,
                 const std::function<ProgramRun(const std::vector<std::string>&)>& run) {
  WriteSpellingDictionary(dir);
  if (c.overBy == 0) {
    // Four times the room (or more than three chunks), in lines of odd length, with a key
    // on each.
    const std::string line = "the colour of the centre, line of 45 bytes.\n";
    const size_t size = c.chunks ? size_t{7} << 20 : 4 * room;
    dir.Write("big.txt", Repeat(line, size / line.size()));
  } else {
    // Converts to exactly room + overBy bytes.
    const std::string keys = Repeat("colour\n", 1000);  // to 6000 bytes
    dir.Write("big.txt", keys + std::string(room + c.overBy - 6000, 'x'));
  }
  dir.Write("small.txt", "colour\n");
  dir.Write("after.txt", "colour\n");
  const std::string bigOut = outDir + "/big.txt", smallOut = outDir + "/small.txt";
  const Earlier earlier = Earlier::Make(dir, bigOut, c.earlierOutput);

  std::vector<std::string> args = {"-I", "keys", "-O", "repl"};
  if (c.chunks) args.insert(args.end(), {"--threads", "4"});
  if (c.severalInputs) {
    args.insert(args.end(), {"-o", outDir + "/*", "small.txt", "big.txt", "after.txt"});
  } else {
    args.insert(args.end(), {"-o", bigOut, "big.txt"});
  }
  ProgramRun result = run(args);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.ErrLines(), std::vector<std::string>{"wordgrist: " + bigOut + ": " + reason});
  EXPECT_EQ(Temporaries(dir, outDir), std::vector<std::string>{});
  earlier.ExpectUntouched(dir, bigOut);
  if (c.severalInputs) {
    // Converted before the failure and after it.
    EXPECT_EQ(dir.Read(smallOut), "color\n");
    EXPECT_EQ(dir.Read(outDir + "/after.txt"), "color\n");
  } else {
    EXPECT_FALSE(dir.Exists(smallOut));
  }
}

// Gives this process a mount namespace of its own, whose mounts reach nothing else.
// Empty, or why it could not (it needs the privilege to mount).
std::string PrivateMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) return "cannot make a mount namespace: "s + std::strerror(errno);
  if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
    return "cannot make mounts private: "s + std::strerror(errno);
  }
  return "";
}

// Mounts a tmpfs of room bytes at target. Empty, or why it could not.
std::string MountTmpfs(const std::string& target, uint64_t room) {
  const std::string options = "size=" + std::to_string(room);
  if (mount("wordgrist-test", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    return "cannot mount one: "s + std::strerror(errno);
  }
  return "";
}

// A small tmpfs mounted in a mount namespace of this process alone, where the test may
// make one; else the case is skipped, saying why.
class SmallFileSystem : public testing::TestWithParam<FillRoom> {
 protected:
  void SetUp() override {
    dir_.MakeDir("small");
    const size_t room = GetParam().room;
    std::string why = PrivateMountNamespace();
    if (why.empty()) why = MountTmpfs(dir_ / "small", room);
    if (!why.empty()) GTEST_SKIP() << "no tmpfs: " << why;
    mounted_ = true;
    RecordProperty("medium", "tmpfs of " + std::to_string(room / 1024) + " KiB");
    std::printf("output on a tmpfs of %zu KiB\n", room / 1024);
  }
  void TearDown() override {
    if (mounted_) umount2((dir_ / "small").c_str(), MNT_DETACH);
  }

  TempDir dir_;
  bool mounted_ = false;
};

TEST_P(SmallFileSystem, FillingUpPartWayLeavesNoTraceOfTheFailedOutput) {
  RunFillCase(
      GetParam().c, dir_, "small", GetParam().room, "No space left on device",
      [this](const std::vector<std::string>& args) { return RunWordgristIn(dir_.path(), args); });
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallFileSystem, testing::ValuesIn(FillRooms()), CaseName());

// Many files at once on a disk that another output being written fills: a small output
// that meets the full disk beside it is converted again once the other has failed and
// left its room, as it would have been converted one file after another. Fifos hold the
// filling output at the full disk for as long as the small one takes: the first fills it
// to its last page and waits, the second keeps the other thread busy until then.
TEST(ManyFilesOnAFullDisk, ASmallOutputBesideTheOneThatFillsItIsStillWritten) {
  TempDir dir;
  dir.MakeDir("small");
  std::string why = PrivateMountNamespace();
  if (why.empty()) why = MountTmpfs(dir / "small", uint64_t{256} << 10);
  if (!why.empty()) GTEST_SKIP() << "no tmpfs: " << why;
  struct Unmount {
    std::string target;
    ~Unmount() { umount2(target.c_str(), MNT_DETACH); }
  } unmount{dir / "small"};
  auto pagesFree = [&] {
    struct statvfs vfs;
    return statvfs((dir / "small").c_str(), &vfs) == 0 ? uint64_t{vfs.f_bavail} : ~uint64_t{0};
  };
  ASSERT_EQ(mkfifo((dir / "fills").c_str(), 0600), 0) << std::strerror(errno);
  ASSERT_EQ(mkfifo((dir / "holds").c_str(), 0600), 0) << std::strerror(errno);
  dir.Write("after.txt", "colour\n");
  // Opened for reading and writing, the fifos open at once and end when closed here.
  const int fills = open((dir / "fills").c_str(), O_RDWR | O_CLOEXEC);
  const int holds = open((dir / "holds").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fills, 0) << std::strerror(errno);
  ASSERT_GE(holds, 0) << std::strerror(errno);

  Konwersja converter;
  ASSERT_EQ(converter.DodajDoListy("colour", "color"), 0);
  ConversionOptions options;
  options.threads = 2;
  converter.SetConversionOptions(options);
  const std::vector<FileJob> jobs = {{dir / "fills", dir / "small/fills"},
                                     {dir / "holds", dir / "small/holds"},
                                     {dir / "after.txt", dir / "small/after.txt"}};
  std::vector<FileOutcome> outcomes(jobs.size());
  std::thread run([&] { converter.KonwertujMany(jobs.data(), jobs.size(), outcomes.data()); });

  // Pages of output, each flushed as the fifo pauses, until no page is left.
  const std::string page = "colour" + std::string(4096 - 5, 'x');
  const auto until = Clock::now() + std::chrono::seconds(20);
  for (uint64_t free = pagesFree(); free > 0 && Clock::now() < until;) {
    ASSERT_EQ(write(fills, page.data(), page.size()), static_cast<ssize_t>(page.size()));
    while (pagesFree() == free && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    free = pagesFree();
  }
  EXPECT_EQ(pagesFree(), 0u);
  // The second thread goes on to after.txt and meets the full disk.
  close(holds);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The filling output fails at its next page, and leaves its room.
  EXPECT_EQ(write(fills, page.data(), page.size()), static_cast<ssize_t>(page.size()));
  close(fills);
  run.join();

  EXPECT_FALSE(outcomes[0].converted);
  EXPECT_EQ(outcomes[0].report.error, ENOSPC);
  EXPECT_TRUE(outcomes[1].converted);
  EXPECT_TRUE(outcomes[2].converted) << std::strerror(outcomes[2].report.error);
  EXPECT_EQ(dir.Read("small/after.txt"), "color\n");
  EXPECT_FALSE(dir.Exists("small/fills"));
  EXPECT_EQ(Temporaries(dir, "small"), std::vector<std::string>{});
}

// A file system with room for an output but not for the step of space it reserves ahead
// of its bytes: the conversion completes, whole, and the output holds no block past its
// end. ext4 keeps the part of a step that it found room for; tmpfs keeps none. Each medium
// is made in a mount namespace of this process alone where the test may make one (it
// needs the privilege to mount, and for ext4 mkfs.ext4 and a loop device); else the case
// is skipped, saying why.
class NearlyFullFileSystem : public testing::TestWithParam<const char*> {
 protected:
  static constexpr uint64_t kFree = uint64_t{7} << 19;  // 3.5 MiB

  void SetUp() override {
    dir_.MakeDir("small");
    const std::string why = PrivateMountNamespace();
    if (!why.empty()) GTEST_SKIP() << "no " << GetParam() << ": " << why;
    if (std::string(GetParam()) == "tmpfs") {
      const std::string failed = MountTmpfs(Target(), kFree);
      if (!failed.empty()) GTEST_SKIP() << "no tmpfs: " << failed;
      mounted_ = true;
      return;
    }
    // 32 MiB of ext4 on a loop device, with a file taking all but kFree of it.
    dir_.Write("image", "");
    if (truncate((dir_ / "image").c_str(), off_t{32} << 20) != 0) {
      GTEST_SKIP() << "cannot make an image: " << std::strerror(errno);
    }
    ProgramRun made = RunProgramIn(dir_.path(), {"mkfs.ext4", "-q", "-F", "-m", "0", "image"});
    if (made.status != 0) GTEST_SKIP() << "no ext4: mkfs.ext4 failed: " << made.err;
    ProgramRun loop = RunProgramIn(dir_.path(), {"mount", "-o", "loop", "image", "small"});
    if (loop.status != 0) GTEST_SKIP() << "no ext4: cannot mount a loop device: " << loop.err;
    mounted_ = true;
    const uint64_t free = Free();
    ASSERT_GT(free, kFree);
    const int fd = open((dir_ / "small/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(size_t{1} << 16, 'f');
    for (uint64_t left = free - kFree; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      ASSERT_EQ(write(fd, block.data(), n), static_cast<ssize_t>(n)) << std::strerror(errno);
      left -= n;
    }
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
  }
  void TearDown() override {
    if (mounted_) umount2(Target().c_str(), MNT_DETACH);
  }

  std::string Target() const { return dir_ / "small"; }
  uint64_t Free() const {
    struct statvfs vfs;
    if (statvfs(Target().c_str(), &vfs) != 0) return 0;
    return uint64_t{vfs.f_bavail} * vfs.f_frsize;
  }

  TempDir dir_;
  bool mounted_ = false;
};

TEST_P(NearlyFullFileSystem, AnOutputThatFitsIsWholeAndHoldsNoMore) {
  WriteSpellingDictionary(dir_);
  // 3 MiB of output in 3.5 MiB of room: the first step reserved ahead (from 1 MiB on)
  // fits, the second (as long as what is written by then) reaches past the room.
  const size_t lines = (size_t{3} << 20) / 43;
  dir_.Write("big.txt", Repeat("the colour of the centre, line of 45 bytes.\n", lines));
  const std::string expected = Repeat("the color of the center, line of 45 bytes.\n", lines);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const uint64_t before = Free();
    ProgramRun run =
        RunProgramIn(dir_.path(), {WORDGRIST_EXE, "-I", "keys", "-O", "repl", "--threads", threads,
                                   "-o", "small/big.txt", "big.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir_.Read("small/big.txt") == expected) << "the output is not the conversion";
    EXPECT_EQ(Temporaries(dir_, "small"), std::vector<std::string>{});
    struct stat st;
    ASSERT_EQ(stat((dir_ / "small/big.txt").c_str(), &st), 0);
    // Room for the last block and the file system's own bookkeeping; a step reserved ahead
    // is 1 MiB or more.
    EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, expected.size() + (64 << 10));
    EXPECT_GE(Free() + expected.size() + (256 << 10), before) << "space held after the run";
    ASSERT_EQ(unlink((dir_ / "small/big.txt").c_str()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Media, NearlyFullFileSystem, testing::Values("tmpfs", "ext4"),
                         [](const testing::TestParamInfo<const char*>& medium) {
                           return std::string(medium.param);
                         });

// A file-size limit (RLIMIT_FSIZE) on the program, which anyone may set. The program is
// not told to ignore SIGXFSZ: whatever it was handed, it must see a failed write rather
// than die with its temporary behind.
class FileSizeLimit : public testing::TestWithParam<FillRoom> {
 protected:
  ProgramRun RunLimited(const std::vector<std::string>& args) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), WORDGRIST_EXE);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = GetParam().room;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
    // The child inherits the limit; this process drops it again right after the fork.
    std::optional<StartedProgram> program;
    try {
      program.emplace(argv, dir_.path());
    } catch (...) {
      setrlimit(RLIMIT_FSIZE, &saved);
      throw;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    return program->Wait();
  }

  TempDir dir_;
};

TEST_P(FileSizeLimit, ReachingItPartWayLeavesNoTraceOfTheFailedOutput) {
  const size_t room = GetParam().room;
  RecordProperty("medium", "file-size limit of " + std::to_string(room / 1024) + " KiB");
  std::printf("output under a file-size limit of %zu KiB\n", room / 1024);
  dir_.MakeDir("out");
  RunFillCase(GetParam().c, dir_, "out", room, "File too large",
              [this](const std::vector<std::string>& args) { return RunLimited(args); });
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimit, testing::ValuesIn(FillRooms()), CaseName());

#if defined(__SANITIZE_ADDRESS__)
#define WORDGRIST_TESTS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WORDGRIST_TESTS_ADDRESS_SANITIZER 1
#endif
#endif

// Under an address-space limit (ulimit -v) too tight for it, the program either never
// starts (the system's loader cannot map it: status 127) or ends with status 1 and
// "wordgrist: ..." lines: never an abort. Every limit from the least a conversion needs
// down to one the loader cannot start under is tried, in steps of 8 KiB.
TEST(AddressSpaceLimit, TooLittleMemoryIsACleanErrorNeverAnAbort) {
#ifdef WORDGRIST_TESTS_ADDRESS_SANITIZER
  GTEST_SKIP() << "built with AddressSanitizer, which cannot start under an address-space "
                  "limit; the valgrind preset's build runs this test (.ci/run)";
#endif
  TempDir dir;
  WriteSpellingDictionary(dir);
  dir.Write("in.txt", "colour\n");
  // Through sh, which the valgrind stage does not trace, so neither is the program.
  auto runUnder = [&dir](long kib) {
    return RunProgramIn(dir.path(), {"sh", "-c", "ulimit -v \"$1\" && shift && exec \"$@\"", "sh",
                                     std::to_string(kib), WORDGRIST_EXE, "-I", "keys", "-O", "repl",
                                     "-o", "/dev/stdout", "in.txt"});
  };
  auto converts = [&runUnder](long kib) {
    ProgramRun run = runUnder(kib);
    return run.status == 0 && run.out == "color\n";
  };
  long low = 256, high = 1 << 20;  // KiB
  ASSERT_TRUE(converts(high)) << "does not convert with 1 GiB";
  ASSERT_FALSE(converts(low));
  while (high - low > 8) {
    const long middle = (low + high) / 2;
    (converts(middle) ? high : low) = middle;
  }
  std::printf("the least address space a conversion needs: %ld KiB\n", high);

  int cleanFailures = 0;
  bool loaderRefused = false;
  for (long kib = high; kib > 0 && !loaderRefused; kib -= 8) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    ProgramRun run = runUnder(kib);
    loaderRefused = run.status == 127;
    if (loaderRefused) break;
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << ": " << run.err;
    EXPECT_TRUE(run.out == "" || run.out == "color\n") << run.out;
    for (const std::string& line : run.ErrLines()) {
      EXPECT_EQ(line.rfind("wordgrist: ", 0), 0u) << line;
    }
    if (run.status == 1) {
      EXPECT_FALSE(run.err.empty());
      ++cleanFailures;
    }
  }
  EXPECT_TRUE(loaderRefused);
  EXPECT_GT(cleanFailures, 0) << "no limit made the program itself run out of memory";
}

// Under an address-space limit that holds the dictionary but not the buffers of many
// threads, the buffers are taken before anything is written, on fewer threads: a stream
// as well as a file is converted whole, with one warning for the run, and the dictionary
// is never blamed.
TEST(AddressSpaceLimit, TooLittleForManyThreadsConvertsOnFewerWithOneWarning) {
#ifdef WORDGRIST_TESTS_ADDRESS_SANITIZER
  GTEST_SKIP() << "built with AddressSanitizer, which cannot start under an address-space "
                  "limit; the valgrind preset's build runs this test (.ci/run)";
#endif
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the dictionary
    bool fromStandardInput;
    std::vector<std::string> outputs;  // each must hold the conversion
  };
  const Case cases[] = {
      {"a stream", {"-o", "out/stream", "-"}, true, {"out/stream"}},
      {"two files", {"-o", "out/*", "a.txt", "b.txt"}, false, {"out/a.txt", "out/b.txt"}},
  };
  // Some 10 MiB: three chunks and more, so that every input is one for many threads.
  const std::string text = Repeat("the colour of the centre\n", 400000);
  const std::string converted = Repeat("the color of the center\n", 400000);
  const std::string warning =
      "warning: memory for the buffers of 16 threads cannot be had; "
      "converted on ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.Write("a.txt", text);
    dir.Write("b.txt", text);
    dir.MakeDir("out");
    // The stream comes from cat, not from this process: under memcheck this process writes
    // so slowly that the program finds the pipe empty again and again, and a stream that
    // keeps pausing is converted as it arrives, on one thread, wanting no buffers.
    const char* const command = c.fromStandardInput ? "ulimit -v 200000 && cat a.txt | \"$@\""
                                                    : "ulimit -v 200000 && exec \"$@\"";
    std::vector<std::string> argv = {"sh", "-c", command, "sh", WORDGRIST_EXE, "-j",
                                     "16", "-I", "keys",  "-O", "repl"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const ProgramRun run = RunProgramIn(dir.path(), argv);

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(": " + warning), std::string::npos) << lines[0];
    for (const std::string& output : c.outputs) {
      EXPECT_TRUE(dir.Read(output) == converted)
          << output << ": " << dir.Read(output).size() << " bytes";
    }
  }
}

// Waits until the file holds at least `bytes` bytes; false after 60 s.
bool WaitForSize(const std::string& path, off_t bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (SizeOf(path) < bytes) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The one temporary in a directory, waiting up to 60 s for it to appear.
std::string WaitForTemporary(const TempDir& dir) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::vector<std::string> found = Temporaries(dir);
    if (found.size() == 1) return found[0];
    if (!found.empty() || Clock::now() > deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A signal while a large regular file is being converted, output streaming into the
// temporary. (A signal while the program waits for input from a FIFO is in
// program_stream_test.cpp.) Every signal that ends a process by default: the temporary
// is removed and the program dies of the signal, so a shell sees 128 + its number.
// SIGKILL cannot be handled: a temporary may stay, but the output name still holds what
// it held before, never a part.
struct SignalCase {
  int signal;
  bool earlierOutput;
};

// SIGINT, or RTMIN3 for SIGRTMIN+3, which has no name of its own.
std::string SignalName(int signal) {
  if (signal >= SIGRTMIN) return "RTMIN" + std::to_string(signal - SIGRTMIN);
  return sigabbrev_np(signal);
}

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << SignalName(c.signal) << (c.earlierOutput ? " over an earlier output" : "");
}

// SIGINT, SIGTERM and SIGKILL, each for a new output and over an earlier one.
const SignalCase kMainSignals[] = {{SIGINT, false}, {SIGINT, true},   {SIGTERM, false},
                                   {SIGTERM, true}, {SIGKILL, false}, {SIGKILL, true}};

// Every other signal but those that stop, continue or leave a process alone by default,
// SIGXFSZ (ignored, so that a file-size limit is a write error) and the two real-time
// signals the C library keeps for itself. The signals a fault raises are among them:
// sent by another process, they remove the temporary too.
std::vector<SignalCase> OtherEndingSignals() {
  const std::set<int> leftOut = {SIGINT,  SIGTERM, SIGKILL, SIGSTOP, SIGTSTP,  SIGTTIN,
                                 SIGTTOU, SIGCONT, SIGCHLD, SIGURG,  SIGWINCH, SIGXFSZ};
  std::vector<SignalCase> cases;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (leftOut.count(signal) != 0 || (signal > SIGSYS && signal < SIGRTMIN)) continue;
    cases.push_back({signal, false});
  }
  return cases;
}

std::string SignalCaseName(const testing::TestParamInfo<SignalCase>& param) {
  return SignalName(param.param.signal) +
         (param.param.earlierOutput ? "OverEarlierOutput" : "NewOutput");
}

class SignalMidConversion : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalMidConversion, LeavesTheOutputNameAsItWas) {
  const SignalCase c = GetParam();
  TempDir dir;
  WriteSpellingDictionary(dir);
  // 8 GiB, sparse: zeros with a key every 64 KiB; far more than is read before the signal.
  {
    const std::string in = dir / "in.bin";
    int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{8} << 30), 0);
    for (off_t at = 0; at < (off_t{64} << 20); at += 65536) {
      ASSERT_EQ(pwrite(fd, "colour", 6, at + 1000), 6);
    }
    close(fd);
  }
  const Earlier earlier = Earlier::Make(dir, "out.bin", c.earlierOutput);
  std::set<std::string> before = dir.AllPaths();

  // A sanitized build's own handlers for these would report a fault that was only sent;
  // without the sanitizer the variable does nothing.
  StartedProgram program({"env", "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0",
                          WORDGRIST_EXE, "-I", "keys", "-O", "repl", "-o", "out.bin", "in.bin"},
                         dir.path());
  const std::string temporary = WaitForTemporary(dir);
  ASSERT_NE(temporary, "") << "no temporary output appeared";
  EXPECT_TRUE(IsTemporaryFor(temporary, "out.bin")) << temporary;
  ASSERT_TRUE(WaitForSize(dir / temporary, off_t{4} << 20)) << "the conversion did not get going";
  kill(program.pid(), c.signal);
  // Killed by the signal itself, not exiting with 128 + its number: waited for without
  // reaping, so that Wait() still collects the program.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) << info.si_code;
  EXPECT_EQ(info.si_status, c.signal);
  ProgramRun run = program.Wait();

  EXPECT_EQ(run.status, 128 + c.signal);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  earlier.ExpectUntouched(dir, "out.bin");
  std::set<std::string> after = dir.AllPaths();
  // Nothing could remove it; its name says which output it was for.
  if (c.signal == SIGKILL) {
    EXPECT_EQ(after.erase(temporary), 1u);
  }
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalMidConversion, testing::ValuesIn(kMainSignals),
                         SignalCaseName);
INSTANTIATE_TEST_SUITE_P(OtherSignals, SignalMidConversion, testing::ValuesIn(OtherEndingSignals()),
                         SignalCaseName);

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Two runs converting different inputs to one output name.
class SameOutputAtOnce : public testing::Test {
 protected:
  static constexpr size_t kLines = 200000;  // 1.4 MB each
  void SetUp() override { WriteSpellingDictionary(dir_); }

  const std::string inputA_ = Repeat("colour\n", kLines), outputA_ = Repeat("color\n", kLines);
  const std::string inputB_ = Repeat("centre\n", kLines), outputB_ = Repeat("center\n", kLines);
  TempDir dir_;
};

// Both are held mid-conversion at once (their inputs are FIFOs fed half-way), then one
// finishes and the other after it: the later one's complete output stands.
TEST_F(SameOutputAtOnce, BothUnderWayTheLastToFinishStands) {
  for (bool aLast : {false, true}) {
    SCOPED_TRACE(aLast ? "a finishes last" : "b finishes last");
    unlink((dir_ / "out").c_str());
    for (const char* fifo : {"a", "b"}) {
      unlink((dir_ / fifo).c_str());
      ASSERT_EQ(mkfifo((dir_ / fifo).c_str(), 0600), 0);
    }
    StartedProgram a({WORDGRIST_EXE, "-I", "keys", "-O", "repl", "-o", "out", "a"}, dir_.path());
    StartedProgram b({WORDGRIST_EXE, "-I", "keys", "-O", "repl", "-o", "out", "b"}, dir_.path());
    int fa = OpenFifoForWriting(dir_ / "a"), fb = OpenFifoForWriting(dir_ / "b");
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    const size_t half = inputA_.size() / 2;
    ASSERT_TRUE(WriteAll(fa, inputA_.substr(0, half)));
    ASSERT_TRUE(WriteAll(fb, inputB_.substr(0, half)));
    // Two temporaries: both conversions are under way.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Temporaries(dir_).size() < 2 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Temporaries(dir_).size(), 2u);

    StartedProgram& first = aLast ? b : a;
    StartedProgram& last = aLast ? a : b;
    const int firstFd = aLast ? fb : fa, lastFd = aLast ? fa : fb;
    const std::string& firstRest = (aLast ? inputB_ : inputA_).substr(half);
    ASSERT_TRUE(WriteAll(firstFd, firstRest));
    close(firstFd);
    ProgramRun firstRun = first.Wait();
    EXPECT_EQ(firstRun.status, 0) << firstRun.err;
    EXPECT_EQ(dir_.Read("out"), aLast ? outputB_ : outputA_);
    ASSERT_TRUE(WriteAll(lastFd, (aLast ? inputA_ : inputB_).substr(half)));
    close(lastFd);
    ProgramRun lastRun = last.Wait();
    EXPECT_EQ(lastRun.status, 0) << lastRun.err;

    EXPECT_TRUE(dir_.Read("out") == (aLast ? outputA_ : outputB_));
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
  }
}

// Started together on regular files, racing freely, round after round: the output is
// always one of the two complete conversions.
TEST_F(SameOutputAtOnce, RacingFreelyTheOutputIsAlwaysOneWholeConversion) {
  dir_.Write("a", inputA_);
  dir_.Write("b", inputB_);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    StartedProgram a({WORDGRIST_EXE, "-I", "keys", "-O", "repl", "-o", "out", "a"}, dir_.path());
    StartedProgram b({WORDGRIST_EXE, "-I", "keys", "-O", "repl", "-o", "out", "b"}, dir_.path());
    ProgramRun ra = a.Wait(), rb = b.Wait();
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    const std::string out = dir_.Read("out");
    EXPECT_TRUE(out == outputA_ || out == outputB_) << "a mixture of " << out.size() << " bytes";
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
  }
}

// A conversion in place of `a` with a backup, held mid-way: started on 32 MiB (a key
// every 64 KiB, zeros between), stopped with SIGSTOP once its temporary exists and
// before it reached its end, so that the test can change what lies around it; Resume
// lets it finish.
class HeldInPlace : public testing::Test {
 protected:
  static constexpr size_t kSize = size_t{32} << 20;
  void SetUp() override {
    WriteSpellingDictionary(dir_);
    original_.assign(kSize, '\0');
    converted_.clear();
    for (size_t at = 0; at < kSize; at += 65536) {
      original_.replace(at + 1000, 6, "colour");
      converted_ += original_.substr(at, 1000) + "color" + original_.substr(at + 1006, 64530);
    }
    dir_.Write("a", original_);
  }

  // Starts the run and holds it; false (with a failure) when it could not be held in time.
  bool StartAndHold() {
    held_ = std::make_unique<StartedProgram>(
        std::vector<std::string>{WORDGRIST_EXE, "-j", "1", "-I", "keys", "-O", "repl",
                                 "--in-place=.bak", "a"},
        dir_.path());
    const std::string temporary = WaitForTemporary(dir_);
    EXPECT_NE(temporary, "") << "no temporary output appeared";
    if (temporary.empty()) return false;
    kill(held_->pid(), SIGSTOP);
    siginfo_t info{};
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(held_->pid()), &info, WSTOPPED | WNOWAIT), 0);
    EXPECT_EQ(info.si_code, CLD_STOPPED);
    // Stopped before its end: the temporary is still there and no backup was made.
    EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{temporary});
    EXPECT_FALSE(dir_.Exists("a.bak"));
    return !testing::Test::HasFailure();
  }

  ProgramRun Resume() {
    kill(held_->pid(), SIGCONT);
    return held_->Wait();
  }

  TempDir dir_;
  std::string original_, converted_;
  std::unique_ptr<StartedProgram> held_;
};

// What may happen to the input while its conversion runs. The held run then converted
// content that is no longer there: it changes nothing, removes its temporary, says why
// and exits 1; the original is never lost, nor the other program's work.
struct MeanwhileCase {
  const char* name;
  std::function<void(const TempDir&)> change;
  // What a holds afterwards, from the original and its conversion.
  std::function<std::string(const std::string&, const std::string&)> content;
  bool backupOfTheOriginal;  // a.bak holds the original (made by the other run)
};

void PrintTo(const MeanwhileCase& c, std::ostream* os) {
  *os << c.name;
}

const MeanwhileCase kMeanwhileCases[] = {
    {"AnotherRunConvertedItWithABackup",
     [](const TempDir& dir) {
       ProgramRun other =
           RunWordgristIn(dir.path(), {"-I", "keys", "-O", "repl", "--in-place=.bak", "a"});
       EXPECT_EQ(other.status, 0) << other.err;
     },
     [](const std::string&, const std::string& converted) { return converted; }, true},
    {"AnEditorSavedIt",
     [](const TempDir& dir) {
       dir.Write("a.saved", "edited\n");
       ASSERT_EQ(rename((dir / "a.saved").c_str(), (dir / "a").c_str()), 0);
     },
     [](const std::string&, const std::string&) { return std::string("edited\n"); }, false},
    {"SomethingWasAppended",
     [](const TempDir& dir) {
       std::ofstream((dir / "a").c_str(), std::ios::binary | std::ios::app) << "more";
     },
     [](const std::string& original, const std::string&) { return original + "more"; }, false},
};

class InPlaceMeanwhile : public HeldInPlace, public testing::WithParamInterface<MeanwhileCase> {};

TEST_P(InPlaceMeanwhile, TheHeldRunChangesNothingAndSaysWhy) {
  const MeanwhileCase& c = GetParam();
  ASSERT_TRUE(StartAndHold());
  c.change(dir_);
  const ino_t inode = Inode(dir_ / "a");
  const ProgramRun run = Resume();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.ErrLines(), std::vector<std::string>{
                                "wordgrist: a: was replaced or written by another program while "
                                "it was being converted; left as it now is, not converted"});
  EXPECT_TRUE(dir_.Read("a") == c.content(original_, converted_))
      << "a holds " << dir_.Read("a").size() << " bytes";
  EXPECT_EQ(Inode(dir_ / "a"), inode);
  if (c.backupOfTheOriginal) {
    EXPECT_TRUE(dir_.Read("a.bak") == original_) << "a.bak is not the original";
  } else {
    EXPECT_FALSE(dir_.Exists("a.bak"));
  }
  EXPECT_EQ(Temporaries(dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, InPlaceMeanwhile, testing::ValuesIn(kMeanwhileCases), CaseName());

// A folder that holds a file, put at the backup's name after the run checked it: the
// backup cannot be made, and the input is still there with its bytes, as the message
// says, the folder as it was.
TEST_F(HeldInPlace, ABackupBlockedLateLeavesTheInputWhereItWas) {
  ASSERT_TRUE(StartAndHold());
  const ino_t inode = Inode(dir_ / "a");
  dir_.Write("a.bak/kept", "kept\n");
  const ProgramRun run = Resume();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.ErrLines(),
            std::vector<std::string>{"wordgrist: a.bak: the original cannot be "
                                     "kept here: Is a directory; a left as it was"});
  EXPECT_TRUE(dir_.Read("a") == original_) << "a holds " << dir_.Read("a").size() << " bytes";
  EXPECT_EQ(Inode(dir_ / "a"), inode);
  EXPECT_EQ(dir_.Read("a.bak/kept"), "kept\n");
  EXPECT_EQ(dir_.AllPaths(), (std::set<std::string>{"a", "a.bak", "a.bak/kept", "keys", "repl"}));
}

}  // namespace
}  // namespace wordgrist
