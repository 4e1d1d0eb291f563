// The job sequence: the whole run of the program, from the converter's creation to its
// destruction, and the exit status that sums it up. It goes in stages: the arguments
// scanned and checked, the conversions prepared, the dictionary loaded, the inputs
// gathered, the files the run reads guarded and the engines built, each input converted
// (input_conversions.h), the run reported.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
#include "driver/compiled_run.h"
#include "driver/descriptor_limit.h"
#include "driver/diagnostics.h"
#include "driver/dictionary_check.h"
#include "driver/engine_settings.h"
#include "driver/help.h"
#include "driver/input_conversions.h"
#include "driver/input_list.h"
#include "driver/memory_budget.h"
#include "driver/messages.h"
#include "driver/preview_run.h"
#include "driver/problem_wording.h"
#include "driver/progress_display.h"
#include "matching/processors.h"

namespace wordgrist {

namespace {

// What the exit status sums up. A preview's statuses are diff's.
class RunVerdict {
 public:
  explicit RunVerdict(const PreviewRun& preview) : preview_(preview) {}

  bool wrongUsage = false;
  bool failed = false;

  int Status() const {
    if (Options.preview != PreviewKind::kNone) {
      return wrongUsage || failed     ? kExitTrouble
             : preview_.wouldChange() ? kExitWouldChange
                                      : kExitNoChange;
    }
    return wrongUsage ? kExitWrongUsage : failed ? kExitFailed : kExitOk;
  }

