// Where an output may be written, and what a replaced file keeps: another user's links,
// FIFOs and files in a sticky world-writable directory, files the program may not write
// or whose owner it cannot keep, set-user-ID and set-group-ID bits, and POSIX ACLs; the
// same for an input converted in place, and its backup.
//
// Another user's files are made by nobody, through setpriv (util-linux), and the program
// is run as nobody the same way (ProgramForNobody); that needs root, which CI has.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/case_name.h"
#include "tests/program_for_nobody.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

const std::string kIn = "colour\n", kConverted = "color\n";
const std::string kRootsFile = "root's file\n";

struct stat StatOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return st;
}

// Every regular file below the directory with its content.
std::map<std::string, std::string> Contents(const TempDir& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& path : dir.AllPaths()) {
    if (S_ISREG(StatOf(dir / path).st_mode)) contents[path] = dir.Read(path);
  }
  return contents;
}

// A scratch directory that nobody can enter, with the dictionary and an input, and the
// means to act as nobody.
class AnotherUser : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    WriteSpellingDictionary(dir_);
    dir_.Write("in.txt", kIn);
    SKIP_UNLESS_NOBODY_RUNS(nobody_.WhyNot(dir_.path()));
    uid_ = getpwnam("nobody")->pw_uid;
    gid_ = getgrnam("nogroup")->gr_gid;
  }

  static std::vector<std::string> With(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // Runs shell commands in the scratch directory, as nobody or as this process's user.
  void Shell(const std::string& commands, bool asNobody) {
    const std::vector<std::string> sh = {"sh", "-ec", commands};
    ProgramRun run = RunProgramIn(dir_.path(), asNobody ? With(kAsNobody, sh) : sh);
    ASSERT_EQ(run.status, 0) << commands << ": " << run.err;
  }

  // Runs the program with args, as nobody or as this process's user.
  ProgramRun Run(const std::vector<std::string>& args, bool asNobody) {
    return RunProgramIn(dir_.path(), asNobody ? nobody_.Argv(args) : With({WORDGRIST_EXE}, args));
  }

  ProgramRun Convert(const std::string& output, bool asNobody) {
    return Run({"-I", "keys", "-O", "repl", "-o", output, "in.txt"}, asNobody);
  }

  ProgramForNobody nobody_;
  TempDir dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Run as root. In a sticky world-writable directory what another user made is neither
// followed nor written, unless that user owns the directory; elsewhere, and for one's
// own, links are followed as always.
struct StickyCase {
  const char* name;
  const char* make;  // shell commands that make what the output path finds
  bool byNobody;     // run as nobody (else as root)
  std::string output;
  std::string err;        // the one line on standard error; "" when converted
  std::string converted;  // the file that then holds the conversion
};

void PrintTo(const StickyCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kNotFollowed =
    " is another user's, in a sticky world-writable directory; not followed";

const StickyCase kStickyCases[] = {
    {"another user's link to an existing file", "ln -s ../target sticky/out", true, "sticky/out",
     "wordgrist: sticky/out: the symbolic link sticky/out" + kNotFollowed, ""},
    {"another user's dangling link", "ln -s ../created sticky/out", true, "sticky/out",
     "wordgrist: sticky/out: the symbolic link sticky/out" + kNotFollowed, ""},
    {"another user's link on the way to the output", "ln -s .. sticky/up", true, "sticky/up/target",
     "wordgrist: sticky/up/target: the symbolic link sticky/up" + kNotFollowed, ""},
    {"another user's FIFO", "mkfifo sticky/out", true, "sticky/out",
     "wordgrist: sticky/out: is another user's FIFO in a sticky world-writable directory; not "
     "written",
     ""},
    {"another user's file", "echo theirs > sticky/out", true, "sticky/out",
     "wordgrist: sticky/out: is another user's file in a sticky world-writable directory; not "
     "replaced",
     ""},
    {"another user's link in their own sticky directory", "ln -s ../target theirs/out", true,
     "theirs/out", "", "target"},
    {"another user's file in their own sticky directory", "echo theirs > theirs/out", true,
     "theirs/out", "", "theirs/out"},
    {"one's own link in the sticky directory", "ln -s ../target sticky/out", false, "sticky/out",
     "", "target"},
    {"another user's link where the directory is not sticky", "ln -s ../target open/out", true,
     "open/out", "", "target"},
};

class StickyDirectory : public AnotherUser, public testing::WithParamInterface<StickyCase> {};

TEST_P(StickyDirectory, OnlyWhatTheSystemWouldFollowIsFollowed) {
  const StickyCase& c = GetParam();
  dir_.Write("target", kRootsFile);
  for (const char* sub : {"sticky", "open", "theirs"}) dir_.MakeDir(sub);
  ASSERT_EQ(chmod((dir_ / "sticky").c_str(), 01777), 0);
  ASSERT_EQ(chmod((dir_ / "open").c_str(), 0777), 0);
  ASSERT_EQ(chown((dir_ / "theirs").c_str(), uid_, gid_), 0);
  ASSERT_EQ(chmod((dir_ / "theirs").c_str(), 01777), 0);
  Shell(c.make, c.byNobody);
  if (HasFatalFailure()) return;
  // A reader, so that a FIFO wrongly written takes the data instead of blocking the run.
  int reader = -1;
  if (dir_.Exists("sticky/out") && S_ISFIFO(StatOf(dir_ / "sticky/out").st_mode)) {
    reader = open((dir_ / "sticky/out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
  }
  const std::set<std::string> paths = dir_.AllPaths();
  std::map<std::string, std::string> expected = Contents(dir_);
  if (!c.converted.empty()) expected[c.converted] = kConverted;

  ProgramRun run = Convert(c.output, /*asNobody=*/false);

  EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.ErrLines(),
            c.err.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.err});
  EXPECT_EQ(Contents(dir_), expected);
  EXPECT_EQ(dir_.AllPaths(), paths);  // nothing created, no link's target either
  if (reader >= 0) {
    char got[64];
    EXPECT_LE(read(reader, got, sizeof got), 0) << "the FIFO was written";
    close(reader);
  }
  if (c.converted == "theirs/out") {
    EXPECT_EQ(StatOf(dir_ / c.converted).st_uid, uid_) << "the replacement kept its owner";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StickyDirectory, testing::ValuesIn(kStickyCases), CaseName());

// Run as nobody over files of root's in a directory anyone may write: a file nobody may
// not write is refused, as `>>` would be; one it may write is replaced, with a warning
// for the owner or group it could not keep.
struct ReplacedCase {
  const char* name;
  mode_t mode;
  bool groupNogroup;  // the file's group is nogroup, nobody's own (else root)
  std::string err;    // after "wordgrist: open/out: "
  bool replaced;
};

void PrintTo(const ReplacedCase& c, std::ostream* os) {
  *os << c.name;
}

const ReplacedCase kReplacedCases[] = {
    {"read-only", 0444, false, "Permission denied", false},
    {"writable by its group only, not nobody's", 0664, false, "Permission denied", false},
    {"writable by all, group kept", 0666, true,
     "warning: its owner could not be kept: it now belongs to NOBODY:NOGROUP, not 0:NOGROUP", true},
    {"writable by all, group lost", 0666, false,
     "warning: its owner and group could not be kept: it now belongs to NOBODY:NOGROUP, not 0:0",
     true},
};

class AsNobody : public AnotherUser, public testing::WithParamInterface<ReplacedCase> {};

TEST_P(AsNobody, ReplacesOnlyWhatItMayWriteAndSaysWhatItCouldNotKeep) {
  const ReplacedCase& c = GetParam();
  dir_.MakeDir("open");
  ASSERT_EQ(chmod((dir_ / "open").c_str(), 0777), 0);
  const std::string out = dir_.Write("open/out", kRootsFile);
  ASSERT_EQ(chown(out.c_str(), 0, c.groupNogroup ? gid_ : 0), 0);
  ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
  std::string err = "wordgrist: open/out: " + c.err;
  for (auto [name, id] : {std::pair{"NOBODY", uid_}, std::pair{"NOGROUP", gid_}}) {
    for (size_t at; (at = err.find(name)) != std::string::npos;) {
      err.replace(at, std::strlen(name), std::to_string(id));
    }
  }

  ProgramRun run = Convert("open/out", /*asNobody=*/true);

  EXPECT_EQ(run.status, c.replaced ? 0 : 1);
  EXPECT_EQ(run.ErrLines(), std::vector<std::string>{err});
  EXPECT_EQ(dir_.Read("open/out"), c.replaced ? kConverted : kRootsFile);
  const struct stat st = StatOf(out);
  EXPECT_EQ(st.st_uid, c.replaced ? uid_ : 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode);
  EXPECT_EQ(dir_.List("open"), std::vector<std::string>{"out"});
}

INSTANTIATE_TEST_SUITE_P(Cases, AsNobody, testing::ValuesIn(kReplacedCases), CaseName());

// --in-place, as nobody or as root over nobody's files: an input is replaced only where
// an output could be, so not in a directory nobody may write, not when it is read-only,
// not when it is another user's in a sticky directory.
struct InPlaceCase {
  const char* name;
  const char* make;  // shell commands run as root that make dir/in.txt ("colour\n")
  bool byNobody;
  const char* option;
  std::string err;  // the one line on standard error; "" when converted
};

void PrintTo(const InPlaceCase& c, std::ostream* os) {
  *os << c.name;
}

const InPlaceCase kInPlaceCases[] = {
    {"a directory nobody may not write",
     "mkdir dir && echo colour > dir/in.txt && chown -R nobody:nogroup dir && chmod 555 dir", true,
     "--in-place=.orig",
     "wordgrist: dir/in.txt: no temporary file can be made beside it: Permission denied"},
    {"a read-only input", "mkdir -m 777 dir && echo colour > dir/in.txt && chmod 444 dir/in.txt",
     true, "--in-place", "wordgrist: dir/in.txt: Permission denied"},
    {"nobody's own input",
     "mkdir -m 777 dir && echo colour > dir/in.txt && chown nobody:nogroup dir/in.txt && chmod "
     "640 dir/in.txt",
     true, "--in-place", ""},
    {"another user's input in a sticky directory",
     "mkdir -m 1777 dir && echo colour > dir/in.txt && chown nobody dir/in.txt", false,
     "--in-place",
     "wordgrist: dir/in.txt: is another user's file in a sticky world-writable directory; not "
     "replaced"},
    {"a backup over another user's file in a sticky directory",
     "mkdir -m 1777 dir && echo colour > dir/in.txt && echo theirs > dir/in.txt.orig && chown "
     "nobody dir/in.txt.orig",
     false, "--in-place=.orig",
     "wordgrist: dir/in.txt.orig: is another user's file in a sticky world-writable directory; "
     "not replaced"},
};

class InPlaceAsNobody : public AnotherUser, public testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceAsNobody, ReplacesAnInputOnlyWhereAnOutputCouldBe) {
  const InPlaceCase& c = GetParam();
  Shell(c.make, /*asNobody=*/false);
  if (HasFatalFailure()) return;
  const std::set<std::string> paths = dir_.AllPaths();
  std::map<std::string, std::string> expected = Contents(dir_);
  if (c.err.empty()) expected["dir/in.txt"] = kConverted;
  const mode_t mode = StatOf(dir_ / "dir/in.txt").st_mode;

  ProgramRun run = Run({"-I", "keys", "-O", "repl", c.option, "dir/in.txt"}, c.byNobody);

  EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.ErrLines(),
            c.err.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.err});
  EXPECT_EQ(Contents(dir_), expected);
  EXPECT_EQ(dir_.AllPaths(), paths);  // no temporary left, no backup made when refused
  EXPECT_EQ(StatOf(dir_ / "dir/in.txt").st_mode, mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, InPlaceAsNobody, testing::ValuesIn(kInPlaceCases), CaseName());

// The converted input keeps its mode and owner; the backup is the original file itself,
// with its inode, mode and times, and NAME stands throughout.
TEST(InPlace, KeepsTheModeAndTheBackupIsTheOriginalItself) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  const std::string in = dir.Write("in.txt", kIn);
  ASSERT_EQ(chmod(in.c_str(), 0604), 0);
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), past, 0), 0);
  const struct stat before = StatOf(in);

  ProgramRun run =
      RunWordgristIn(dir.path(), {"-I", "keys", "-O", "repl", "--in-place=.orig", "in.txt"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.Read("in.txt"), kConverted);
  EXPECT_EQ(dir.Read("in.txt.orig"), kIn);
  const struct stat now = StatOf(in), backup = StatOf(dir / "in.txt.orig");
  EXPECT_EQ(now.st_mode & 07777, 0604u);
  EXPECT_NE(now.st_ino, before.st_ino);
  EXPECT_EQ(backup.st_ino, before.st_ino);
  EXPECT_EQ(backup.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(backup.st_nlink, 1u);
  EXPECT_EQ(dir.AllPaths(), (std::set<std::string>{"keys", "repl", "in.txt", "in.txt.orig"}));
}

// A backup that cannot be made is named by the folders the input's path goes through, as
// the path spells them, and through a link on the way as the link leads; nothing changes.
TEST(InPlace, AFailedBackupIsNamedByThePathsFolders) {
  struct Case {
    std::string input;   // relative to the scratch directory; "@" stands for its path
    std::string backup;  // as the message names it
  };
  const Case cases[] = {
      {"a/b/in.txt", "a/b/in.txt.bak"},           {"./a//b/in.txt", "./a/b/in.txt.bak"},
      {"a/../a/b/in.txt", "a/../a/b/in.txt.bak"}, {"@/a/b/in.txt", "@/a/b/in.txt.bak"},
      {"link/in.txt", "a/b/in.txt.bak"},          {"a/up/a/b/in.txt", "a/../a/b/in.txt.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.Write("a/b/in.txt", kIn);
    dir.MakeDir("a/b/in.txt.bak");
    ASSERT_EQ(symlink("a/b", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir / "a/up").c_str()), 0);
    auto spelt = [&dir](std::string path) {
      return path[0] == '@' ? dir.path() + path.substr(1) : path;
    };
    const std::string input = spelt(c.input);

    ProgramRun run =
        RunWordgristIn(dir.path(), {"-I", "keys", "-O", "repl", "--in-place=.bak", input});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.ErrLines(), std::vector<std::string>{"wordgrist: " + spelt(c.backup) +
                                                       ": the original cannot be kept here: Is a "
                                                       "directory; " +
                                                       input + " not converted"});
    EXPECT_EQ(dir.Read("a/b/in.txt"), kIn);
  }
}

