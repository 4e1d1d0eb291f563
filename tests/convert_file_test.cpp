// Converting one input file into one output file: the bytes written, and what happens to
// the output when the input or the output fails.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "conversion/many_files.h"
#include "conversion/output/run_files.h"
#include "dictionary/konwersja.h"
#include "dictionary/pool.h"

#include <wordgrist/key_set.h>

#include "matching/plan.h"
#include "tests/case_name.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;
using PairList = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ConvertFile : public ::testing::Test {
 protected:
  void Load(const PairList& pairs) {
    for (const auto& [key, text] : pairs) k_.DodajDoListy(key.c_str(), text.c_str());
  }
  TempDir dir_;
  Konwersja k_;
};

struct ContentCase {
  const char* name;
  PairList pairs;
  std::string input;
  std::string output;
  uint64_t replacements;
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const ContentCase& c, std::ostream* os) {
  *os << c.name;
}

class ConvertContent : public ConvertFile, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ConvertContent, WritesTheInputWithEveryKeyReplaced) {
  const ContentCase& c = GetParam();
  Load(c.pairs);
  const std::string in = dir_.Write("in", c.input), out = dir_ / "out";
  ASSERT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 2);
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kNone);
  EXPECT_EQ(ReadFile(out), c.output);
  EXPECT_EQ(k_.LastConversion().bytesRead, c.input.size());
  EXPECT_EQ(k_.LastConversion().bytesWritten, c.output.size());
  EXPECT_EQ(k_.LastConversion().replacements, c.replacements);
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"in", "out"}));  // no temporary
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertContent,
    ::testing::Values(
        ContentCase{"EmptyInput", {{"ab", "X"}}, "", "", 0},
        ContentCase{"NoKeyInTheInput", {{"ab", "X"}}, "ba\nb a", "ba\nb a", 0},
        ContentCase{"InputShorterThanTheLongestKey", {{"abcdef", "1"}, {"b", "2"}}, "ab", "a2", 1},
        ContentCase{"WholeInputIsOneKey", {{"abc", "Z"}}, "abc", "Z", 1},
        ContentCase{"LongestKeyThenTheRest", {{"ab", "X"}, {"abc", "Y"}}, "abcab", "YX", 2},
        ContentCase{"EmptyReplacementDeletes", {{"ab", ""}}, "xabyab", "xy", 2},
        ContentCase{"ReplacementsAreNotSearchedAgain", {{"a", "b"}, {"b", "aa"}}, "ab", "baa", 2},
        ContentCase{"MatchesDoNotOverlap", {{"aa", "X"}}, "aaaaa", "XXa", 2},
        ContentCase{"NulsAreCopiedAndKeysAfterThemReplaced",
                    {{"ab", "X"}},
                    "\0ab\0\0ab\0c"s,
                    "\0X\0\0X\0c"s,
                    2},
        ContentCase{"NulBreaksAKey", {{"ab", "X"}}, "a\0b"s, "a\0b"s, 0},
        ContentCase{"HighBytes", {{"\xff\xfe", "\x80"}}, "\xff\xff\xfe\n", "\xff\x80\n", 1},
        ContentCase{"KeyAcrossTheFirstFill",
                    {{"abc", "!"}},
                    std::string(1022, 'x') + "abc",
                    std::string(1022, 'x') + "!",
                    1},
        ContentCase{"KeyAfterANulAcrossTheFirstFill",
                    {{"abc", "!"}},
                    std::string(1020, '\0') + "abcabc",
                    std::string(1020, '\0') + "!!",
                    2}),
    CaseName());

// A file that cannot be opened, read or written, and what the conversion reports of it.
struct ProblemCase {
  const char* name;
  const char* path;  // input or output, relative to the temporary directory unless absolute
  ConversionIssue issue;
  int error;
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const ProblemCase& c, std::ostream* os) {
  *os << c.name;
}

