// RunFiles: what a run knows of its own files before its first conversion, so that no
// output overwrites a file the run reads and none is written to a descriptor the run
// was not handed.
//
// The files it reads (dictionary files and inputs) are guarded by identity (device and
// inode, links followed) and, for a path that does not lead to a file yet, by the name
// it leads to in its directory. The descriptors the process was started with are noted
// before it opens any file, so that a standard descriptor that was closed and now holds
// /dev/null is not taken for one it was given.
//
// The program makes one when it starts and hands it to every conversion
// (ConversionOptions::files); a converter with none guards nothing and takes every open
// descriptor for one it was handed.
//
//   RunFiles files;
//   files.NoteInherited(OpenDescriptors());          // before any file is opened
//   files.Guard({"keys", "repl", "a.txt"}, 2);       // before the first conversion
//   options.files = &files;
#ifndef WORDGRIST_CONVERSION_OUTPUT_RUN_FILES_H_
#define WORDGRIST_CONVERSION_OUTPUT_RUN_FILES_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wordgrist {

class RunFiles {
 public:
  // The files this run reads, by path. paths[inputsFrom] on are the inputs, which a
  // conversion in place may replace (the files before them, the dictionary's, come
  // first, so that a dictionary file that is also an input is guarded as the
  // dictionary). A path that leads nowhere, or to no regular file, guards nothing; an
  // empty list guards nothing. Replaces what was guarded before. Up to threads threads
  // look at the paths of a long list side by side: a tree's
  // thousands of files are looked at before the first is converted.
  void Guard(const std::vector<std::string>& paths, size_t inputsFrom = SIZE_MAX,
             unsigned threads = 1);

  // The index into the guarded paths of the file st describes, if guarded.
  std::optional<size_t> GuardedFile(const struct stat& st) const;
  // The index of the guarded path that leads to name in the directory directory
  // describes (a file that did not exist when guarded), if any.
  std::optional<size_t> GuardedName(const struct stat& directory, const std::string& name) const;
  // Whether index is one of the inputs, which in place replace themselves.
  bool IsInput(size_t index) const { return index >= inputsFrom_; }

  // The regular file Guard found an input to lead to (links followed), as it was then:
  // for the caller that would look at every input once more before the first
  // conversion. Null when the input led to no regular file, or was not guarded.
  struct Found {
    dev_t dev;
    ino_t ino;
    uint64_t size;
  };
  const Found* FoundInput(size_t input) const;

  // The descriptors the process was started with. Until this is called every open
  // descriptor counts as one.
  void NoteInherited(std::vector<int> open);
  bool WasInherited(int fd) const;

 private:
  struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileKey&) const = default;
  };
  struct NameKey {
    dev_t dev;  // of the directory
    ino_t ino;
    std::string name;
    bool operator==(const NameKey&) const = default;
  };
  struct KeyHash {
    size_t operator()(const FileKey& k) const;
    size_t operator()(const NameKey& k) const;
  };

  // Guards paths[index] without walking it, when it names a regular file in a directory
  // (no link at its end) as its lstat st says: what a walk would find, at the cost of that
  // lstat, and one stat of each directory, which most paths share (directories).
  bool GuardRegular(const std::string& path, const struct stat& st, size_t index,
                    std::unordered_map<std::string, FileKey>& directories);
  void Note(const struct stat& st, size_t index);

  std::unordered_map<FileKey, size_t, KeyHash> files_;
  std::vector<std::optional<Found>> found_;  // for each path guarded
  std::unordered_map<NameKey, size_t, KeyHash> names_;
  size_t inputsFrom_ = SIZE_MAX;
  bool inheritedKnown_ = false;
  std::vector<int> inherited_;  // sorted
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_RUN_FILES_H_