// Set-user-ID and set-group-ID bits never pass to new content; the rest of the mode does.
TEST(SetIdBits, AreClearedOnReplacementAndSaidSo) {
  struct Case {
    mode_t mode;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {04755, "wordgrist: out: warning: its set-user-ID bit was cleared"},
      {02755, "wordgrist: out: warning: its set-group-ID bit was cleared"},
      {06755, "wordgrist: out: warning: its set-user-ID and set-group-ID bits were cleared"},
      {01755, ""},
      {0755, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode));
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.Write("in.txt", kIn);
    const std::string out = dir.Write("out", "old\n");
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);

    ProgramRun run =
        RunWordgristIn(dir.path(), {"-I", "keys", "-O", "repl", "-o", "out", "in.txt"});

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.ErrLines(),
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(dir.Read("out"), kConverted);
    EXPECT_EQ(StatOf(out).st_mode & 07777, c.mode & ~static_cast<mode_t>(S_ISUID | S_ISGID));
  }
}

// A POSIX ACL as the kernel keeps it in an extended attribute: a version, then entries
// of tag, permissions and id.
enum : uint16_t { kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20 };
constexpr uint32_t kNoId = 0xffffffff;
std::string Acl(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& entries) {
  std::string bytes;
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (auto [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}

constexpr char kAccess[] = "system.posix_acl_access";
constexpr char kDefault[] = "system.posix_acl_default";

// The ACL of kind at path; "" when it has none.
std::string AclOf(const std::string& path, const char* kind) {
  char bytes[1024];
  ssize_t n = getxattr(path.c_str(), kind, bytes, sizeof bytes);
  if (n < 0 && errno == ENODATA) return "";
  if (n < 0) throw std::runtime_error("getxattr " + path + ": " + std::strerror(errno));
  return std::string(bytes, static_cast<size_t>(n));
}

class Acls : public testing::Test {
 protected:
  void SetUp() override {
    WriteSpellingDictionary(dir_);
    dir_.Write("in.txt", kIn);
    const std::string probe = dir_.Write("probe", "");
    if (setxattr(probe.c_str(), kAccess, kNamed.data(), kNamed.size(), 0) != 0) {
      GTEST_SKIP() << "the scratch directory's file system keeps no POSIX ACLs: "
                   << std::strerror(errno);
    }
    unlink(probe.c_str());
  }

  ProgramRun Convert(const std::string& output) {
    return RunWordgristIn(dir_.path(), {"-I", "keys", "-O", "repl", "-o", output, "in.txt"});
  }

  // The owner reads and writes, so does nobody (65534), the owning group only reads.
  const std::string kNamed = Acl({{kUserObj, 6, kNoId},
                                  {kUser, 6, 65534},
                                  {kGroupObj, 4, kNoId},
                                  {kMask, 6, kNoId},
                                  {kOther, 0, kNoId}});
  TempDir dir_;
};

// Without its ACL the replaced file's mode (0660, the mask as group bits) would let the
// owning group write.
TEST_F(Acls, TheAccessAclIsCopied) {
  const std::string out = dir_.Write("out", "old\n");
  ASSERT_EQ(setxattr(out.c_str(), kAccess, kNamed.data(), kNamed.size(), 0), 0);
  const std::string acl = AclOf(out, kAccess);
  const mode_t mode = StatOf(out).st_mode & 07777;

  ProgramRun run = Convert("out");

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir_.Read("out"), kConverted);
  EXPECT_EQ(AclOf(out, kAccess), acl);
  EXPECT_EQ(StatOf(out).st_mode & 07777, mode);
}

// A replaced file that had no ACL gets none from the directory's default ACL, which only
// new files take.
TEST_F(Acls, AReplacedFileTakesNoDefaultAcl) {
  const std::string out = dir_.Write("sub/out", "old\n");
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  const std::string sub = dir_ / "sub";
  ASSERT_EQ(setxattr(sub.c_str(), kDefault, kNamed.data(), kNamed.size(), 0), 0);
  const std::string reference = sub + "/reference";
  int fd = open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  close(fd);

  ProgramRun replaced = Convert("sub/out");
  ProgramRun fresh = Convert("sub/new");

  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(dir_.Read("sub/out"), kConverted);
  EXPECT_EQ(AclOf(out, kAccess), "");
  EXPECT_EQ(StatOf(out).st_mode & 07777, 0640u);
  // A new output is made as any new file there: with the default ACL's entries.
  EXPECT_NE(AclOf(reference, kAccess), "");
  EXPECT_EQ(AclOf(sub + "/new", kAccess), AclOf(reference, kAccess));
  EXPECT_EQ(StatOf(sub + "/new").st_mode & 07777, StatOf(reference).st_mode & 07777);
}

// A tree walked as nobody: a folder and a file nobody may not read are each named, with
// the reason, and everything else under the folder is converted.
TEST_F(AnotherUser, TreeEntriesThatCannotBeReadAreNamedAndTheRestConverted) {
  dir_.Write("src/a.txt", kIn);
  dir_.Write("src/locked/b.txt", kIn);
  dir_.Write("src/secret.txt", kIn);
  dir_.Write("src/z/c.txt", kIn);
  ASSERT_EQ(chmod((dir_ / "src/locked").c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir_ / "src/secret.txt").c_str(), 0600), 0);
  dir_.MakeDir("out");
  ASSERT_EQ(chown((dir_ / "out").c_str(), uid_, gid_), 0);
  const ProgramRun run = Run(
      {"-I", "keys", "-O", "repl", "-r", "--keep-paths", "-o", "out/*", "src"}, /*asNobody=*/true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.ErrLines(),
            (std::vector<std::string>{
                "wordgrist: src/locked: Permission denied; the files in it are not converted",
                "wordgrist: src/secret.txt: Permission denied"}));
  EXPECT_EQ(dir_.Read("out/src/a.txt"), kConverted);
  EXPECT_EQ(dir_.Read("out/src/z/c.txt"), kConverted);
  EXPECT_FALSE(dir_.Exists("out/src/secret.txt"));
  EXPECT_FALSE(dir_.Exists("out/src/locked"));
}