// An input that cannot be opened or read leaves no output behind, and an output that
// existed stays as it was.
class ConvertInputProblem : public ConvertFile,
                            public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(ConvertInputProblem, CreatesNoOutput) {
  const ProblemCase& c = GetParam();
  Load({{"a", "b"}});
  const std::string in = c.path[0] == '/' ? c.path : dir_ / c.path;
  if (std::string(c.path) == "subdir") {
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  }
  const std::vector<std::string> before = Entries(dir_.path());
  const std::string out = dir_ / "out";

  EXPECT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(k_.LastConversion().issue, c.issue);
  EXPECT_EQ(k_.LastConversion().error, c.error);
  EXPECT_TRUE(k_.LastConversion().InputSide());
  EXPECT_EQ(Entries(dir_.path()), before);

  dir_.Write("out", "earlier output");
  EXPECT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(ReadFile(out), "earlier output");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertInputProblem,
    ::testing::Values(ProblemCase{"Missing", "missing", ConversionIssue::kOpenInput, ENOENT},
                      ProblemCase{"Directory", "subdir", ConversionIssue::kReadInput, EISDIR},
                      // Opens as a regular file; reading at offset 0 fails with an I/O error.
                      ProblemCase{"ReadFails", "/proc/self/mem", ConversionIssue::kReadInput, EIO}),
    CaseName());

// Root reads every file, so as root the conversion runs with the effective user nobody
// (seteuid applies to every thread of the process) and in a directory open to it: the
// input's own permissions are then the only thing that stops it.
class EffectiveUserNobody {
 public:
  EffectiveUserNobody() {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return;
    dropped_ = seteuid(nobody->pw_uid) == 0;
  }
  ~EffectiveUserNobody() {
    if (dropped_ && seteuid(0) != 0) std::abort();  // the later tests need root back
  }
  EffectiveUserNobody(const EffectiveUserNobody&) = delete;
  EffectiveUserNobody& operator=(const EffectiveUserNobody&) = delete;
  bool ok() const { return geteuid() != 0; }

 private:
  bool dropped_ = false;
};

TEST_F(ConvertFile, UnreadableInputCreatesNoOutput) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "abc");
  ASSERT_EQ(chmod(in.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  {
    EffectiveUserNobody user;
    ASSERT_TRUE(user.ok()) << "root, and no user nobody to read the file as";
    EXPECT_EQ(k_.Konwertuj(in.c_str(), (dir_ / "out").c_str()), 0);
  }
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kOpenInput);
  EXPECT_EQ(k_.LastConversion().error, EACCES);
  EXPECT_FALSE(Exists(dir_ / "out"));
}

class ConvertOutputProblem : public ConvertFile,
                             public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(ConvertOutputProblem, IsReportedAndLeavesNoTemporary) {
  const ProblemCase& c = GetParam();
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "abc"), sub = dir_ / "subdir";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  const std::string out = c.path[0] == '/' ? c.path : dir_ / c.path;
  EXPECT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(k_.LastConversion().issue, c.issue);
  EXPECT_EQ(k_.LastConversion().error, c.error);
  EXPECT_FALSE(k_.LastConversion().InputSide());
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"in", "subdir"}));
  EXPECT_EQ(Entries(sub), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertOutputProblem,
                         ::testing::Values(ProblemCase{"DeviceFull", "/dev/full",
                                                       ConversionIssue::kWriteOutput, ENOSPC},
                                           ProblemCase{"MissingDirectory", "nowhere/out",
                                                       ConversionIssue::kOpenOutput, ENOENT},
                                           ProblemCase{"OutputIsADirectory", "subdir",
                                                       ConversionIssue::kOpenOutput, EISDIR}),
                         CaseName());

// A write that fails part-way (the file-size limit is reached) leaves neither a temporary
// nor anything new under the output's name; an earlier output keeps its content.
struct OutputCutCase {
  const char* name;
  bool earlierOutput;
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const OutputCutCase& c, std::ostream* os) {
  *os << c.name;
}

class ConvertOutputCut : public ConvertFile, public ::testing::WithParamInterface<OutputCutCase> {};

