// Loading a dictionary from the files the wordgrist program reads: a key file and a
// replacement file (NUL-terminated words paired by position), or a pairs file (lines
// KEY<TAB>REPLACEMENT, with the escapes \t \n \r \\ \xHH). The program loads through
// these same readers, so a file reads here as it reads there, and a file that breaks
// the format is reported in the program's words, with the word or line it stops at.
//
//   wordgrist::KeySet keys;
//   std::string error;
//   if (!wordgrist::LoadPairsFile("british-american.tsv", &keys, &error)) {
//     std::fprintf(stderr, "%s\n", error.c_str());   // "FILE: line 3: no TAB ..."
//   } else if (!error.empty()) {
//     /* a warning: words of one file without a partner, left out */
//   }
//
// Loads may run on several threads at once; each takes its turn.
#ifndef WORDGRIST_DICTIONARY_FILES_H_
#define WORDGRIST_DICTIONARY_FILES_H_

#include <string>

#include <wordgrist/key_set.h>

namespace wordgrist {

struct LoadOptions {
  // Keys equal but for letter case are one key, the first in file order, as they are to
  // the program with -i or --keep-case: the keys are loaded folded to lower case. Give it
  // when the replacer ignores case, for which keys of the same letters would otherwise
  // meet in byte order rather than file order.
  bool ignoreCase = false;
};

// Adds the file's pairs to *keys. False, with the reason in *error (the line the program
// writes to standard error, without its "wordgrist: "), when a file cannot be read,
// breaks the format or holds no key; *keys then holds what was read before. True with
// *error empty, or holding a warning the program also gives (a last word without its
// NUL, words without a partner: left out).
bool LoadPairsFile(const std::string& path, KeySet* keys, std::string* error,
                   const LoadOptions& options = {});
bool LoadWordFiles(const std::string& keysPath, const std::string& replacementsPath, KeySet* keys,
                   std::string* error, const LoadOptions& options = {});

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_FILES_H_
