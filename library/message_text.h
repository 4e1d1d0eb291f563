// How names and system errors stand in a message, for the program's lines on standard
// error and the library's error texts alike.
//
// A line is "SUBJECT: reason", where the subject is the file (or option) concerned; the
// program writes it after "wordgrist: ", the library hands it to its caller as it is. A
// name holding a control byte is shown quoted, so that it can neither move the terminal
// nor break the line: see QuoteName.
//
//   ProblemLine(FileSubject(path), SystemReason(errno, "cannot be opened"))
#ifndef WORDGRIST_LIBRARY_MESSAGE_TEXT_H_
#define WORDGRIST_LIBRARY_MESSAGE_TEXT_H_

#include <string>
#include <string_view>

namespace wordgrist {

// "SUBJECT: reason", the subject as QuoteName shows it; "reason" alone when the subject
// is empty.
std::string ProblemLine(std::string_view subject, std::string_view reason);

// A name as a message shows it: as it is when it holds no control byte (below 0x20, or
// 0x7f); otherwise quoted as a shell reads $'...', each such byte as an escape (\n, \t,
// \x1b, ...) and ' and \ escaped, so that what is shown can be pasted back.
std::string QuoteName(std::string_view name);

// How a file path stands in a message: QuoteName of it, or "" when it is empty.
std::string FileSubject(std::string_view path);

// The system's text for an errno value; fallback when the system gave none.
std::string SystemReason(int error, std::string_view fallback = "failed");

}  // namespace wordgrist

#endif  // WORDGRIST_LIBRARY_MESSAGE_TEXT_H_