TEST_P(ConvertOutputCut, LeavesTheOutputAsItWas) {
  Load({{"a", "bb"}});
  const std::string in = dir_.Write("in", std::string(300 * 1024, 'a')), out = dir_ / "out";
  if (GetParam().earlierOutput) dir_.Write("out", "earlier output");
  const std::vector<std::string> before = Entries(dir_.path());

  int report[3] = {-1, -1, -1};  // result, issue, errno from the child
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100 * 1024, 100 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
    int values[3] = {k_.Konwertuj(in.c_str(), out.c_str()),
                     static_cast<int>(k_.LastConversion().issue), k_.LastConversion().error};
    _exit(write(pipeFds[1], values, sizeof values) == sizeof values ? 0 : 1);
  }
  close(pipeFds[1]);
  ASSERT_EQ(read(pipeFds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(report[0], 0);
  EXPECT_EQ(report[1], static_cast<int>(ConversionIssue::kWriteOutput));
  EXPECT_EQ(report[2], EFBIG);
  EXPECT_EQ(Entries(dir_.path()), before);
  if (GetParam().earlierOutput) {
    EXPECT_EQ(ReadFile(out), "earlier output");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertOutputCut,
                         ::testing::Values(OutputCutCase{"NewOutput", false},
                                           OutputCutCase{"EarlierOutput", true}),
                         CaseName());

// The output is the input itself, under any of its names: nothing is written.
struct SameFileCase {
  const char* name;
  const char* link;  // "" (the same path), "symlink", "hardlink" or "dotted"
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const SameFileCase& c, std::ostream* os) {
  *os << c.name;
}

class ConvertSameFile : public ConvertFile, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(ConvertSameFile, IsRefusedAndTheInputUntouched) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "aaa");
  const std::string how = GetParam().link;
  std::string out = in;
  if (how == "symlink") {
    ASSERT_EQ(symlink("in", (out = dir_ / "link").c_str()), 0);
  }
  if (how == "hardlink") {
    ASSERT_EQ(link(in.c_str(), (out = dir_ / "hard").c_str()), 0);
  }
  if (how == "dotted") out = dir_.path() + "/./in";
  const std::vector<std::string> before = Entries(dir_.path());
  EXPECT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kSameFile);
  EXPECT_EQ(ReadFile(in), "aaa");
  EXPECT_EQ(Entries(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertSameFile,
                         ::testing::Values(SameFileCase{"SamePath", ""},
                                           SameFileCase{"Symlink", "symlink"},
                                           SameFileCase{"HardLink", "hardlink"},
                                           SameFileCase{"OtherSpelling", "dotted"}),
                         CaseName());

// An output reached through a symbolic link is replaced at the link's target; the link
// stays a link, also when its target does not exist yet.
TEST_F(ConvertFile, SymlinkOutputWritesItsTarget) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "xa");
  ASSERT_EQ(mkdir((dir_ / "elsewhere").c_str(), 0755), 0);
  for (bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "existing target" : "dangling link");
    const std::string target = dir_ / "elsewhere/target", link = dir_ / "link";
    unlink(target.c_str());
    unlink(link.c_str());
    if (targetExists) dir_.Write("elsewhere/target", "old");
    ASSERT_EQ(symlink("elsewhere/target", link.c_str()), 0);

    ASSERT_EQ(k_.Konwertuj(in.c_str(), link.c_str()), 2);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(target), "xb");
    EXPECT_EQ(Entries(dir_ / "elsewhere"), std::vector<std::string>{"target"});
  }
}

// A new output gets the permissions of any new file; an existing one keeps its own.
TEST_F(ConvertFile, OutputPermissionsAreThoseOfTheFileItReplaces) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "a");
  ASSERT_EQ(chmod(in.c_str(), 0600), 0);
  const mode_t mask = umask(022);
  umask(mask);

  const std::string fresh = dir_ / "fresh";
  ASSERT_EQ(k_.Konwertuj(in.c_str(), fresh.c_str()), 2);
  EXPECT_EQ(Mode(fresh), 0666 & ~mask);

  for (mode_t mode : {0640u, 0604u, 0755u, 0600u}) {
    const std::string out = dir_.Write("existing", "old");
    ASSERT_EQ(chmod(out.c_str(), mode), 0);
    ASSERT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 2);
    EXPECT_EQ(Mode(out), mode) << std::oct << mode;
    EXPECT_EQ(ReadFile(out), "b");
    ASSERT_EQ(chmod(out.c_str(), 0600), 0);
    unlink(out.c_str());
  }
}

