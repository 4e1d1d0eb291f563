// What reaches the disk before an output takes its name: through a shim preloaded into
// the program (flush_shim.cpp) that notes each fsync and rename, and that can make fsync
// fail as a failing disk does. A new output and a replaced one alike are flushed under
// their temporary name, renamed, and their directory flushed after; a flush that fails
// leaves the name as it was and no temporary behind. A large output has the disk start on
// its pages while it grows, and a helper flush them, all before the flush for the rename;
// a helper's flush that fails fails the output.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/case_name.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs wordgrist in dir with the shim in front of it; what it noted is in dir/shim.log.
// failing names the shim's variable that makes a flush fail, or is null.
ProgramRun RunWithShim(const TempDir& dir, const std::vector<std::string>& args,
                       const char* failing = nullptr) {
  std::vector<std::string> argv = {"env", "LD_PRELOAD=" WORDGRIST_FLUSH_SHIM,
                                   // A sanitized build would refuse a library ahead of its
                                   // runtime.
                                   "ASAN_OPTIONS=verify_asan_link_order=0",
                                   "WORDGRIST_SHIM_LOG=" + (dir / "shim.log")};
  if (failing != nullptr) argv.push_back(std::string(failing) + "=1");
  argv.push_back(WORDGRIST_EXE);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgramIn(dir.path(), argv);
}

// The calls the shim noted, with the directory written as DIR and a temporary's random
// letters as XXXXXX; false when wordgrist did not load the shim.
bool ShimLog(const TempDir& dir, std::vector<std::string>& lines) {
  lines.clear();
  std::istringstream in(dir.Read("shim.log"));
  const std::string loaded = "loaded " + std::filesystem::canonical(WORDGRIST_BINARY).string();
  bool wordgristLoaded = false;
  const std::regex random(R"(\.wordgrist-[A-Za-z0-9]{6}\b)");
  for (std::string line; std::getline(in, line);) {
    // env, which starts the program, loads it too.
    if (line.rfind("loaded ", 0) == 0) {
      wordgristLoaded = wordgristLoaded || line == loaded;
      continue;
    }
    for (size_t at; (at = line.find(dir.path())) != std::string::npos;) {
      line.replace(at, dir.path().size(), "DIR");
    }
    lines.push_back(std::regex_replace(line, random, ".wordgrist-XXXXXX"));
  }
  return wordgristLoaded;
}

constexpr char kNotLoaded[] =
    WORDGRIST_BINARY " did not load " WORDGRIST_FLUSH_SHIM " (a statically linked build?)";

struct FlushCase {
  const char* name;
  std::vector<std::string> args;   // after the dictionary
  std::vector<std::string> files;  // that exist before the run, each holding "colour\n"
  std::string output;              // the name the output takes
  std::vector<std::string> log;    // what the shim notes when fsync works
  std::string failure;             // the message when fsync fails
};

const FlushCase kFlushCases[] = {
    {"NewOutput",
     {"-o", "out", "in"},
     {"in"},
     "out",
     {"fsync DIR/.out.wordgrist-XXXXXX", "rename .out.wordgrist-XXXXXX out", "fsync DIR"},
     "wordgrist: out: Input/output error"},
    {"NewOutputInAFolder",
     {"-o", "sub/out", "in"},
     {"in", "sub/other"},
     "sub/out",
     {"fsync DIR/sub/.out.wordgrist-XXXXXX", "rename .out.wordgrist-XXXXXX out", "fsync DIR/sub"},
     "wordgrist: sub/out: Input/output error"},
    {"ReplacedOutput",
     {"-o", "out", "in"},
     {"in", "out"},
     "out",
     {"fsync DIR/.out.wordgrist-XXXXXX", "rename .out.wordgrist-XXXXXX out", "fsync DIR"},
     "wordgrist: out: Input/output error"},
    {"InPlaceWithABackup",
     {"--in-place=.bak", "in"},
     {"in"},
     "in",
     {"fsync DIR/.in.wordgrist-XXXXXX", "rename .in.bak.wordgrist-XXXXXX in.bak",
      "rename .in.wordgrist-XXXXXX in", "fsync DIR"},
     "wordgrist: in: Input/output error"},
};

void PrintTo(const FlushCase& c, std::ostream* os) {
  *os << c.name;
}

