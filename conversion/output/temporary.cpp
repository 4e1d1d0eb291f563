#include "conversion/output/temporary.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

namespace wordgrist {

namespace {

constexpr char kTemporaryTag[] = ".wordgrist-";

// The temporaries being written, for a signal handler: each one's directory and its
// name there. More than many files converted at once hold (kGroupFiles).
constexpr size_t kPendingSlots = 4096;
struct PendingSlot {
  std::atomic<bool> taken{false};
  std::atomic<int> directory{-1};
  std::atomic<const char*> name{nullptr};
};
PendingSlot pendingSlots[kPendingSlots];
// Threads in the middle of making, renaming or removing a temporary; a handler waits
// for them, and once it has said the process is dying none starts again.
std::atomic<int> pendingBusy{0};
std::atomic<bool> pendingDying{false};

// Slot handling, with signals held by the caller. -1 when all are taken; the temporary
// is then made all the same, and a signal could leave it behind.
int TakePendingSlot(int directory, const char* name) {
  for (size_t i = 0; i < kPendingSlots; ++i) {
    PendingSlot& slot = pendingSlots[i];
    bool expected = false;
    if (!slot.taken.compare_exchange_strong(expected, true)) continue;
    slot.directory.store(directory);
    slot.name.store(name);
    return static_cast<int>(i);
  }
  return -1;
}

void GiveBackPendingSlot(int& index) {
  if (index < 0) return;
  PendingSlot& slot = pendingSlots[index];
  slot.name.store(nullptr);
  slot.taken.store(false);
  index = -1;
}

}  // namespace

void RandomLetters(char* to, size_t count) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLetters];
  if (getrandom(bytes, count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
    // No entropy yet: the process, the time and a counter differ between runs enough.
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                   (static_cast<uint64_t>(++counter) << 20);
    for (size_t i = 0; i < count; ++i, mix = mix * 6364136223846793005u + 1442695040888963407u) {
      bytes[i] = static_cast<unsigned char>(mix >> 56);
    }
  }
  for (size_t i = 0; i < count; ++i) to[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
}

std::string TemporaryName(const std::string& name) {
  const size_t room = NAME_MAX - 1 - (sizeof kTemporaryTag - 1) - kRandomLetters;
  std::string temp(1, '.');
  temp.append(name, 0, room).append(kTemporaryTag).append(kRandomLetters, 'X');
  return temp;
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before_);
  pendingBusy.fetch_add(1);
  // The handler is removing what is pending and the process about to end: wait for
  // the end with every signal held.
  if (pendingDying.load()) {
    pendingBusy.fetch_sub(1);
    for (;;) pause();
  }
}

SignalsHeld::~SignalsHeld() {
  pendingBusy.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

int Temporary::Create(int directory, const std::string& name, mode_t mode) {
  name_ = TemporaryName(name);
  int fd = -1;
  int made = 0;
  {
    SignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
      RandomLetters(name_.data() + name_.size() - kRandomLetters, kRandomLetters);
      fd = openat(directory, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
      if (fd >= 0 || errno != EEXIST) break;
    }
    made = errno;
    if (fd >= 0) {
      pending_ = true;
      slot_ = TakePendingSlot(directory, name_.c_str());
    }
  }
  if (fd < 0) {
    name_.clear();
    errno = made;
  }
  return fd;
}

bool Temporary::RenameOver(int directory, const std::string& target) {
  if (renameat(directory, name_.c_str(), directory, target.c_str()) != 0) return false;
  Forget();
  return true;
}

void Temporary::Remove(int directory) {
  if (!pending_) return;
  SignalsHeld held;
  GiveBackPendingSlot(slot_);
  unlinkat(directory, name_.c_str(), 0);
  Forget();
}

void Temporary::Forget() {
  GiveBackPendingSlot(slot_);
  pending_ = false;
  name_.clear();
}

void RemovePendingTemporaries() {
  pendingDying.store(true);
  const timespec wait{0, 100'000};
  while (pendingBusy.load() > 0) nanosleep(&wait, nullptr);
  for (const PendingSlot& slot : pendingSlots) {
    if (const char* name = slot.name.load()) unlinkat(slot.directory.load(), name, 0);
  }
}

}  // namespace wordgrist
