// What --help and --version print on standard output.
//
// The options' part of the help is made from the option table (option_table.h), so an
// option added there is listed without more ado.
//
//   if (Options.request == InfoRequest::kHelp) return PrintHelp();   // exit status 0
#ifndef WORDGRIST_DRIVER_HELP_H_
#define WORDGRIST_DRIVER_HELP_H_

#include <string>

namespace wordgrist {

// The usage summary: how the program is called, every option of the table with what it
// does, and what "-", "--" and the exit statuses mean; lines of at most 79 columns.
std::string HelpText();

// "wordgrist VERSION\n", VERSION being the one the package carries.
std::string VersionText();

// Write the text to standard output and return the exit status: 0, or 1 when it could
// not be written.
int PrintHelp();
int PrintVersion();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_HELP_H_
