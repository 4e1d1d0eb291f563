// The runs with a compiled dictionary: --compile FILE writes one, --compiled FILE (-D)
// converts with one in place of the dictionary's own files.
//
//   UseCompiledDictionary(converter, *Options.compiled, wrongParameters);
//   CompileDictionary(converter, *Options.compile, {FROM, TU}, files);
#ifndef WORDGRIST_DRIVER_COMPILED_RUN_H_
#define WORDGRIST_DRIVER_COMPILED_RUN_H_

#include <string>
#include <vector>

#include "dictionary/konwersja.h"

namespace wordgrist {

class RunFiles;  // conversion/output/run_files.h

// Has the converter convert with the compiled dictionary at path, after its options are
// set; says on standard error why it cannot (after wrong parameters, an empty path was
// simply not given, which the check has said). True when it can.
bool UseCompiledDictionary(Konwersja& converter, const std::string& path, bool wrongParameters);

// --check of a compiled dictionary: one line naming its keys and engines and whether it
// is usable; true when it is.
bool ReportCompiledCheck(const Konwersja& converter, const std::string& path, bool usable);

// Compiles the loaded dictionary into path, never over a file the run reads (readPaths,
// guarded in files, which the converter's options hold);
// says why not on standard error. True when it was written.
bool CompileDictionary(Konwersja& converter, const std::string& path,
                       const std::vector<std::string>& readPaths, RunFiles& files);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_COMPILED_RUN_H_
