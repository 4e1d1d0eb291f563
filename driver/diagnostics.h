// Diagnostics: the lines the program writes to standard error.
//
// Every failure and every warning is one line, "wordgrist: SUBJECT: reason", where the
// subject is the file (or option) concerned; a line without a subject is
// "wordgrist: reason". Reasons from the system come from strerror. A name holding a
// control byte is shown quoted, so that it can neither move the terminal nor break the
// line: see QuoteName. A value from outside within a reason is shown by QuoteValue.
//
//   ReportProblem(path, SystemReason(errno));
//   ReportProblem(path, "warning: ...");
//   ReportProblem("", "no input file given");
//   ReportProblem(out, "would overwrite input " + FileSubject(in));
#ifndef WORDGRIST_DRIVER_DIAGNOSTICS_H_
#define WORDGRIST_DRIVER_DIAGNOSTICS_H_

#include <string>
#include <string_view>

namespace wordgrist {

// Writes one line to standard error. The subject is shown as QuoteName shows it; an
// empty subject is left out.
void ReportProblem(std::string_view subject, std::string_view reason);

// A name as a message shows it: as it is when it holds no control byte (below 0x20, or
// 0x7f); otherwise quoted as a shell reads $'...', each such byte as an escape (\n, \t,
// \x1b, ...) and ' and \ escaped, so that what is shown can be pasted back.
std::string QuoteName(std::string_view name);

// How a file path stands in a message: QuoteName of it, or "" when it is empty.
std::string FileSubject(std::string_view path);

// How any other value from outside (an option's value, a setting) stands within a
// reason: in double quotes, or quoted as QuoteName quotes it when it holds a control
// byte, so that no value can move the terminal or forge a line of its own.
std::string QuoteValue(std::string_view value);

// The system's text for an errno value; fallback when the system gave none.
std::string SystemReason(int error, std::string_view fallback = "failed");

// The usage line that follows the wrong-parameter message.
void ReportUsage();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_DIAGNOSTICS_H_
