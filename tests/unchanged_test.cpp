// Outputs that would replace a file by the same bytes: the file is left alone (same
// inode, same times, no backup), its directory is not even written (no temporary is made
// there), and every output that differs is still written whole, wherever the first
// difference falls.
#include <grp.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "tests/program_for_nobody.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

struct FileTimes {
  ino_t inode = 0;
  timespec modified{}, changed{};
};

FileTimes TimesOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << path << " is missing";
  return {st.st_ino, st.st_mtim, st.st_ctim};
}

bool SameTimes(const FileTimes& a, const FileTimes& b) {
  auto same = [](const timespec& x, const timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.inode == b.inode && same(a.modified, b.modified) && same(a.changed, b.changed);
}

// Sets a file's times back a year, so that a rewrite could not keep them by chance.
void Age(const std::string& path) {
  const timeval old[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), old), 0);
}

// colour -> color changes bytes; same -> same matches and changes nothing.
void WriteDictionary(const TempDir& dir) {
  dir.Write("d.tsv", "colour\tcolor\nsame\tsame\n");
}

struct Case {
  const char* name;
  std::vector<std::string> options;  // before the input, which is "in"
  std::string target;                // the file that would be replaced: "in" or "out"
  std::string input;
  std::string existing;  // the target's content before the run (for "out")
  std::string expected;  // the target's content after the run
  bool keptAlone;
  std::string backup;  // a backup the run must have made ("" for none)
};

std::string Big(const std::string& tail) {
  // Several output buffers and several chunks of equal bytes before the difference.
  return Repeat("a same line of text\n", 400000) + tail;
}

TEST(Unchanged, FilesThatWouldNotChangeAreLeftAlone) {
  const std::vector<Case> cases = {
      {"in place, nothing matches", {"--in-place"}, "in", "plain\n", "", "plain\n", true, ""},
      {"in place, a key mapped to itself",
       {"--in-place"},
       "in",
       "the same\n",
       "",
       "the same\n",
       true,
       ""},
      {"in place, empty", {"--in-place"}, "in", "", "", "", true, ""},
      {"in place with a backup suffix",
       {"--in-place=.bak"},
       "in",
       "same\n",
       "",
       "same\n",
       true,
       ""},
      {"in place, a change",
       {"--in-place=.bak"},
       "in",
       "colour\n",
       "",
       "color\n",
       false,
       "colour\n"},
      {"in place, a large file",
       {"--in-place", "-j", "4"},
       "in",
       Big("same\n"),
       "",
       Big("same\n"),
       true,
       ""},
      {"in place, a change after a long equal start",
       {"--in-place", "-j", "4"},
       "in",
       Big("colour\n"),
       "",
       Big("color\n"),
       false,
       ""},
      {"an existing output of the same bytes",
       {"-o", "out"},
       "out",
       "colour same\n",
       "color same\n",
       "color same\n",
       true,
       ""},
      {"an existing output that differs",
       {"-o", "out"},
       "out",
       "colour\n",
       "colour\n",
       "color\n",
       false,
       ""},
      {"an existing output longer than the conversion",
       {"-o", "out"},
       "out",
       "colour\n",
       "color\nand more\n",
       "color\n",
       false,
       ""},
      {"an existing output shorter than the conversion",
       {"-o", "out"},
       "out",
       "colour\nx\n",
       "color\n",
       "color\nx\n",
       false,
       ""},
      {"an existing large output that differs at its end",
       {"-o", "out", "-j", "4"},
       "out",
       Big("colour"),
       Big("colour"),
       Big("color"),
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteDictionary(dir);
    dir.Write("in", c.input);
    if (c.target == "out") dir.Write("out", c.existing);
    Age(dir / c.target);
    const FileTimes before = TimesOf(dir / c.target);
    std::vector<std::string> args = {"--pairs", "d.tsv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in");

    ProgramRun run = RunWordgristIn(dir.path(), args);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string after = dir.Read(c.target);
    EXPECT_TRUE(after == c.expected) << after.size() << " bytes, not " << c.expected.size();
    EXPECT_EQ(SameTimes(before, TimesOf(dir / c.target)), c.keptAlone);
    EXPECT_EQ(dir.Exists("in.bak"), !c.backup.empty());
    if (!c.backup.empty()) {
      EXPECT_EQ(dir.Read("in.bak"), c.backup);
    }
    // No temporary is left behind, whichever way it went.
    EXPECT_EQ(dir.List().size(), c.target == "out" ? 3u : 2u + !c.backup.empty());
  }
}

// The names whose temporaries (.NAME.wordgrist-XXXXXX) were made in a folder while it was
// watched: what inotify saw created there.
class TemporariesMade {
 public:
  explicit TemporariesMade(const std::string& folder)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) {
      ADD_FAILURE() << "cannot watch " << folder;
    }
  }
  ~TemporariesMade() {
    if (fd_ >= 0) close(fd_);
  }
  TemporariesMade(const TemporariesMade&) = delete;
  TemporariesMade& operator=(const TemporariesMade&) = delete;

  std::set<std::string> Names() const {
    std::set<std::string> names;
    alignas(inotify_event) char events[1 << 16];
    for (ssize_t n; (n = read(fd_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u) << "events were lost";
        const std::string name = event->len > 0 ? event->name : "";
        const size_t tag = name.rfind(".wordgrist-");
        EXPECT_TRUE(name.size() > 1 && name[0] == '.' && tag != std::string::npos)
            << "made something else: " << name;
        if (tag != std::string::npos) names.insert(name.substr(1, tag - 1));
      }
    }
    return names;
  }

 private:
  int fd_;
};