class DiskFlush : public testing::TestWithParam<FlushCase> {
 protected:
  void SetUp() override {
    WriteSpellingDictionary(dir_);
    for (const std::string& file : GetParam().files) dir_.Write(file, "colour\n");
  }
  std::vector<std::string> Args() const {
    std::vector<std::string> args = {"-I", "keys", "-O", "repl"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    return args;
  }
  TempDir dir_;
};

// The output's data are on the disk before it takes its name, and the name after.
TEST_P(DiskFlush, TheOutputIsFlushedUnderItsTemporaryNameAndItsFolderAfterTheRename) {
  const FlushCase& c = GetParam();
  const ProgramRun run = RunWithShim(dir_, Args());
  std::vector<std::string> log;
  if (!ShimLog(dir_, log)) GTEST_SKIP() << kNotLoaded;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir_.Read(c.output), "color\n");
  EXPECT_EQ(log, c.log);
}

// A flush that fails is a failed output: the name holds what it held (or nothing), and
// no temporary is left.
TEST_P(DiskFlush, AFailedFlushLeavesTheNameAsItWasAndNoTemporary) {
  const FlushCase& c = GetParam();
  const bool existed = dir_.Exists(c.output);
  const ino_t inode = Inode(dir_ / c.output);
  const std::set<std::string> before = dir_.AllPaths();
  const ProgramRun run = RunWithShim(dir_, Args(), "WORDGRIST_SHIM_FAIL");
  std::vector<std::string> log;
  if (!ShimLog(dir_, log)) GTEST_SKIP() << kNotLoaded;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.ErrLines(), std::vector<std::string>{c.failure});
  if (existed) {
    EXPECT_EQ(dir_.Read(c.output), "colour\n");
    EXPECT_EQ(Inode(dir_ / c.output), inode);
  }
  std::set<std::string> after = dir_.AllPaths();
  after.erase("shim.log");
  EXPECT_EQ(after, before);
  // The run went as far as the flush: the failure is the disk's, not an earlier one.
  EXPECT_EQ(log, std::vector<std::string>{c.log.front()});
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFlush, testing::ValuesIn(kFlushCases), CaseName());

// One small file is converted and flushed on the calling thread: no thread would pay for
// its start. Several are converted side by side, on threads.
TEST(SmallFiles, OneStartsNoThreadAndSeveralDo) {
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    bool threads;
  };
  const Case cases[] = {
      {"one file", {"a"}, false},
      {"three files", {"a", "b", "c"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.MakeDir("out");
    std::vector<std::string> args = {"-I", "keys", "-O", "repl", "-o", "out/*"};
    for (const std::string& input : c.inputs) {
      dir.Write(input, "colour\n");
      args.push_back(input);
    }
    const ProgramRun run = RunWithShim(dir, args);
    std::vector<std::string> log;
    if (!ShimLog(dir, log)) GTEST_SKIP() << kNotLoaded;
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& input : c.inputs) EXPECT_EQ(dir.Read("out/" + input), "color\n");
    const bool started = std::find(log.begin(), log.end(), "thread started") != log.end();
    EXPECT_EQ(started, c.threads) << testing::PrintToString(log);
  }
}

// A large output's pages are sent to the disk in steps as it grows, one after the other
// from its start, and flushed by a helper meanwhile, so that the flush before the rename
// has only the last ones left to wait for; the flush and the rename come after them all,
// as for any output.
TEST(Writeback, ALargeOutputIsSentToTheDiskAsItGrowsAndFlushedBeforeTheRename) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  const std::string text = Repeat("the colour of the centre\n", 1200000);  // 30 MB
  const std::string converted = Repeat("the color of the center\n", 1200000);
  dir.Write("in", text);
  const ProgramRun run = RunWithShim(dir, {"-I", "keys", "-O", "repl", "-o", "out", "in"});
  std::vector<std::string> log;
  if (!ShimLog(dir, log)) GTEST_SKIP() << kNotLoaded;
  // Whether it went on threads is not what this is about.
  log.erase(std::remove(log.begin(), log.end(), "thread started"), log.end());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(dir.Read("out") == converted);
  const std::regex writeback(R"(writeback DIR/\.out\.wordgrist-XXXXXX (\d+) (\d+))");
  const std::string flushAhead = "datasync DIR/.out.wordgrist-XXXXXX";
  uint64_t sent = 0;
  size_t steps = 0;
  size_t flushesAhead = 0;
  size_t at = 0;
  for (; at < log.size(); ++at) {
    // The helper's flushes fall between the steps wherever they happen to.
    if (log[at] == flushAhead) {
      ++flushesAhead;
      continue;
    }
    std::smatch m;
    if (!std::regex_match(log[at], m, writeback)) break;
    EXPECT_EQ(std::stoull(m[1]), sent) << log[at];
    sent += std::stoull(m[2]);
    ++steps;
  }
  // Steps of a few MiB: the whole output but its last step went to the disk early.
  EXPECT_GE(steps, 2u);
  EXPECT_LE(sent, converted.size());
  EXPECT_GE(sent + (uint64_t{16} << 20), converted.size());
  EXPECT_GE(flushesAhead, 1u) << testing::PrintToString(log);
  const std::vector<std::string> rest(log.begin() + static_cast<std::ptrdiff_t>(at), log.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"fsync DIR/.out.wordgrist-XXXXXX",
                                            "rename .out.wordgrist-XXXXXX out", "fsync DIR"}));
}

