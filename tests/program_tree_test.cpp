// Trees and lists of inputs: -r with --include and --exclude, --files-from, --keep-paths,
// and many files converted at once ending as they would one at a time.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion_options.h"
#include "conversion/many_files.h"
#include "dictionary/konwersja.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

const std::string kConverted = "color\n";

struct stat Lstat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// The inputs a run named in its --stats lines, in the order it converted them.
std::vector<std::string> StatsOrder(const ProgramRun& run) {
  std::vector<std::string> names;
  for (const std::string& line : run.ErrLines()) {
    const std::string prefix = "wordgrist: ";
    const size_t end = line.find(": ", prefix.size());
    if (line.rfind(prefix, 0) != 0 || end == std::string::npos ||
        line.find(" bytes read, ", end) == std::string::npos) {
      continue;
    }
    const std::string name = line.substr(prefix.size(), end - prefix.size());
    if (name != "total") names.push_back(name);
  }
  return names;
}

// A tree with files at two levels, names that sort differently as paths and as names,
// links to a folder and a file inside it, a FIFO, and what lies outside it.
class Tree : public testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("d.tsv", "colour\tcolor\n");
    for (const char* file : {"src/a.txt", "src/a/x.c", "src/a/y.txt", "src/b.c", "src/c/d/e.txt",
                             "src/.hidden", "src/[x].txt", "outside/o.txt"}) {
      dir_.Write(file, "colour\n");
    }
    ASSERT_EQ(symlink("../outside", (dir_ / "src/c/to-folder").c_str()), 0);
    ASSERT_EQ(symlink("../outside/o.txt", (dir_ / "src/to-file").c_str()), 0);
    ASSERT_EQ(mkfifo((dir_ / "src/fifo").c_str(), 0644), 0);
  }

  ProgramRun Run(std::vector<std::string> args, const std::string& input = {}) {
    std::vector<std::string> all = {"--pairs", "d.tsv", "--stats", "-j", "4"};
    all.insert(all.end(), args.begin(), args.end());
    return RunWordgristIn(dir_.path(), all, input);
  }

  TempDir dir_;
};

