// The job sequence: the whole run of the program, from the converter's creation to its
// destruction, and the exit status that sums it up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "conversion/many_files.h"
#include "conversion/output/path_walk.h"
#include "conversion/output/run_files.h"
#include "dictionary/konwersja.h"
#include "dictionary/pool.h"
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/dictionary_check.h"
#include "driver/engine_settings.h"
#include "driver/help.h"
#include "driver/input_list.h"
#include "driver/memory_budget.h"
#include "driver/messages.h"
#include "driver/preview_run.h"
#include "driver/process_start.h"
#include "driver/progress_display.h"
#include "driver/repeated_work.h"
#include "driver/run_stats.h"
#include "library/load_message.h"

namespace wordgrist {

namespace {

// Small files handed to KonwertujMany at a time: their outcomes wait to be reported.
constexpr size_t kFilesAtOnce = 4096;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* DictionaryPath(DictionaryFile file) {
  return file == DictionaryFile::kPairs  ? PAIRS.c_str()
         : file == DictionaryFile::kKeys ? FROM.c_str()
                                         : TU.c_str();
}

// Says how the load went. After wrong parameters, a dictionary path that is empty was
// simply not given, which the check has already said; its open failure adds nothing.
void ReportLoad(const LoadReport& load, bool wrongParameters) {
  if (load.issue == LoadIssue::kOpenFailed && wrongParameters &&
      *DictionaryPath(load.file) == '\0') {
    return;
  }
  const LoadMessage message = DescribeLoad(load, {FROM, TU, PAIRS});
  if (!message.reason.empty()) ReportProblem(message.subject, message.reason);
}

// readFiles: how the messages name each file the run reads, in the order given to
// RunFiles::Guard.
void ReportConversion(const ConversionReport& report, const std::vector<std::string>& readFiles) {
  const OutputDetails& output = report.output;
  // The output, or in place with a backup the backup the issue is about.
  const std::string target = FileSubject(output.inBackup ? output.backup : TMP);
  switch (report.issue) {
    case ConversionIssue::kNone:
      return;
    case ConversionIssue::kOpenInput:
      ReportProblem(FileSubject(CO), SystemReason(report.error, "cannot be opened"));
      return;
    case ConversionIssue::kReadInput:
      ReportProblem(FileSubject(CO), SystemReason(report.error, "cannot be read"));
      return;
    case ConversionIssue::kSameFile:
      ReportProblem(FileSubject(CO), "is its own output " + FileSubject(TMP) + "; skipped");
      return;
    case ConversionIssue::kOpenOutput:
      if (output.inBackup) {
        ReportProblem(target, "the original cannot be kept here: " + SystemReason(report.error) +
                                  "; " + FileSubject(CO) + " not converted");
        return;
      }
      // Where the directory exists but refused the temporary, the output itself may be
      // writable: say so, or "Permission denied" would send the user to the wrong file.
      ReportProblem(FileSubject(TMP),
                    output.temporaryFailed && report.error != ENOENT && report.error != ENOTDIR
                        ? "no temporary file can be made beside it: " + SystemReason(report.error)
                        : SystemReason(report.error, "cannot be created"));
      return;
    case ConversionIssue::kOutOfMemory:
      ReportProblem(FileSubject(CO), "not converted: the dictionary does not fit in memory");
      return;
    case ConversionIssue::kNoBuffers:
      ReportProblem(FileSubject(CO), "not converted: out of memory for the conversion's buffers");
      return;
    case ConversionIssue::kWriteOutput:
      if (output.inBackup) {
        ReportProblem(target, "the original cannot be kept here: " + SystemReason(report.error) +
                                  "; " + FileSubject(CO) + " left as it was");
        return;
      }
      ReportProblem(FileSubject(TMP), SystemReason(report.error, "cannot be written"));
      return;
    case ConversionIssue::kNotRegular:
      ReportProblem(FileSubject(CO), output.descriptor >= 0
                                         ? "names a descriptor, not a file; not converted in place"
                                         : "is not a regular file; not converted in place");
      return;
    case ConversionIssue::kEngine:
      ReportProblem("WORDGRIST_ENGINE", report.detail + "; nothing converted");
      return;
    case ConversionIssue::kReadByRun:
      ReportProblem(target, "would overwrite " + readFiles.at(output.guarded) +
                                ", which this run reads; " + FileSubject(CO) + " not converted");
      return;
    case ConversionIssue::kClosedDescriptor:
      ReportProblem(FileSubject(TMP), NotOpenReason(output.descriptor));
      return;
    case ConversionIssue::kUnsafeOutput:
      switch (output.unsafe) {
        case UnsafeOutput::kOthersLink:
          ReportProblem(FileSubject(TMP), "the symbolic link " + FileSubject(output.link) +
                                              " is another user's, in a sticky world-writable "
                                              "directory; not followed");
          return;
        case UnsafeOutput::kOthersFifo:
          ReportProblem(FileSubject(TMP),
                        "is another user's FIFO in a sticky world-writable directory; not written");
          return;
        case UnsafeOutput::kOthersFile:
          ReportProblem(
              target, "is another user's file in a sticky world-writable directory; not replaced");
          return;
        case UnsafeOutput::kChangedMeanwhile:
          ReportProblem(FileSubject(TMP),
                        "was replaced or written by another program while it was being "
                        "converted; left as it now is, not converted");
          return;
        case UnsafeOutput::kChanged:
        case UnsafeOutput::kNone:
          ReportProblem(FileSubject(TMP), "changed while it was being opened; not written");
          return;
      }
      return;
  }
}

std::string Owner(uid_t uid, gid_t gid) {
  return std::to_string(uid) + ":" + std::to_string(gid);
}

// What a replacement that went through could not keep of the file it replaced.
void ReportReplacementWarnings(const OutputDetails& output) {
  if (output.ownerLost || output.groupLost) {
    const char* what = !output.groupLost   ? "owner"
                       : !output.ownerLost ? "group"
                                           : "owner and group";
    ReportProblem(FileSubject(TMP), std::string("warning: its ") + what +
                                        " could not be kept: it now belongs to " +
                                        Owner(output.uidNow, output.gidNow) + ", not " +
                                        Owner(output.uidWas, output.gidWas));
  }
  if (output.setIdCleared != 0) {
    const char* bits = output.setIdCleared == (S_ISUID | S_ISGID)
                           ? "set-user-ID and set-group-ID bits were"
                       : output.setIdCleared == S_ISUID ? "set-user-ID bit was"
                                                        : "set-group-ID bit was";
    ReportProblem(FileSubject(TMP), std::string("warning: its ") + bits + " cleared");
  }
  if (output.aclError != 0) {
    ReportProblem(FileSubject(TMP), "warning: its access ACL could not be copied (" +
                                        SystemReason(output.aclError) +
                                        "); group and others now have no access to it");
  }
}

// Whether an output path is the standard output: a name of descriptor 1, or a path that
// leads to the file descriptor 1 was open on at start.
bool IsStandardOutput(const std::string& path, const RunFiles& files) {
  if (path.empty()) return false;
  if (NamedDescriptor(path) == STDOUT_FILENO) return true;
  struct stat out, st;
  return files.WasInherited(STDOUT_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
         stat(path.c_str(), &st) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// How many bytes a regular input holds from where its reading starts, for the
// progress display; nullopt for a stream, whose size is not known.
std::optional<uint64_t> InputBytes(const std::string& input) {
  struct stat st;
  const int fd = NamedDescriptor(input);
  if (fd < 0) {
    if (stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  const auto size = static_cast<uint64_t>(st.st_size);
  return at > 0 ? size - std::min(size, static_cast<uint64_t>(at)) : size;
}

// The path an output is opened by: "-o -" is standard output, a name a mask composes
// is a name whatever it is.
std::string OutputPathFor(const std::string& output) {
  return NACO.find('*') == std::string::npos ? OutputPath(output) : output;
}

// Whether any output of this command line is the standard output. An -o given where it
// is wrong (with --in-place or --check) counts too: whoever wrote it reads standard
// output as data.
bool WritesStandardOutput(int argc, const char* const argv[], const RunFiles& files) {
  if (NACO.find('*') == std::string::npos) return IsStandardOutput(OutputPath(NACO), files);
  for (int i = 1; i < argc; ++i) {
    if (InputMask.Contains(i) && IsStandardOutput(OutputNameFor(NACO, argv[i]), files)) return true;
  }
  return false;
}

}  // namespace

int RunWordgrist(int argc, const char* const argv[], RunFiles& files) {
  const auto runStart = std::chrono::steady_clock::now();
  // The converter comes first, since it creates the memory pool, and, being a local, is
  // destroyed last, when everything else is done.
  Konwersja converter;
  bool wrongUsage = false;
  bool failed = false;
  int count = ScanArguments(argc, argv);
  PreviewRun preview(PREVIEW);
  const bool previewing = PREVIEW != PreviewKind::kNone;
  auto status = [&] {
    if (previewing) {
      return wrongUsage || failed    ? kExitTrouble
             : preview.wouldChange() ? kExitWouldChange
                                     : kExitNoChange;
    }
    return wrongUsage ? kExitWrongUsage : failed ? kExitFailed : kExitOk;
  };
  // Asked for, they are all a run does, whatever else the command line holds.
  if (REQUEST == InfoRequest::kHelp) return PrintHelp();
  if (REQUEST == InfoRequest::kVersion) return PrintVersion();
  // Converted data on standard output must not have a message in their midst.
  SendMessagesToStandardError(previewing || WritesStandardOutput(argc, argv, files));
  count = CheckArguments(count);
  bool wrongParameters = !ArgumentsAcceptable(ARGMASK);
  wrongUsage = wrongParameters;
  ConversionOptions options;
  options.threads = THREADS;
  options.match.words = WholeWords;
  options.match.ignoreCase = IgnoreCase || KeepCase;
  options.match.keepCase = KeepCase;
  options.inPlace = InPlace;
  options.backupSuffix = InPlaceSuffix;
  options.makeFolders = KeepPaths;
  options.files = &files;
  if (previewing) preview.Configure(options);
  if (!EngineSettingsFromEnvironment(options)) {
    failed = true;
    count = 0;
  }
  // A dictionary too large for the machine ends in a clear "out of memory" from the
  // loader or the compiler, not in the kernel's killing the process half-way.
  const uint64_t budget = MemoryBudget();
  SetPoolReserveLimit(Konwersja::poolHeader, budget);
  options.memoryBudget = budget;
  ProgressDisplay progress(PROGRESS, isatty(STDERR_FILENO) == 1, runStart);
  if (progress.Wanted()) options.progress = [&progress](uint64_t done) { progress.Update(done); };
  converter.SetConversionOptions(options);

  // Loaded even after wrong parameters, so that a broken dictionary is reported in the
  // same run as a broken command line.
  const std::string& dictionary = PairsGiven ? PAIRS : FROM;
  DictionaryCheck check(PairsGiven ? DictionaryFile::kPairs : DictionaryFile::kKeys,
                        options.match.ignoreCase);
  if (CheckOnly) {
    converter.ObservePairs([&check](const char* key, const char* text, uint64_t number) {
      check.Note(key, text, number);
    });
    // Every line that breaks the format is named, in file order, as it is found.
    converter.ObserveLoadProblems([&check, wrongParameters](const LoadReport& problem) {
      ReportLoad(problem, wrongParameters);
      check.NoteLoadProblem();
    });
  }
  const auto loadStart = std::chrono::steady_clock::now();
  if (PairsGiven) {
    converter.CreateDCTFromPairs(InputPath(PAIRS).c_str());
  } else {
    converter.CreateDCT(FROM.c_str(), TU.c_str());
  }
  const double loadSeconds = SecondsSince(loadStart);
  const LoadReport& load = converter.LastLoad();
  if (check.LoadProblems() == 0) ReportLoad(load, wrongParameters);
  if (load.Fatal()) failed = true;

  const bool empty = converter.Root == nullptr;
  if (empty) {
    PrintEmptyDictionary();
    failed = true;
    if (!load.Fatal()) ReportProblem(FileSubject(dictionary), kNoKeyReason);
  }
  if (CheckOnly && !wrongParameters) {
    if (!check.Report(dictionary, load, empty)) failed = true;
    return status();
  }
  if (empty) return status();

  // The inputs the run converts: folders walked, the list read.
  std::vector<std::string> inputs;
  if (count > 0 || (FilesFromGiven && !wrongParameters)) {
    switch (CollectInputs(argc, argv, inputs)) {
      case InputsRead::kAll:
        break;
      case InputsRead::kFolderFailed:
        failed = true;
        break;
      case InputsRead::kListFailed:
        failed = true;
        inputs.clear();
        break;
    }
  }

  if ((ARGMASK & kFurtherInput || inputs.size() > 1) && !InPlace && !previewing &&
      NACO.find('*') == std::string::npos) {
    inputs.clear();
    PrintNeedOutputMask();
    ReportProblem(FileSubject(NACO), "several input files need an output mask holding '*'");
    wrongUsage = true;
  }

  // A dictionary cut short by an error would convert without some of its keys: output
  // that looks right and is not.
  if (load.Fatal()) inputs.clear();

  // No output may overwrite a file the run reads, whether read already or still to come:
  // all of them are known before the first conversion.
  std::vector<std::string> readPaths, readFiles;
  if (PairsGiven) {
    readPaths = {InputPath(PAIRS)};
    readFiles = {"the pairs file " + FileSubject(PAIRS)};
  } else {
    readPaths = {FROM, TU};
    readFiles = {"the key file " + FileSubject(FROM), "the replacement file " + FileSubject(TU)};
  }
  const size_t inputsFrom = readPaths.size();
  if (!inputs.empty()) {
    for (const std::string& name : inputs) {
      readPaths.push_back(InputPath(name));
      readFiles.push_back("input " + FileSubject(name));
    }
    files.Guard(readPaths, inputsFrom);
    // Compiled before the first input is touched, and the tree given back first: its
    // pairs are all the engines need, and the two never take memory at once.
    if (!converter.PrepareConversion(true)) {
      const ConversionReport& report = converter.LastConversion();
      if (report.issue == ConversionIssue::kEngine) {
        // Unforced, only letter case can refuse a dictionary: too many spellings.
        ReportProblem(options.match.engine == Engine::kAuto ? FileSubject(dictionary)
                                                            : std::string("WORDGRIST_ENGINE"),
                      report.detail + "; nothing converted");
      } else {
        ReportProblem(FileSubject(dictionary),
                      "the dictionary's engines do not fit in memory; nothing converted");
      }
      failed = true;
      return status();
    }
  }

  // Before the first conversion, which may give an input converted in place a new file.
  RepeatedWork repeats;
  repeats.NoteInputs(inputs);
  RunStats stats;
  bool threadsWarned = false;  // that memory is short shows the same for every input
  const bool mask = NACO.find('*') != std::string::npos;
  // What one conversion's end says, in the order of the inputs. True when the run
  // cannot go on: a forced engine that cannot serve the dictionary fails every input.
  auto reportOutcome = [&](bool converted, const ConversionReport& report, double seconds) {
    if (report.threadsWanted != 0 && !threadsWarned) {
      threadsWarned = true;
      ReportProblem(FileSubject(CO),
                    "warning: memory for the buffers of " + std::to_string(report.threadsWanted) +
                        " threads cannot be had; converted on " +
                        (report.threadsUsed > 1 ? std::to_string(report.threadsUsed) + " threads"
                                                : std::string("one thread")));
    }
    if (!converted) {
      stats.NotConverted(seconds);
      ReportConversion(report, readFiles);
      failed = true;
      return report.issue == ConversionIssue::kEngine;
    }
    stats.Converted(CO, report, seconds);
    ReportReplacementWarnings(report.output);
    // Standard output, a FIFO or a device takes one output after the other.
    // A file left alone, being the same, is this input's output all the same.
    if (!InPlace && !previewing && (report.output.renamed || report.output.unchanged)) {
      repeats.Claim(OutputPathFor(TMP), CO);
    }
    return false;
  };
  // Small files wait here to be converted several at a time; whatever is said of a later
  // input waits until they are done, so that messages keep the order of the inputs.
  std::vector<FileJob> group;
  std::vector<std::pair<std::string, std::string>> groupNames;  // CO and TMP of each
  std::set<std::string> groupOutputs;  // their outputs, which the group has not claimed yet
  bool stopped = false;
  auto convertGroup = [&] {
    if (group.empty()) return;
    std::vector<FileOutcome> outcomes(group.size());
    converter.KonwertujMany(group.data(), group.size(), outcomes.data(), [&](size_t k) {
      if (stopped) return;
      CO = groupNames[k].first;
      TMP = groupNames[k].second;
      stopped = reportOutcome(outcomes[k].converted, outcomes[k].report, outcomes[k].seconds);
    });
    group.clear();
    groupNames.clear();
    groupOutputs.clear();
  };
  for (size_t k = 0; k < inputs.size() && !stopped; ++k) {
    const std::string& name = inputs[k];
    const std::string input = InputPath(name);
    // Said of this input now, after what is said of the inputs before it.
    auto refuse = [&](const std::string& subject, const std::string& reason) {
      convertGroup();
      ReportProblem(subject, reason);
      failed = true;
    };
    // A preview writes nothing that a second naming of an input could lose.
    if (const size_t earlier = previewing ? 0 : repeats.EarlierInput(k); earlier != 0) {
      refuse(FileSubject(name), "is the same file as the earlier input " +
                                    FileSubject(inputs[earlier - 1]) + "; skipped");
      continue;
    }
    std::string target;
    if (previewing) {
      target.clear();
    } else if (InPlace) {
      target = name;
    } else if (name == "-" && mask) {
      refuse("-", "standard input has no file name for the mask " + FileSubject(NACO) +
                      "; not converted");
      continue;
    } else if (KeepPaths && mask) {
      if (const std::string problem = KeptPathProblem(name); !problem.empty()) {
        refuse(FileSubject(name), problem + "; not converted");
        continue;
      }
      target = OutputNameKeepingPath(NACO, name);
    } else {
      target = OutputNameFor(NACO, name);
    }
    const std::string output = InPlace || previewing ? input : OutputPathFor(target);
    if (!InPlace && !previewing) {
      // An output an input of the group may write is known once the group is done.
      if (groupOutputs.count(output) != 0) convertGroup();
      if (stopped) break;
      // Replacing what an earlier input of this run was converted into would lose it.
      if (const std::string* by = repeats.OutputClaimedBy(output); by != nullptr) {
        refuse(FileSubject(name), "its output " + FileSubject(target) +
                                      " is already the output of " + FileSubject(*by) +
                                      "; not converted");
        continue;
      }
    }
    // A closed standard input holds /dev/null now, which would convert as an empty file.
    if (int fd = NamedDescriptor(input); fd >= 0 && !files.WasInherited(fd)) {
      refuse(FileSubject(name), NotOpenReason(fd));
      continue;
    }
    if (!previewing && !converter.ConvertsAlone(input.c_str(), output.c_str())) {
      group.push_back({input, output});
      groupNames.emplace_back(name, target);
      groupOutputs.insert(output);
      if (group.size() >= kFilesAtOnce) convertGroup();
      continue;
    }
    convertGroup();
    if (stopped) break;
    CO = name;
    TMP = target;
    if (progress.Wanted()) {
      const std::optional<uint64_t> bytes = InputBytes(input);
      progress.Start(CO, bytes.value_or(0), bytes.has_value());
    }
    const auto start = std::chrono::steady_clock::now();
    bool converted;
    if (previewing) {
      const PreviewRun::Outcome shown = preview.Input(converter, CO, input);
      if (shown == PreviewRun::Outcome::kFailed) {
        stats.NotConverted(SecondsSince(start));
        failed = true;
        continue;
      }
      converted = shown == PreviewRun::Outcome::kShown;
    } else {
      converted = converter.Konwertuj(input.c_str(), output.c_str()) == 2;
    }
    const double seconds = SecondsSince(start);
    const ConversionReport& report = converter.LastConversion();
    if (progress.Wanted()) progress.Finish(report.bytesRead);
    stopped = reportOutcome(converted, report, seconds);
  }
  convertGroup();
  if (previewing && !preview.Finish()) failed = true;
  if (ShowStats && !inputs.empty()) stats.Report(loadSeconds);
  return status();
}

}  // namespace wordgrist
