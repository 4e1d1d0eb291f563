// What the run says on standard error when loading the dictionary or converting an input
// went wrong, or went through with a loss: one "wordgrist: ..." line (diagnostics.h)
// each, worded from the report the loader or the conversion left.
//
//   ReportLoad(converter.LastLoad(), {FROM, TU, pairsPath}, wrongParameters);
//   ReportConversion(converter.LastConversion(), CO, TMP, readFiles);
#ifndef WORDGRIST_DRIVER_PROBLEM_WORDING_H_
#define WORDGRIST_DRIVER_PROBLEM_WORDING_H_

#include <string>
#include <vector>

#include "conversion/conversion_report.h"
#include "dictionary/load_report.h"
#include "library/load_message.h"

namespace wordgrist {

// How the load went, the files named by paths. After wrong parameters, a dictionary path
// that is empty was simply not given, which the check has already said; its open failure
// adds nothing.
void ReportLoad(const LoadReport& load, const DictionaryPaths& paths, bool wrongParameters);

// That a dictionary loaded without a fault holds no key.
void ReportNoKeys(const std::string& dictionary);

// That several inputs were given with an output that is no mask.
void ReportNeedMask(const std::string& output);

// Why an input is refused before its conversion: it is the file of an earlier input; its
// output is what the input by was converted into; it names a descriptor fd not open at
// start; it is standard input and the output a mask; the path problem of KeptPathProblem.
void ReportSameInput(const std::string& input, const std::string& earlier);
void ReportOutputTaken(const std::string& input, const std::string& output, const std::string& by);
void ReportNotOpen(const std::string& input, int fd);
void ReportNoNameForMask(const std::string& mask);
void ReportKeptPath(const std::string& input, const std::string& problem);

// Why input was not converted into output. readFiles: how the messages name each file
// the run reads, in the order they were guarded (RunFiles::Guard).
void ReportConversion(const ConversionReport& report, const std::string& input,
                      const std::string& output, const std::vector<std::string>& readFiles);

// What a replacement of output that went through could not keep of the file it replaced.
void ReportReplacementWarnings(const OutputDetails& details, const std::string& output);

// That the conversion of input ran on fewer threads than asked for, memory being short.
void ReportThreadsShort(const ConversionReport& report, const std::string& input);

// Why the engines for the dictionary could not be made; engineForced: WORDGRIST_ENGINE
// chose the engine that refused it.
void ReportPreparation(const ConversionReport& report, const std::string& dictionary,
                       bool engineForced);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_PROBLEM_WORDING_H_
