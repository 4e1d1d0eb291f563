#include "driver/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include "conversion/output_file.h"
#include "driver/progress_display.h"

namespace wordgrist {

namespace {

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

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  // Every signal whose default action ends the process, but those that mean a fault in
  // the program itself.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                     SIGVTALRM, SIGPROF}) {
    struct sigaction action = {};
    // A signal ignored at start (nohup, a background job) stays ignored.
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace wordgrist
