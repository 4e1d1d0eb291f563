// Temporary: the file an output is written to beside its name, `.NAME.wordgrist-XXXXXX`,
// and renamed over NAME only once it is complete; and what removes it when a signal
// ends the process first.
//
// Every temporary that exists is noted where a signal handler can find it, and every
// signal waits (SignalsHeld) while one is made, renamed or removed, so that a handler
// that removes them (RemovePendingTemporaries) never misses one that exists, nor removes
// a name already published. A handler on another thread cannot be held off that way: it
// waits for the thread that holds its signals instead. Many temporaries are pending at
// once when many files are converted together.
//
//   Temporary temp;
//   int fd = temp.Create(directory, "out.txt", "dir", 0666);   // -1: errno
//   ... write fd, flush, close ...
//   { SignalsHeld held; ok = temp.RenameOver(directory, "out.txt"); }
//   // or temp.Remove(directory)
#ifndef WORDGRIST_CONVERSION_OUTPUT_TEMPORARY_H_
#define WORDGRIST_CONVERSION_OUTPUT_TEMPORARY_H_

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace wordgrist {

// Letters in a temporary's name that another run is unlikely to pick at the same time.
inline constexpr size_t kRandomLetters = 6;

// A temporary's name for name: .NAME.wordgrist-XXXXXX, NAME cut short where the whole
// would pass the name limit; the X are for RandomLetters.
std::string TemporaryName(const std::string& name);

// Fills count (at most kRandomLetters) letters at to.
void RandomLetters(char* to, size_t count);

// Every signal held on this thread for the lifetime of the object, so that the steps
// between are one for a signal handler that removes the temporaries. Once the handler
// has started, a thread that would hold them waits here for the process to end.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;  // a handler holds its name's address
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() = default;  // removing is the owner's: it knows the directory

  // Makes the temporary for name in the directory open at directory, with mode (as the
  // umask and the directory's default ACL leave it): its descriptor open for writing,
  // or -1 with errno set.
  int Create(int directory, const std::string& name, mode_t mode);
  bool pending() const { return pending_; }
  const std::string& name() const { return name_; }

  // Renames it over target in directory, with signals held by the caller. False with
  // errno set, the temporary still pending.
  bool RenameOver(int directory, const std::string& target);
  // Removes it from directory, if pending.
  void Remove(int directory);

 private:
  void Forget();

  std::string name_;
  bool pending_ = false;
  int slot_ = -1;  // where a signal handler finds it, or -1
};

// Removes every pending temporary, relative to its directory's descriptor. Safe to call
// from a signal handler: what a handler must do before the process dies.
void RemovePendingTemporaries();

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_TEMPORARY_H_
