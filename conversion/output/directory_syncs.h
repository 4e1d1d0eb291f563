// DirectorySyncs: the directories to flush to the disk once, after the renames of many
// outputs made in them, rather than once for each output: each directory is noted once
// however many outputs took their names in it, and the flushes wait side by side, which
// the file system commits together.
//
//   DirectorySyncs later;
//   out.Publish(&later);        // for every output of a batch
//   later.SyncAll();            // or when it goes out of scope
#ifndef WORDGRIST_CONVERSION_OUTPUT_DIRECTORY_SYNCS_H_
#define WORDGRIST_CONVERSION_OUTPUT_DIRECTORY_SYNCS_H_

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace wordgrist {

class DirectorySyncs {
 public:
  DirectorySyncs() = default;
  ~DirectorySyncs();  // flushes what is left
  DirectorySyncs(const DirectorySyncs&) = delete;
  DirectorySyncs& operator=(const DirectorySyncs&) = delete;

  // Notes the directory open at fd (any kind of descriptor), once however often added.
  void Add(int directory);
  size_t size() const { return entries_.size(); }
  // Takes over the directories of other, which is left empty.
  void Take(DirectorySyncs& other);
  // Flushes them all, several at a time.
  void SyncAll();

 private:
  struct Entry {
    dev_t dev;
    ino_t ino;
    int fd;
  };
  std::vector<Entry> entries_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_DIRECTORY_SYNCS_H_