// --keep-paths makes the folders of an output as it walks to it, under the rules of any
// output: in a sticky world-writable directory another user's link on the way is not
// followed, whether it stands at the mask's folder or where a folder is to be made.
TEST_F(AnotherUser, KeptPathsFollowNoOtherUsersLinkInAStickyDirectory) {
  struct Case {
    const char* name;
    const char* make;  // shell commands, run as nobody unless byRoot
    bool byRoot;
    const char* mask;
    std::string err;     // "" when converted
    const char* output;  // where the conversion then lands
  };
  const Case cases[] = {
      {"another user's link at the mask's folder", "ln -s ../target-dir sticky/out", false,
       "sticky/out/*",
       "wordgrist: sticky/out/src/in.txt: the symbolic link sticky/out" + kNotFollowed, ""},
      {"another user's link where a folder is to be made", "ln -s ../../target-dir sticky/out2/src",
       false, "sticky/out2/*",
       "wordgrist: sticky/out2/src/in.txt: the symbolic link sticky/out2/src" + kNotFollowed, ""},
      {"one's own link at the mask's folder", "ln -s ../target-dir sticky/mine", true,
       "sticky/mine/*", "", "target-dir/src/in.txt"},
      {"nothing there: every folder made", "true", true, "sticky/new/deeper/*", "",
       "sticky/new/deeper/src/in.txt"},
  };
  dir_.Write("src/in.txt", kIn);
  dir_.MakeDir("target-dir");
  for (const char* sticky : {"sticky", "sticky/out2"}) {
    dir_.MakeDir(sticky);
    ASSERT_EQ(chmod((dir_ / sticky).c_str(), 01777), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell(c.make, !c.byRoot);
    const ProgramRun run = RunProgramIn(dir_.path(), {WORDGRIST_EXE, "-I", "keys", "-O", "repl",
                                                      "--keep-paths", "-o", c.mask, "src/in.txt"});
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(run.ErrLines(),
              c.err.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.err});
    EXPECT_FALSE(dir_.Exists("target-dir/src/in.txt") && !c.err.empty())
        << "written through the link";
    if (c.err.empty()) {
      EXPECT_EQ(dir_.Read(c.output), kConverted);
      std::filesystem::remove_all(dir_ / "target-dir/src");
    }
  }
}

}  // namespace
}  // namespace wordgrist