 private:
  const PreviewRun& preview_;
};

// The dictionary as the messages name it: the compiled file, the pairs file, or the key
// file.
const std::string& DictionaryName() {
  return Options.compiled ? *Options.compiled : Options.pairs ? *Options.pairs : FROM;
}

void SayHowLoadWent(const LoadReport& load, bool wrongParameters) {
  ReportLoad(load, {FROM, TU, Options.pairs.value_or("")}, wrongParameters);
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

// Whether any output of this command line is the standard output. An -o given where it
// is wrong (with --in-place or --check) counts too: whoever wrote it reads standard
// output as data.
bool WritesStandardOutput(int argc, const char* const argv[], const RunFiles& files) {
  if (!IsOutputMask(NACO)) return IsStandardOutput(OutputPath(NACO), files);
  for (int i = 1; i < argc; ++i) {
    if (InputMask.Contains(i) && IsStandardOutput(OutputNameFor(NACO, argv[i]), files)) return true;
  }
  return false;
}

// The converter's options: the command line's, the environment's engine, the memory the
// machine has, the preview and the progress display. A WORDGRIST_ENGINE it cannot take
// fails the run, which then converts nothing.
ConversionOptions PrepareConversions(Konwersja& converter, RunFiles& files, PreviewRun& preview,
                                     ProgressDisplay& progress, RunVerdict& verdict, int& count) {
  ConversionOptions options = ConversionOptionsFor(Options);
  options.files = &files;
  if (Options.preview != PreviewKind::kNone) preview.Configure(options);
  if (!EngineSettingsFromEnvironment(options)) {
    verdict.failed = true;
    count = 0;
  }
  // A dictionary too large for the machine ends in a clear "out of memory" from the
  // loader or the compiler, not in the kernel's killing the process half-way.
  const uint64_t budget = MemoryBudget();
  SetPoolReserveLimit(Konwersja::poolHeader, budget);
  options.memoryBudget = budget;
  if (progress.Wanted()) options.progress = [&progress](uint64_t done) { progress.Update(done); };
  converter.SetConversionOptions(options);
  return options;
}

// Loads the dictionary and says how it went; returns the seconds it took. Under
// --check, every pair is shown to the check and every line that breaks the format is
// named, in file order, as it is found.
double LoadDictionary(Konwersja& converter, DictionaryCheck& check, bool wrongParameters) {
  if (Options.checkOnly) {
    converter.ObservePairs([&check](const char* key, const char* text, uint64_t number) {
      check.Note(key, text, number);
    });
    converter.ObserveLoadProblems([&check, wrongParameters](const LoadReport& problem) {
      SayHowLoadWent(problem, wrongParameters);
      check.NoteLoadProblem();
    });
  }
  const auto start = std::chrono::steady_clock::now();
  if (Options.compiled) {
    UseCompiledDictionary(converter, *Options.compiled, wrongParameters);
  } else if (Options.pairs) {
    converter.CreateDCTFromPairs(InputPath(*Options.pairs).c_str());
  } else {
    converter.CreateDCT(FROM.c_str(), TU.c_str());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (check.LoadProblems() == 0) SayHowLoadWent(converter.LastLoad(), wrongParameters);
  return seconds;
}

// Whether the dictionary has no key, said so.
bool DictionaryEmpty(const Konwersja& converter) {
  if (converter.Root != nullptr || converter.UsesCompiled()) return false;
  PrintEmptyDictionary();
  // A compiled file that cannot be used has said why.
  if (!converter.LastLoad().Fatal() && !Options.compiled) {
    ReportNoKeys(DictionaryName());
  }
  return true;
}

// The inputs the run converts: folders walked, the list read. None when several would
// go to one output, or when the dictionary was cut short by an error: it would convert
// without some of its keys, output that looks right and is not.
std::vector<std::string> GatherInputs(int argc, const char* const argv[], int count,
                                      bool wrongParameters, const Konwersja& converter,
                                      RunVerdict& verdict) {
  std::vector<std::string> inputs;
  if (count > 0 || (Options.filesFrom && !wrongParameters)) {
    switch (CollectInputs(argc, argv, inputs)) {
      case InputsRead::kAll:
        break;
      case InputsRead::kFolderFailed:
        verdict.failed = true;
        break;
      case InputsRead::kListFailed:
        verdict.failed = true;
        inputs.clear();
        break;
    }
  }
  if ((ARGMASK & kFurtherInput || inputs.size() > 1) && !Options.inPlace &&
      Options.preview == PreviewKind::kNone && !IsOutputMask(NACO)) {
    inputs.clear();
    PrintNeedOutputMask();
    ReportNeedMask(NACO);
    verdict.wrongUsage = true;
  }
  if (converter.LastLoad().Fatal()) inputs.clear();
  return inputs;
}

// No output may overwrite a file the run reads, whether read already or still to come:
// all of them are known before the first conversion. Returns how the messages name
// them, in the order guarded.
std::vector<std::string> GuardReadFiles(const std::vector<std::string>& inputs, RunFiles& files) {
  std::vector<std::string> readPaths, readFiles;
  if (Options.compiled) {
    readPaths = {*Options.compiled};
    readFiles = {"the compiled dictionary " + FileSubject(*Options.compiled)};
  } else if (Options.pairs) {
    readPaths = {InputPath(*Options.pairs)};
    readFiles = {"the pairs file " + FileSubject(*Options.pairs)};
  } else {
    readPaths = {FROM, TU};
    readFiles = {"the key file " + FileSubject(FROM), "the replacement file " + FileSubject(TU)};
  }
  const size_t inputsFrom = readPaths.size();
  for (const std::string& name : inputs) {
    readPaths.push_back(InputPath(name));
    readFiles.push_back("input " + FileSubject(name));
  }
  files.Guard(readPaths, inputsFrom,
              Options.threads != 0 ? Options.threads : AvailableProcessors());
  return readFiles;
}

// The engines, compiled before the first input is touched, and the tree given back
// first: its pairs are all the engines need, and the two never take memory at once.
bool PrepareEngines(Konwersja& converter, const ConversionOptions& options) {
  if (converter.PrepareConversion(true)) return true;
  ReportPreparation(converter.LastConversion(), DictionaryName(),
                    options.match.engine != Engine::kAuto);
  return false;
}

}  // namespace

int RunWordgrist(int argc, const char* const argv[], RunFiles& files) {
  const auto runStart = std::chrono::steady_clock::now();
  // The converter comes first, since it creates the memory pool, and, being a local, is
  // destroyed last, when everything else is done.
  Konwersja converter;
  int count = ScanArguments(argc, argv);
  PreviewRun preview(Options.preview);
  RunVerdict verdict(preview);
  // Asked for, they are all a run does, whatever else the command line holds.
  if (Options.request == InfoRequest::kHelp) return PrintHelp();
  if (Options.request == InfoRequest::kVersion) return PrintVersion();
  // Converted data on standard output must not have a message in their midst.
  SendMessagesToStandardError(Options.preview != PreviewKind::kNone ||
                              WritesStandardOutput(argc, argv, files));
  count = CheckArguments(count);
  const bool wrongParameters = !ArgumentsAcceptable(ARGMASK);
  verdict.wrongUsage = wrongParameters;
  ProgressDisplay progress(Options.progress, isatty(STDERR_FILENO) == 1, runStart);
  const ConversionOptions options =
      PrepareConversions(converter, files, preview, progress, verdict, count);

  // Loaded even after wrong parameters, so that a broken dictionary is reported in the
  // same run as a broken command line.
  DictionaryCheck check(Options.pairs ? DictionaryFile::kPairs : DictionaryFile::kKeys,
                        options.match.ignoreCase);
  const double loadSeconds = LoadDictionary(converter, check, wrongParameters);
  const LoadReport& load = converter.LastLoad();
  if (load.Fatal()) verdict.failed = true;
  const bool empty = DictionaryEmpty(converter);
  if (empty) verdict.failed = true;
  if (Options.checkOnly && !wrongParameters) {
    if (Options.compiled ? !ReportCompiledCheck(converter, *Options.compiled, !empty)
                         : !check.Report(DictionaryName(), load, empty)) {
      verdict.failed = true;
    }
    return verdict.Status();
  }
  if (empty) return verdict.Status();
  if (Options.compile) {
    if (wrongParameters || load.Fatal()) return verdict.Status();
    const std::vector<std::string> dictionaryFiles =
        Options.pairs ? std::vector<std::string>{InputPath(*Options.pairs)}
                      : std::vector<std::string>{FROM, TU};
    if (!CompileDictionary(converter, *Options.compile, dictionaryFiles, files)) {
      verdict.failed = true;
    }
    return verdict.Status();
  }

  const std::vector<std::string> inputs =
      GatherInputs(argc, argv, count, wrongParameters, converter, verdict);
  // Before any input is opened: the many-files window, which a preview does not use,
  // is sized by the limit.
  if (inputs.size() > 1 && Options.preview == PreviewKind::kNone) {
    WidenDescriptorLimit(kGroupDescriptors);
  }
  std::vector<std::string> readFiles;
  if (!inputs.empty()) {
    readFiles = GuardReadFiles(inputs, files);
    if (!PrepareEngines(converter, options)) {
      verdict.failed = true;
      return verdict.Status();
    }
  }

  InputConversions conversions(converter, files, preview, progress, readFiles);
  conversions.ConvertEach(inputs);
  if (conversions.failed()) verdict.failed = true;
  if (Options.preview != PreviewKind::kNone && !preview.Finish()) verdict.failed = true;
  if (Options.showStats && !inputs.empty()) conversions.stats().Report(loadSeconds);
  return verdict.Status();
}

}  // namespace wordgrist
