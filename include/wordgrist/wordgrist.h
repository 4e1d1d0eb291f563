// The wordgrist library: rewriting bytes by a dictionary, in memory or as a stream, with
// the dictionary built in code or loaded from the program's dictionary files.
//
//   #include <wordgrist/wordgrist.h>   // with -I$PREFIX/include, linked with -lwordgrist
//
// replacer.h tells how to use it, dictionary_files.h how to load a dictionary, options.h
// what can be chosen, version.h which version this is.
#ifndef WORDGRIST_WORDGRIST_H_
#define WORDGRIST_WORDGRIST_H_

#include <wordgrist/dictionary_files.h>
#include <wordgrist/key_set.h>
#include <wordgrist/options.h>
#include <wordgrist/replacer.h>
#include <wordgrist/version.h>

#endif  // WORDGRIST_WORDGRIST_H_
