#include "driver/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include "conversion/output_file.h"
#include "driver/progress_display.h"

namespace wordgrist {

namespace {

// Every signal whose default action ends the process, but those that mean a fault in
// the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), and
// SIGXFSZ, which is ignored; the real-time signals follow, SIGRTMIN to SIGRTMAX, which
// end a process too and are no constants.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT, SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGIO,  SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,  SIGSTKFLT};

extern "C" void RemoveTemporaryAndDie(int signal) {
  // Only async-signal-safe calls from here on.
  OutputFile::RemovePendingTemporary();
  EndProgressLine();
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // The signal is blocked while its handler runs; raise it again and let it through.
  raise(signal);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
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
}

}  // namespace wordgrist
