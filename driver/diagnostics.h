// Diagnostics: the lines the program writes to standard error.
//
// Every failure and every warning is one line, "wordgrist: SUBJECT: reason", where the
// subject is the file (or option) concerned; a line without a subject is
// "wordgrist: reason". Reasons from the system come from strerror.
//
//   ReportProblem(path, SystemReason(errno));
//   ReportProblem(path, "warning: ...");
//   ReportProblem("", "no input file given");
#ifndef WORDGRIST_DRIVER_DIAGNOSTICS_H_
#define WORDGRIST_DRIVER_DIAGNOSTICS_H_

#include <string>
#include <string_view>

namespace wordgrist {

// Writes one line to standard error. An empty subject is left out; newlines inside the
// subject are shown as "?" so that one problem stays one line.
void ReportProblem(std::string_view subject, std::string_view reason);

// How a file path stands as a subject: itself, or "" when it is empty.
std::string FileSubject(std::string_view path);

// The system's text for an errno value; fallback when the system gave none.
std::string SystemReason(int error, std::string_view fallback = "failed");

// The usage line that follows the wrong-parameter message.
void ReportUsage();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_DIAGNOSTICS_H_
