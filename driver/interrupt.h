// Interrupt handling: a run stopped by a signal leaves no half-written temporary file.
//
// Call InstallInterruptHandlers() once at start. On SIGINT, SIGTERM, SIGHUP and every
// other signal that ends a process by default (SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1/2,
// SIGIO, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR, SIGSTKFLT, and SIGRTMIN to SIGRTMAX), but
// those of a fault in the program, the temporary output being written is removed and
// the signal is raised again with its default action, so that the process ends the way
// the sender expects (a shell sees status 128 + the signal's number). SIGXFSZ is
// ignored: an output that reaches the file-size limit (ulimit -f) then fails its write
// with EFBIG like any other write failure, so its temporary is removed, the failure
// reported and the other inputs converted, instead of the process dying with the
// temporary left behind.
#ifndef WORDGRIST_DRIVER_INTERRUPT_H_
#define WORDGRIST_DRIVER_INTERRUPT_H_

namespace wordgrist {

void InstallInterruptHandlers();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_INTERRUPT_H_