// Where no thread can be started (a limit on processes), a large output is written and
// flushed without the helper: the flush before the rename waits for all of it, and the
// output takes its name as any other, whether it is new or replaces its input.
TEST(Writeback, AHelperThatCannotStartLeavesAllTheFlushToTheLastOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the dictionary
    std::string output;
    std::vector<std::string> last;  // what the shim notes after the steps
  };
  const Case cases[] = {
      {"new output",
       {"-o", "out", "in"},
       "out",
       {"fsync DIR/.out.wordgrist-XXXXXX", "rename .out.wordgrist-XXXXXX out", "fsync DIR"}},
      {"in place with a backup",
       {"--in-place=.bak", "in"},
       "in",
       {"fsync DIR/.in.wordgrist-XXXXXX", "rename .in.bak.wordgrist-XXXXXX in.bak",
        "rename .in.wordgrist-XXXXXX in", "fsync DIR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSpellingDictionary(dir);
    const std::string text = Repeat("the colour of the centre\n", 200000);  // 5 MB: a few steps
    dir.Write("in", text);
    // One conversion thread: the helper is the only thread the run would start.
    std::vector<std::string> args = {"-j", "1", "-I", "keys", "-O", "repl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = RunWithShim(dir, args, "WORDGRIST_SHIM_FAIL_THREADS");
    std::vector<std::string> log;
    if (!ShimLog(dir, log)) GTEST_SKIP() << kNotLoaded;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.Read(c.output) == Repeat("the color of the center\n", 200000));
    if (c.output == "in") {
      EXPECT_TRUE(dir.Read("in.bak") == text);
    }
    ASSERT_NE(std::find(log.begin(), log.end(), "thread refused"), log.end())
        << testing::PrintToString(log);
    log.erase(std::remove(log.begin(), log.end(), "thread refused"), log.end());
    // Steps, then the flush before the rename: no flush ahead anywhere.
    const std::regex writeback("writeback DIR/\\." + c.output + R"(\.wordgrist-XXXXXX \d+ \d+)");
    size_t at = 0;
    while (at < log.size() && std::regex_match(log[at], writeback)) ++at;
    EXPECT_GE(at, 2u) << testing::PrintToString(log);
    const std::vector<std::string> rest(log.begin() + static_cast<std::ptrdiff_t>(at), log.end());
    EXPECT_EQ(rest, c.last);
  }
}

// A write error is told to the first flush that meets it, and a later flush of the same
// file succeeds: when that first flush was one made ahead, the output still fails as a
// failed flush before the rename fails it, whether it is new or replaces a file.
TEST(Writeback, AFlushAheadThatFailedFailsTheOutputThoughTheLastFlushWorks) {
  struct Case {
    const char* name;
    bool earlierOutput;
  };
  const Case cases[] = {{"new output", false}, {"over an earlier output", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.Write("in", Repeat("the colour of the centre\n", 200000));  // 5 MB: a few steps
    if (c.earlierOutput) dir.Write("out", "colour\n");
    const ino_t inode = Inode(dir / "out");
    const std::set<std::string> before = dir.AllPaths();
    const ProgramRun run = RunWithShim(dir, {"-I", "keys", "-O", "repl", "-o", "out", "in"},
                                       "WORDGRIST_SHIM_FAIL_DATASYNC");
    std::vector<std::string> log;
    if (!ShimLog(dir, log)) GTEST_SKIP() << kNotLoaded;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.ErrLines(), std::vector<std::string>{"wordgrist: out: Input/output error"});
    if (c.earlierOutput) {
      EXPECT_EQ(dir.Read("out"), "colour\n");
      EXPECT_EQ(Inode(dir / "out"), inode);
    }
    std::set<std::string> after = dir.AllPaths();
    after.erase("shim.log");
    EXPECT_EQ(after, before);
    EXPECT_NE(std::find(log.begin(), log.end(), "datasync DIR/.out.wordgrist-XXXXXX"), log.end())
        << testing::PrintToString(log);
    EXPECT_EQ(std::find(log.begin(), log.end(), "rename .out.wordgrist-XXXXXX out"), log.end());
  }
}

}  // namespace
}  // namespace wordgrist
