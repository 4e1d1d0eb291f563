/*
 * Passes dictionary work to the converter and turns its reason for failing into one diagnostic
 * line about the path, leaving the caller a bool.
 */
#include "driver/compiled_run.h"

#include "conversion/output/run_files.h"
#include "driver/diagnostics.h"

namespace wordgrist {

bool UseCompiledDictionary(Konwersja& converter, const std::string& path, bool wrongParameters) {
  std::string why;
  if (converter.UseCompiled(path.c_str(), &why)) return true;
  if (!(wrongParameters && path.empty())) ReportProblem(FileSubject(path), why);
  return false;
}

bool ReportCompiledCheck(const Konwersja& converter, const std::string& path, bool usable) {
  // Success is reported through ReportProblem as well; only the returned bool tells the two apart.
  ReportProblem(FileSubject(path),
                usable ? "a compiled dictionary of " + converter.DescribeEngines() + "; no problems"
                       : std::string("1 problem"));
  return usable;
}

bool CompileDictionary(Konwersja& converter, const std::string& path,
                       const std::vector<std::string>& readPaths, RunFiles& files) {
  // Must precede WriteCompiled, which could otherwise replace a dictionary file being read.
  files.Guard(readPaths);
  std::string why;
  if (converter.WriteCompiled(path.c_str(), &why)) return true;
  ReportProblem(FileSubject(path), why);
  return false;
}

}  // namespace wordgrist