// Outputs that are not regular files are written as they are: a FIFO stays a FIFO, and
// /dev/stdout writes into the open standard output at its position.
TEST_F(ConvertFile, FifoOutputIsWrittenDirectly) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "cab"), fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(k_.Konwertuj(in.c_str(), fifo.c_str()), 2);
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 3);
  close(reader);
  EXPECT_EQ(std::string(got), "cbb");
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"fifo", "in"}));
}

TEST_F(ConvertFile, DevStdoutWritesIntoTheOpenStandardOutput) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "cab"), file = dir_.Write("stdout", "head:");
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  int fd = open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  close(fd);
  const int result = k_.Konwertuj(in.c_str(), "/dev/stdout");
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(ReadFile(file), "head:cbb");
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"in", "stdout"}));
}

TEST_F(ConvertFile, DevNullOutputSucceeds) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "abc");
  EXPECT_EQ(k_.Konwertuj(in.c_str(), "/dev/null"), 2);
  EXPECT_EQ(k_.LastConversion().bytesWritten, 3u);
}

// An output named by an inherited descriptor (/dev/fd/N, or a path leading to it) is written at
// the descriptor's position; one that leads to the input itself is refused, or
// `-o /dev/stdout in >> in` would read its own output for ever.
TEST_F(ConvertFile, InheritedDescriptorOutputs) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "aaa");
  const std::string sink = dir_.Write("sink", "start:");
  int toSink = open(sink.c_str(), O_WRONLY | O_APPEND);
  int toInput = open(in.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(toSink, 0);
  ASSERT_GE(toInput, 0);
  const std::string link = dir_ / "link";
  ASSERT_EQ(symlink(("/dev/fd/" + std::to_string(toSink)).c_str(), link.c_str()), 0);

  EXPECT_EQ(k_.Konwertuj(in.c_str(), ("/dev/fd/" + std::to_string(toSink)).c_str()), 2);
  EXPECT_EQ(k_.Konwertuj(in.c_str(), link.c_str()), 2);
  // Spelt otherwise, the path still leads to the process's descriptor directory.
  EXPECT_EQ(k_.Konwertuj(in.c_str(), ("/dev/./fd/" + std::to_string(toSink)).c_str()), 2);
  EXPECT_EQ(ReadFile(sink), "start:bbbbbbbbb");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  EXPECT_EQ(k_.Konwertuj(in.c_str(), ("/dev/fd/" + std::to_string(toInput)).c_str()), 0);
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kSameFile);
  EXPECT_EQ(ReadFile(in), "aaa");
  close(toSink);
  close(toInput);
}

// A regular file is replaced whole wherever it lives, /dev/shm included: a new file
// (inode) appears under the name once complete, and the input itself is refused.
TEST_F(ConvertFile, RegularFileUnderDevIsReplacedWhole) {
  struct stat shm;
  if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) GTEST_SKIP() << "no /dev/shm";
  TempDir dev("/dev/shm");
  Load({{"a", "b"}});
  const std::string in = dev.Write("in", "aaa"), out = dev.Write("out", "old");
  struct stat before, after;
  ASSERT_EQ(stat(out.c_str(), &before), 0);
  ASSERT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 2);
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  EXPECT_EQ(ReadFile(out), "bbb");
  EXPECT_NE(after.st_ino, before.st_ino);

  EXPECT_EQ(k_.Konwertuj(in.c_str(), in.c_str()), 0);
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kSameFile);
  EXPECT_EQ(ReadFile(in), "aaa");
  EXPECT_EQ(Entries(dev.path()), (std::vector<std::string>{"in", "out"}));
}

// A replaced file keeps its owner and group where the process may give them.
TEST_F(ConvertFile, ReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "aaa"), out = dir_.Write("out", "old");
  ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(out.c_str(), 0750), 0);
  ASSERT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 2);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(k_.LastConversion().output.ownerLost || k_.LastConversion().output.groupLost);
  EXPECT_EQ(ReadFile(out), "bbb");
}