// Many files of a tree converted in place, or into outputs that exist, most of them the
// same after the conversion: only those that change get a temporary, one at a time or
// many at once, small or converted in chunks on threads.
TEST(Unchanged, OnlyOutputsThatDifferMakeATemporary) {
  struct Files {
    const char* name;
    std::string input;
    std::string existing;  // the output's content before the run ("" : in place)
    bool changes;
  };
  const std::vector<Files> small = {
      {"plain", "plain\n", "", false},   {"changes", "colour\n", "", true},
      {"empty", "", "", false},          {"to-itself", "same same\n", "", false},
      {"grows", "colour x\n", "", true}, {"last-byte", "a colour", "", true},
  };
  const std::vector<Files> large = {
      {"big-same", Big("same\n"), "", false},
      {"big-change", Big("colour\n"), "", true},
  };
  const std::vector<Files> outputs = {
      {"same", "colour same\n", "color same\n", false},
      {"differs", "colour\n", "colour\n", true},
      {"longer", "colour\n", "color\nmore\n", true},
      {"shorter", "colour\nx\n", "color\n", true},
  };
  struct TreeCase {
    const char* name;
    std::vector<std::string> options;  // before the folder "t" of inputs
    const std::vector<Files>& files;
    std::string backup = "";  // the suffix of the backups made (through a temporary too)
  };
  const std::vector<TreeCase> cases = {
      {"one at a time", {"-j", "1", "--in-place", "-r"}, small},
      {"many at once", {"-j", "4", "--in-place", "-r"}, small},
      {"with a backup suffix", {"-j", "4", "--in-place=.bak", "-r"}, small, ".bak"},
      {"on threads, in chunks", {"-j", "4", "--in-place", "-r"}, large},
      {"into existing outputs", {"-j", "4", "-r", "--keep-paths", "-o", "out/*"}, outputs},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteDictionary(dir);
    const bool inPlace = c.files.front().existing.empty();
    std::set<std::string> changed;
    for (const Files& f : c.files) {
      dir.Write(std::string("t/") + f.name, f.input);
      if (!inPlace) dir.Write(std::string("out/t/") + f.name, f.existing);
      if (f.changes) changed.insert({f.name, f.name + c.backup});
    }
    TemporariesMade made(dir / (inPlace ? "t" : "out/t"));
    std::vector<std::string> args = {"--pairs", "d.tsv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("t");

    ProgramRun run = RunWordgristIn(dir.path(), args);

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(made.Names(), changed);
  }
}

// A folder the program may not write takes no temporary: a file there that would not
// change converts as any other, one that would fails as it always did, in the order of
// the inputs, one at a time or many at once. Run as nobody, which needs root.
TEST(Unchanged, InAFolderThatCannotBeWrittenOnlyChangesFail) {
  ProgramForNobody asNobody;
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    SKIP_UNLESS_NOBODY_RUNS(asNobody.WhyNot(dir.path()));
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    ASSERT_TRUE(nobody != nullptr && nogroup != nullptr);
    WriteDictionary(dir);
    std::vector<std::string> args = {"--pairs", "d.tsv", "-j", threads, "--in-place"};
    std::vector<std::string> expected;
    std::vector<std::string> contents;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "ro/f" + std::to_string(i);
      contents.push_back(i % 3 == 1 ? "colour\n" : "color\n");
      const std::string path = dir.Write(name, contents.back());
      // nobody may write the file, not the folder it is in.
      ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
      args.push_back(name);
      if (i % 3 == 1) {
        expected.push_back("wordgrist: " + name +
                           ": no temporary file can be made beside it: Permission denied");
      }
    }
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0755), 0);

    ProgramRun run = RunProgramIn(dir.path(), asNobody.Argv(args));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.ErrLines(), expected);
    for (size_t i = 0; i < contents.size(); ++i) {
      EXPECT_EQ(dir.Read("ro/f" + std::to_string(i)), contents[i]);
    }
    EXPECT_EQ(dir.List("ro").size(), 6u);
  }
}

// An output left alone is still the output of its input: a later input of the same
// output name is refused as it would be after a rewrite.
TEST(Unchanged, AnOutputLeftAloneIsStillClaimed) {
  TempDir dir;
  WriteDictionary(dir);
  dir.Write("a", "colour\n");
  dir.Write("sub/a", "something else\n");
  dir.Write("out/a", "color\n");

  ProgramRun run = RunWordgristIn(dir.path(), {"--pairs", "d.tsv", "-o", "out/*", "a", "sub/a"});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "wordgrist: sub/a: its output out/a is already the output of a; not converted\n");
  EXPECT_EQ(dir.Read("out/a"), "color\n");
}

// --stats says which inputs were left alone, and how many in all.
TEST(Unchanged, StatsMarkTheInputsLeftAlone) {
  TempDir dir;
  WriteDictionary(dir);
  dir.Write("a", "same\n");
  dir.Write("b", "colour\n");

  ProgramRun run =
      RunWordgristIn(dir.path(), {"--stats", "--pairs", "d.tsv", "--in-place", "a", "b"});

  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = run.ErrLines();
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0], "wordgrist: a: 5 bytes read, 5 bytes written, 1 replacement, unchanged");
  EXPECT_EQ(lines[1], "wordgrist: b: 7 bytes read, 6 bytes written, 1 replacement");
  EXPECT_NE(lines[2].find("2 inputs (1 unchanged), "), std::string::npos) << lines[2];
}

}  // namespace
}  // namespace wordgrist
