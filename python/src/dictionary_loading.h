// Loading a dictionary from the program's files for Replacer.from_pairs_file and
// from_word_files: by the library's loaders, which read a file as the program reads it and
// word a problem as the program does.
#ifndef WORDGRIST_PYTHON_DICTIONARY_LOADING_H_
#define WORDGRIST_PYTHON_DICTIONARY_LOADING_H_

#include <wordgrist/key_set.h>
#include <string>

namespace wordgrist::python {

// The pairs of a pairs file (keys, empty: one file) or of a key file and a replacement
// file. A file that cannot be opened, or is a folder, raises the OSError Python's open()
// would; one that breaks the format raises ValueError with the program's message (naming
// the line or the word); the program's warnings (words left out) are UserWarnings.
// foldCase: keys equal but for letter case are one key, the first in file order.
KeySet LoadPairsFileArgument(const std::string& path, bool foldCase);
KeySet LoadWordFilesArgument(const std::string& keys, const std::string& replacements,
                             bool foldCase);

}  // namespace wordgrist::python

#endif  // WORDGRIST_PYTHON_DICTIONARY_LOADING_H_