// Links that lead nowhere but to each other are an error, and stay links.
TEST_F(ConvertFile, SymlinkLoopOutputIsAnError) {
  Load({{"a", "b"}});
  const std::string in = dir_.Write("in", "aaa"), la = dir_ / "la", lb = dir_ / "lb";
  ASSERT_EQ(symlink("lb", la.c_str()), 0);
  ASSERT_EQ(symlink("la", lb.c_str()), 0);
  EXPECT_EQ(k_.Konwertuj(in.c_str(), la.c_str()), 0);
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kOpenOutput);
  EXPECT_EQ(k_.LastConversion().error, ELOOP);
  struct stat st;
  ASSERT_EQ(lstat(la.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"in", "la", "lb"}));
}

// Disk space reserved ahead of a large output while it is written is given back when it
// is complete: the output holds the blocks its bytes need and no more, on one thread and
// on several, as a new file and replacing one.
TEST_F(ConvertFile, LargeOutputHoldsNoSpacePastItsEnd) {
  {
    const int fd = open((dir_ / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const bool reserves = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
    close(fd);
    unlink((dir_ / "probe").c_str());
    if (!reserves) GTEST_SKIP() << "the file system of " << dir_.path() << " reserves no space";
  }
  Load({{"ab", "XYZ"}});
  std::string input;
  for (int i = 0; input.size() < (size_t{5} << 20); ++i) input += "ab" + std::to_string(i) + " ";
  const std::string in = dir_.Write("in", input), out = dir_ / "out";
  for (unsigned threads : {1u, 3u}) {
    for (const char* before : {"new", "replacing"}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + before);
      if (std::string(before) == "new") unlink(out.c_str());
      ConversionOptions options;
      options.threads = threads;
      k_.SetConversionOptions(options);
      ASSERT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 2);
      struct stat st;
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      const uint64_t size = k_.LastConversion().bytesWritten;
      EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
      // Room for the last block and the file system's own bookkeeping; what was reserved
      // ahead is a step of 1 MiB or more.
      EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, size + (64 << 10));
    }
  }
}

// Compiling ahead and giving the tree back: the conversions go on with the compiled
// pairs, the pool's memory is returned, and a pair added afterwards starts a new
// dictionary.
TEST_F(ConvertFile, ConvertsWithTheTreeGivenBack) {
  Load({{"ab", "X"}, {"b", "Y"}});
  ASSERT_TRUE(k_.PrepareConversion(true));
  EXPECT_EQ(k_.Root, nullptr);
  EXPECT_EQ(PoolBytesInUse(Konwersja::poolHeader), 0u);
  const std::string in = dir_.Write("in", "abb"), out = dir_ / "out";
  ASSERT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 2);
  EXPECT_EQ(ReadFile(out), "XY");
  ASSERT_EQ(k_.DodajDoListy("a", "Z"), 0);  // the first key of a new tree
  ASSERT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 2);
  EXPECT_EQ(ReadFile(out), "Zbb");
}

// A bound on the engines' memory smaller than they need refuses the dictionary before
// anything is built, as out of memory; one large enough converts.
TEST_F(ConvertFile, EnginesOverTheMemoryBoundAreRefusedCleanly) {
  PairList pairs;
  for (int i = 0; i < 2000; ++i) pairs.push_back({"key" + std::to_string(i) + "x", "v"});
  Load(pairs);
  ConversionOptions options;
  options.memoryBudget = 4096;
  k_.SetConversionOptions(options);
  EXPECT_FALSE(k_.PrepareConversion(false));
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kOutOfMemory);
  const std::string in = dir_.Write("in", "key7x"), out = dir_ / "out";
  EXPECT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kOutOfMemory);
  EXPECT_FALSE(Exists(out));
  options.memoryBudget = uint64_t{64} << 20;
  k_.SetConversionOptions(options);
  ASSERT_EQ(k_.Konwertuj(in.c_str(), out.c_str()), 2);
  EXPECT_EQ(ReadFile(out), "v");
}

