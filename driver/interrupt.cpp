#include "driver/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include "conversion/output/temporary.h"
#include "driver/progress_display.h"

namespace wordgrist {

namespace {

// Every signal whose default action ends the process, but SIGXFSZ, which is ignored,
// and those below that may mean a fault in the program itself; the real-time signals
// follow, SIGRTMIN to SIGRTMAX, which end a process too and are no constants.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT, SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGIO,  SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,  SIGSTKFLT};

// The signals a fault in the program raises. One sent by another process (kill, or
// abort(), which raises SIGABRT) removes the temporary like any other; one raised by a
// faulting instruction leaves it, since the program's memory can no longer be trusted,
// and its name says which output it was for. A handler already in place (a sanitizer's
// report) is kept.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Ends the process by the signal's default action, as if no handler had been there.
void DieOf(int signal) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // The signal is blocked while its handler runs; raise it again and let it through. A
  // faulting instruction, run again when the handler returns, ends the process too.
  raise(signal);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

extern "C" void RemoveTemporaryAndDie(int signal) {
  // Only async-signal-safe calls from here on.
  RemovePendingTemporaries();
  EndProgressLine();
  DieOf(signal);
}

extern "C" void RemoveTemporaryIfSentAndDie(int signal, siginfo_t* info, void*) {
  // si_code <= 0: SI_USER, SI_QUEUE, SI_TKILL and the like, a signal that was sent.
  if (info != nullptr && info->si_code <= 0) {
    RemoveTemporaryAndDie(signal);
    return;
  }
  DieOf(signal);
}

void RemoveTemporaryOnFault(int signal) {
  struct sigaction action = {};
  if (sigaction(signal, nullptr, &action) != 0) return;
  if ((action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler != SIG_DFL) return;
  action = {};
  action.sa_sigaction = RemoveTemporaryIfSentAndDie;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void RemoveTemporaryOn(int signal) {
  struct sigaction action = {};
  // A signal ignored at start (nohup, a background job) stays ignored.
  if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
  action = {};
  action.sa_handler = RemoveTemporaryAndDie;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  for (int signal : kEndingSignals) RemoveTemporaryOn(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) RemoveTemporaryOn(signal);
  for (int signal : kFaultSignals) RemoveTemporaryOnFault(signal);
}

}  // namespace wordgrist