TEST_F(Tree, FolderStandsForItsRegularFilesInNameOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> filters;
    std::vector<std::string> converted;  // in order
  };
  const std::vector<std::string> all = {"src/.hidden", "src/[x].txt", "src/a/x.c",    "src/a/y.txt",
                                        "src/a.txt",   "src/b.c",     "src/c/d/e.txt"};
  const Case cases[] = {
      {"no pattern", {}, all},
      {"an include",
       {"--include", "*.txt"},
       {"src/[x].txt", "src/a/y.txt", "src/a.txt", "src/c/d/e.txt"}},
      {"an exclude", {"--exclude=*.txt"}, {"src/.hidden", "src/a/x.c", "src/b.c"}},
      {"a pattern with a folder matches a trailing part", {"--include", "d/*"}, {"src/c/d/e.txt"}},
      {"'*' matches '/' too", {"--include", "c*txt"}, {"src/c/d/e.txt"}},
      {"the last that matches decides",
       {"--include", "*.txt", "--exclude", "a/*"},
       {"src/[x].txt", "src/a.txt", "src/c/d/e.txt"}},
      {"an exclude after an include of the same",
       {"--exclude", "*.c", "--include", "b.c"},
       {"src/.hidden", "src/[x].txt", "src/a/y.txt", "src/a.txt", "src/b.c", "src/c/d/e.txt"}},
      {"none matching, the first an include", {"--include", "*.md", "--exclude", "*.c"}, {}},
      {"none matching, the first an exclude", {"--exclude", "*.md", "--include", "*.c"}, all},
      {"a quoted bracket", {"--include", "\\[x\\].txt"}, {"src/[x].txt"}},
      {"a bracket expression", {"--include", "[ab].*"}, {"src/a.txt", "src/b.c"}},
      {"a leading dot is no special byte", {"--include", "*hidden"}, {"src/.hidden"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-r", "--keep-paths", "-o", "out/*", "src"};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    std::filesystem::remove_all(dir_ / "out");
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(StatsOrder(run), c.converted) << run.err;
    std::set<std::string> outputs;
    for (const std::string& path : dir_.AllPaths()) {
      if (path.rfind("out/", 0) == 0 && S_ISREG(Lstat(dir_ / path).st_mode)) outputs.insert(path);
    }
    std::set<std::string> expected;
    for (const std::string& name : c.converted) {
      expected.insert("out/" + name);
      EXPECT_EQ(dir_.Read("out/" + name), kConverted) << name;
    }
    EXPECT_EQ(outputs, expected);
  }
  // Nothing that is not a regular file of the tree itself was read or touched.
  EXPECT_EQ(dir_.Read("outside/o.txt"), "colour\n");
}

TEST_F(Tree, FolderNamedThroughALinkIsWalkedAndPatternsApplyToNamedInputsToo) {
  ASSERT_EQ(symlink("src/a", (dir_ / "to-a").c_str()), 0);
  dir_.MakeDir("out");
  const ProgramRun run =
      Run({"-r", "--exclude", "*.c", "-o", "out/*", "to-a", "src/b.c", "src/a.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(StatsOrder(run), (std::vector<std::string>{"to-a/y.txt", "src/a.txt"}));
  EXPECT_EQ(dir_.Read("out/y.txt"), kConverted);
}

TEST_F(Tree, WithoutRecursiveAFolderIsAnInputThatFails) {
  dir_.MakeDir("out");
  const ProgramRun run = Run({"-o", "out/*", "src", "src/b.c"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(StatsOrder(run), std::vector<std::string>{"src/b.c"});
  EXPECT_NE(run.err.find("wordgrist: src: Is a directory\n"), std::string::npos) << run.err;
}

TEST_F(Tree, ListsOfInputsAreReadOneALineOrNulSeparated) {
  dir_.Write("lines", "src/a.txt\n\nsrc/b.c\nsrc/c/d/e.txt");
  dir_.Write("nuls", std::string("src/a.txt\0\0src/b.c\0src/c/d/e.txt", 32));
  const std::vector<std::string> listed = {"src/a.txt", "src/b.c", "src/c/d/e.txt"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> converted;
  };
  const Case cases[] = {
      {"lines", {"--files-from", "lines"}, "", listed},
      {"NUL-separated", {"--files-from=nuls", "-0"}, "", listed},
      {"from standard input", {"--files-from", "-"}, dir_.Read("lines"), listed},
      {"after the inputs given",
       {"src/.hidden", "--files-from", "lines"},
       "",
       {"src/.hidden", "src/a.txt", "src/b.c", "src/c/d/e.txt"}},
      {"a folder in the list is walked", {"-r", "--files-from", "-"}, "src/c\n", {"src/c/d/e.txt"}},
      {"a newline in a NUL-separated name",
       {"-0", "--files-from", "-"},
       std::string("src/a.txt\nsrc/b.c\0", 18),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--keep-paths", "-o", "out/*"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = Run(args, c.input);
    EXPECT_EQ(StatsOrder(run), c.converted) << run.err;
    EXPECT_EQ(run.status, c.converted.empty() ? 1 : 0) << run.err;
  }

  const ProgramRun missing = Run({"-o", "out/*", "src/a.txt", "--files-from", "nothere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.ErrLines(),
            (std::vector<std::string>{"wordgrist: nothere: No such file or directory; the list of "
                                      "inputs is not read, nothing converted"}));
}

TEST_F(Tree, KeptPathsStayUnderTheMasksFolder) {
  const ProgramRun run = Run({"--keep-paths", "-o", "out/*", "src/a.txt", "../x", "src/../src/b.c",
                              "/etc/hostname", "src/c/d/e.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(StatsOrder(run), (std::vector<std::string>{"src/a.txt", "src/c/d/e.txt"}));
  const std::vector<std::string> lines = run.ErrLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "wordgrist: ../x: has a '..' component, which would put its output outside the mask's "
            "folder; not converted");
  EXPECT_EQ(lines[1],
            "wordgrist: src/../src/b.c: has a '..' component, which would put its output outside "
            "the mask's folder; not converted");
  EXPECT_EQ(
      lines[2],
      "wordgrist: /etc/hostname: is an absolute path, which --keep-paths cannot put under the "
      "mask; not converted");
  EXPECT_EQ(dir_.Read("out/src/c/d/e.txt"), kConverted);
  EXPECT_FALSE(dir_.Exists("x"));
}

TEST_F(Tree, PairsFromStandardInput) {
  const ProgramRun run =
      RunWordgristIn(dir_.path(), {"--pairs", "-", "-o", "-", "src/a.txt"}, "colour\tcolor\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kConverted);
  const ProgramRun both =
      RunWordgristIn(dir_.path(), {"--pairs", "-", "-o", "-", "-"}, "colour\tcolor\n");
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--pairs - and the input - cannot both read standard input"),
            std::string::npos)
      << both.err;
}

// What a run said and the regular files it left, by path.
struct Result {
  ProgramRun run;
  std::map<std::string, std::string> files;
};

std::map<std::string, std::string> RegularFiles(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& path : dir.AllPaths()) {
    struct stat st;
    if (lstat((dir / path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files[path] = dir.Read(path);
  }
  return files;
}

// A mix of inputs that convert and inputs that fail in every way that does not depend on
// the other inputs, and outputs that are another input's through a link, many more than
// one group of files converted at once: on four threads the run says the same, in the
// same order, ends with the same status and leaves the same files as one file after
// another on one thread.
TEST(ManyFiles, EndAsTheyWouldOneAtATime) {
  auto convert = [](const std::string& threads, bool inPlace) {
    TempDir dir;
    dir.Write("d.tsv", "colour\tcolor\nab\tabab\n");
    std::vector<std::string> args = {"--pairs", "d.tsv", "--stats", "-j", threads};
    if (inPlace) {
      args.push_back("--in-place=.bak");
    } else {
      args.insert(args.end(), {"--keep-paths", "-o", "out/*"});
    }
    for (int i = 0; i < 700; ++i) {
      const std::string name = "in/" + std::to_string(i % 7) + "/f" + std::to_string(i);
      switch (i == 117 ? -1 : i % 50) {
        case -1:  // large enough for threads of its own
          dir.Write(name, Repeat("ab colour ", 800'000));
          break;
        case 3:  // missing
        case 39:
          break;
        case 9:  // a folder
          dir.MakeDir(name);
          break;
        case 21:  // its output is a folder
          dir.Write(name, "colour\n");
          dir.MakeDir((inPlace ? name + ".bak" : "out/" + name));
          break;
        case 30:  // the same file again, in place converted twice
          args.push_back(args.back());
          continue;
        case 45:  // its output a link, made before, to the output of the input before it
          dir.Write(name, "colour\n");
          if (!inPlace) {
            const std::string before =
                "in/" + std::to_string((i - 1) % 7) + "/f" + std::to_string(i - 1);
            dir.Write("out/" + before, "old\n");
            dir.MakeDir("out/in/" + std::to_string(i % 7));
            if (symlink((dir / ("out/" + before)).c_str(), (dir / ("out/" + name)).c_str()) != 0) {
              ADD_FAILURE() << "cannot link " << name;
            }
          }
          break;
        case 47:  // its output reached through a link to the folder of the input before it
          if (!inPlace) {
            const std::string folder = "in/L" + std::to_string(i);
            dir.MakeDir("out/in");
            if (symlink(std::to_string((i - 1) % 7).c_str(), (dir / ("out/" + folder)).c_str()) !=
                0) {
              ADD_FAILURE() << "cannot link " << folder;
            }
            args.push_back(dir.Write(folder + "/f" + std::to_string(i - 1), "colour\n")
                               .substr(dir.path().size() + 1));
            continue;
          }
          dir.Write(name, "colour\n");
          break;
        case 40:  // a path that would leave the mask's folder, refused before it is opened
          if (!inPlace) {
            args.push_back("in/../../elsewhere" + std::to_string(i));
            continue;
          }
          dir.Write(name, "colour\n");
          break;
        default:
          dir.Write(name, i % 4 == 0 ? "colour ab\n" : "nothing\n");
      }
      args.push_back(name);
    }
    Result result{RunWordgristIn(dir.path(), args), RegularFiles(dir)};
    return result;
  };
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "into a mask");
    const Result alone = convert("1", inPlace);
    const Result many = convert("4", inPlace);
    EXPECT_EQ(alone.run.status, 1);
    EXPECT_EQ(many.run.status, alone.run.status);
    EXPECT_EQ(many.run.out, alone.run.out);
    // The figures' times differ, and the threads the large file went on; everything else
    // stays.
    auto withoutTimes = [](const ProgramRun& run) {
      std::vector<std::string> lines = run.ErrLines();
      EXPECT_FALSE(lines.empty());
      if (!lines.empty()) lines.pop_back();  // the total, with the time
      const std::regex threads(", on \\d+ threads$");
      for (std::string& line : lines) line = std::regex_replace(line, threads, "");
      return lines;
    };
    EXPECT_EQ(withoutTimes(many.run), withoutTimes(alone.run));
    EXPECT_EQ(many.files.size(), alone.files.size());
    EXPECT_TRUE(many.files == alone.files);
    for (const auto& [path, bytes] : alone.files) {
      EXPECT_EQ(path.find(".wordgrist-"), std::string::npos) << path;
    }
  }
}

// Under a low limit of open descriptors, hard as well as soft so that the program cannot
// raise it, only a few files are between their start and their report at a time, down
// to one: the conversion threads that wait for room must be let in as the reports go
// on, and the run ends as one file after another would, in the same time bound as any
// other.
TEST(ManyFiles, AFewFilesAtATimeEndAsOneAtATime) {
  // rlim_t 0: the limit the test runs with.
  auto convert = [](const std::string& threads, rlim_t descriptors) {
    TempDir dir;
    dir.Write("d.tsv", "colour\tcolor\n");
    std::vector<std::string> args = {WORDGRIST_EXE, "--pairs", "d.tsv",
                                     "-j",          threads,   "--in-place"};
    const size_t firstInput = args.size();
    // More files than the threads start side by side in runs, which a narrow window
    // must not do.
    for (int i = 0; i < 600; ++i) {
      const std::string name = "in/" + std::to_string(i / 60) + "/f" + std::to_string(i);
      if (i % 37 != 5) dir.Write(name, i % 3 == 0 ? "colour\n" : "nothing\n");  // else missing
      args.push_back(name);
    }
    // Named twice: refused (after the rest, which it would split).
    args.push_back(args[firstInput]);
    if (descriptors != 0) {
      const std::string both = std::to_string(descriptors);
      args.insert(args.begin(), {"prlimit", "--nofile=" + both + ":" + both, "--"});
    }
    StartedProgram program(args, dir.path());
    // A run that waits for ever is killed, and fails below.
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!ended.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!ended.load()) kill(program.pid(), SIGKILL);
    });
    ProgramRun run = program.Wait();
    ended.store(true);
    watchdog.join();
    Result result{run, RegularFiles(dir)};
    return result;
  };
  const Result alone = convert("1", 0);
  EXPECT_EQ(alone.run.status, 1);
  EXPECT_FALSE(alone.run.err.empty());
  // 64 descriptors are left to the rest of the process, and a pending file holds three.
  for (rlim_t descriptors : {rlim_t{67}, rlim_t{76}}) {
    SCOPED_TRACE(descriptors);
    const Result few = convert("4", descriptors);
    EXPECT_EQ(few.run.status, alone.run.status);
    EXPECT_EQ(few.run.out, alone.run.out);
    EXPECT_EQ(few.run.err, alone.run.err);
    EXPECT_TRUE(few.files == alone.files);
  }
}

// A run over many files raises the soft limit of open descriptors as far as the window
// of files converted at once can use, within the hard limit, and never lowers it; a run
// over one file, or a preview, which converts one file at a time, keeps it. The limit
// is read from the system's view of the process while the run waits on a FIFO input.
TEST(ManyFiles, ARunOverManyFilesRaisesTheSoftDescriptorLimit) {
  const rlim_t window = kGroupDescriptors;
  struct Case {
    rlim_t soft, hard;
    bool many;
    const char* mode;  // an option of the run besides its output
    rlim_t expected;
  } cases[] = {
      {64, 8192, true, "--stats", window},                  // raised as far as the window uses
      {64, 512, true, "--stats", 512},                      // to the hard limit
      {window + 100, 8192, true, "--stats", window + 100},  // never lowered
      {64, 8192, false, "--stats", 64},                     // one input
      {64, 8192, true, "--count", 64},                      // a preview
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.soft) + ":" + std::to_string(c.hard) + " " + c.mode +
                 (c.many ? " many" : " one"));
    TempDir dir;
    dir.Write("d.tsv", "colour\tcolor\n");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "out");
    std::vector<std::string> args = {
        "prlimit", "--nofile=" + std::to_string(c.soft) + ":" + std::to_string(c.hard),
        "--",      WORDGRIST_EXE,
        "--pairs", "d.tsv",
        c.mode,    "fifo"};
    if (std::string(c.mode) != "--count") args.insert(args.end() - 1, {"-o", "out/*"});
    if (c.many) {
      for (const char* name : {"a", "b", "c"}) args.push_back(dir.Write(name, "colour\n"));
    }
    StartedProgram program(args, dir.path());
    const int fifo = OpenFifoForWriting(dir / "fifo");
    ASSERT_GE(fifo, 0);
    // The program holds the FIFO open until it has read to its end.
    std::ifstream limits("/proc/" + std::to_string(program.pid()) + "/limits");
    std::string line, soft;
    while (std::getline(limits, line)) {
      if (line.rfind("Max open files", 0) == 0) {
        std::istringstream(line.substr(std::string("Max open files").size())) >> soft;
      }
    }
    ASSERT_EQ(write(fifo, "colour\n", 7), 7);
    close(fifo);
    const ProgramRun run = program.Wait();
    EXPECT_EQ(soft, std::to_string(c.expected));
    // A preview says a file would change by its status.
    EXPECT_EQ(run.status, std::string(c.mode) == "--count" ? 1 : 0) << run.err;
  }
}

// A signal while many temporaries are pending at once removes every one of them.
TEST(ManyFiles, ASignalLeavesNoTemporaryBehind) {
  for (int delayMs : {30, 120, 400}) {
    SCOPED_TRACE(delayMs);
    TempDir dir;
    dir.Write("d.tsv", "colour\tcolor\n");
    std::vector<std::string> args = {WORDGRIST_EXE, "--pairs", "d.tsv", "-j", "8", "--in-place"};
    for (int i = 0; i < 2000; ++i) {
      const std::string name = "f" + std::to_string(i);
      dir.Write(name, Repeat("colour ", 1000));
      args.push_back(name);
    }
    StartedProgram program(args, dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(program.pid(), SIGTERM);
    const ProgramRun run = program.Wait();
    EXPECT_TRUE(run.status == 128 + SIGTERM || run.status == 0) << run.status << run.err;
    for (const std::string& path : dir.AllPaths()) {
      EXPECT_EQ(path.find(".wordgrist-"), std::string::npos) << path;
    }
  }
}

// The converter alone, without the driver's refusals: a job whose output is an earlier
// job's starts once the earlier one has its name, so a file named twice in place is
// converted twice, as one conversion after another would, and one output named twice
// holds the later input's conversion.
TEST(ManyFiles, AJobWaitsForTheEarlierJobOfItsOutput) {
  TempDir dir;
  const std::string grows = dir.Write("grows", "ab\n");
  const std::string first = dir.Write("first", "ab 1\n");
  const std::string second = dir.Write("second", "ab 2\n");
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "one output twice");
    Konwersja converter;
    ASSERT_EQ(converter.DodajDoListy("ab", "abab"), 0);
    ConversionOptions options;
    options.threads = 4;
    options.inPlace = inPlace;
    converter.SetConversionOptions(options);
    // Each conversion in place doubles the file's "ab"s: six make 64 of them. One output
    // many times over: more jobs than the threads would start side by side in runs, if
    // they did not wait for each other.
    // In place, every other job comes with its file as the caller saw it: those and the
    // ones looked at here are known to be one output all the same.
    struct stat st {};
    ASSERT_EQ(stat(grows.c_str(), &st), 0);
    std::vector<FileJob> jobs;
    for (int i = 0; i < (inPlace ? 6 : 1100); ++i) {
      jobs.push_back(inPlace ? FileJob{grows, grows, std::nullopt}
                             : FileJob{i % 2 == 0 ? first : second, dir / "out", std::nullopt});
      if (inPlace && i % 2 == 1) jobs.back().outputFile = FileJob::File{st.st_dev, st.st_ino};
    }
    std::vector<FileOutcome> outcomes(jobs.size());
    converter.KonwertujMany(jobs.data(), jobs.size(), outcomes.data());
    for (const FileOutcome& outcome : outcomes) EXPECT_TRUE(outcome.converted);
    if (inPlace) {
      EXPECT_EQ(dir.Read("grows"), Repeat("ab", 64) + "\n");
    } else {
      EXPECT_EQ(dir.Read("out"), "abab 2\n");
    }
  }
}

}  // namespace
}  // namespace wordgrist
