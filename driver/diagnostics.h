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

#include "library/message_text.h"

namespace wordgrist {

// Writes "wordgrist: " and ProblemLine(subject, reason) to standard error, as one line.
void ReportProblem(std::string_view subject, std::string_view reason);

// How any other value from outside (an option's value, a setting) stands within a
// reason: in double quotes, or quoted as QuoteName quotes it when it holds a control
// byte, so that no value can move the terminal or forge a line of its own.
std::string QuoteValue(std::string_view value);

// The usage line that follows the wrong-parameter message.
void ReportUsage();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_DIAGNOSTICS_H_