// The pairs are copied out of the tree while the tree is still in memory: a bound that
// the tree fills leaves no room for the copy, which must then fail as out of memory,
// whatever the engines built afterwards would take.
TEST_F(ConvertFile, TheCopyOfTheTreeMustFitBesideIt) {
  // Long keys that share little: a tree larger than the engines will be, so that only
  // the copy can fail.
  PairList pairs;
  uint32_t x = 7;
  for (int i = 0; i < 2000; ++i) {
    std::string key;
    for (int k = 0; k < 100; ++k) {
      x = x * 1103515245u + 12345u;
      key += static_cast<char>('a' + (x >> 16) % 26);
    }
    pairs.push_back({key, "v"});
  }
  Load(pairs);
  const uint64_t tree = PoolBytesReserved(Konwersja::poolHeader);
  ConversionOptions options;
  options.memoryBudget = tree + 1024;  // the copy takes the key bytes and 16 a pair
  k_.SetConversionOptions(options);
  EXPECT_FALSE(k_.PrepareConversion(true));
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kOutOfMemory);
  options.memoryBudget = tree + tree / 4;
  k_.SetConversionOptions(options);
  ASSERT_TRUE(k_.PrepareConversion(true)) << "the copy and then the engines fit";
}

// Ignoring case, the engines hold every spelling of the keys' multi-byte letters: the
// bound counts them. Keys of ten letters of two forms each have 1024 spellings; a bound
// that the keys as written fit in four times over refuses them with -i and not without.
TEST_F(ConvertFile, SpellingsOfLettersCountAgainstTheMemoryBound) {
  PairList pairs;
  std::string letters;
  for (int i = 0; i < 10; ++i) letters += "\xc3\xa9";
  for (int i = 0; i < 200; ++i) pairs.push_back({std::to_string(i) + letters, "v"});
  Load(pairs);
  KeySet keys;
  for (const auto& [key, replacement] : pairs) keys.Add(key, replacement);
  ConversionOptions options;
  options.memoryBudget = 4 * EngineMemoryEstimate(keys, options.match);
  k_.SetConversionOptions(options);
  EXPECT_TRUE(k_.PrepareConversion(false));
  options.match.ignoreCase = true;
  k_.SetConversionOptions(options);
  EXPECT_FALSE(k_.PrepareConversion(false));
  EXPECT_EQ(k_.LastConversion().issue, ConversionIssue::kOutOfMemory);
}

// The run's files reach every way a converter opens an output: one file alone
// (Konwertuj) and many at once (KonwertujMany) refuse the same outputs, and a converter
// handed none guards nothing. The run reads keys, repl and in, in that order, and
// later, which does not exist yet.
struct GuardCase {
  const char* name;
  std::string input;   // relative to the directory
  std::string output;  // relative, or "fd" for a descriptor opened after the start
  bool inPlace;
  bool withRunFiles;
  ConversionIssue issue;  // kNone: converted
  size_t guarded;         // kReadByRun: the index of the path refused
};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.name;
}

const GuardCase kGuardCases[] = {
    {"the key file as the output", "in", "keys", false, true, ConversionIssue::kReadByRun, 0},
    {"a link to the replacement file", "in", "link", false, true, ConversionIssue::kReadByRun, 1},
    {"an input that does not exist yet", "in", "later", false, true, ConversionIssue::kReadByRun,
     3},
    {"a new file", "in", "out", false, true, ConversionIssue::kNone, 0},
    {"an input in place", "in", "in", true, true, ConversionIssue::kNone, 0},
    {"the key file in place", "keys", "keys", true, true, ConversionIssue::kReadByRun, 0},
    {"a descriptor the run was not started with", "in", "fd", false, true,
     ConversionIssue::kClosedDescriptor, 0},
    {"no run's files: the key file is written", "in", "keys", false, false, ConversionIssue::kNone,
     0},
    {"no run's files: every open descriptor counts", "in", "fd", false, false,
     ConversionIssue::kNone, 0},
};

class RunFilesGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(RunFilesGuard, RefusesTheSameOutputsOneFileAtATimeAndManyAtOnce) {
  const GuardCase& c = GetParam();
  for (const bool many : {false, true}) {
    SCOPED_TRACE(many ? "KonwertujMany" : "Konwertuj");
    TempDir dir;
    dir.Write("keys", "colour");
    dir.Write("repl", "color");
    dir.Write("in", "a colour");
    ASSERT_EQ(symlink("repl", (dir / "link").c_str()), 0);
    const int late = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(late, 0);
    const std::string output =
        c.output == "fd" ? "/dev/fd/" + std::to_string(late) : dir / c.output;

    RunFiles files;
    files.NoteInherited({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});
    files.Guard({dir / "keys", dir / "repl", dir / "in", dir / "later"}, 2);
    Konwersja k;
    k.DodajDoListy("colour", "color");
    ConversionOptions options;
    options.inPlace = c.inPlace;
    options.threads = 2;
    if (c.withRunFiles) options.files = &files;
    k.SetConversionOptions(options);

    ConversionReport report;
    const std::string input = dir / c.input;
    if (many) {
      const FileJob job{input, c.inPlace ? input : output};
      FileOutcome outcome;
      k.KonwertujMany(&job, 1, &outcome);
      EXPECT_EQ(outcome.converted, c.issue == ConversionIssue::kNone);
      report = outcome.report;
    } else {
      EXPECT_EQ(k.Konwertuj(input.c_str(), c.inPlace ? input.c_str() : output.c_str()),
                c.issue == ConversionIssue::kNone ? 2 : 0);
      report = k.LastConversion();
    }
    close(late);
    EXPECT_EQ(report.issue, c.issue);
    if (c.issue == ConversionIssue::kReadByRun) {
      EXPECT_EQ(report.output.guarded, c.guarded);
    }
    if (c.issue == ConversionIssue::kClosedDescriptor) {
      EXPECT_EQ(report.output.descriptor, late);
    }
    const bool converted = c.issue == ConversionIssue::kNone;
    if (converted && c.output != "fd") {
      EXPECT_EQ(ReadFile(dir / c.output), "a color");
    }
    // A refused output leaves every file the run reads as it was.
    EXPECT_EQ(ReadFile(dir / "keys"), converted && c.output == "keys" ? "a color" : "colour");
    EXPECT_EQ(ReadFile(dir / "repl"), "color");
    EXPECT_EQ(ReadFile(dir / "in"), converted && c.inPlace ? "a color" : "a colour");
    EXPECT_FALSE(Exists(dir / "later"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunFilesGuard, testing::ValuesIn(kGuardCases), CaseName());

// A list longer than the paths looked at together, looked at on several threads, is
// guarded path for path as one thread guards it: each path's file is its own, not a
// neighbour's. The paths take turns among files, a link, a folder and a missing name,
// so that a path guarded as another shows.
TEST(RunFilesGuardMany, EachPathOfALongListIsGuardedAsItself) {
  TempDir dir;
  std::vector<std::string> kinds;
  for (int f = 0; f < 4; ++f) kinds.push_back(dir.Write("f" + std::to_string(f), "x"));
  ASSERT_EQ(symlink("f1", (dir / "link").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  kinds.push_back(dir / "link");
  kinds.push_back(dir / "folder");
  kinds.push_back(dir / "missing");
  std::vector<std::string> paths;
  for (size_t i = 0; i < 20480; ++i) paths.push_back(kinds[(i * 5 + i / 7) % kinds.size()]);
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    RunFiles files;
    files.Guard(paths, 0, threads);
    for (size_t i = 0; i < paths.size(); ++i) {
      struct stat st;
      const bool regular = stat(paths[i].c_str(), &st) == 0 && S_ISREG(st.st_mode);
      const RunFiles::Found* found = files.FoundInput(i);
      ASSERT_EQ(found != nullptr, regular) << i << " " << paths[i];
      if (!regular) continue;
      ASSERT_EQ(found->ino, st.st_ino) << i << " " << paths[i];
      // The file counts as read by the first path that leads to it.
      const size_t first = static_cast<size_t>(std::find_if(paths.begin(), paths.end(),
                                                            [&](const std::string& p) {
                                                              struct stat other;
                                                              return stat(p.c_str(), &other) == 0 &&
                                                                     other.st_ino == st.st_ino;
                                                            }) -
                                               paths.begin());
      ASSERT_EQ(files.GuardedFile(st), std::optional<size_t>(first)) << i << " " << paths[i];
    }
  }
}

}  // namespace
}  // namespace wordgrist
