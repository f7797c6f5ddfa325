// Signal handling for the terminal backend: every signal that ends the process takes back
// unfinished files and restores the terminal with async-signal-safe calls only, then dies of
// the same signal (one that comes while a child runs is the child's first, and waits for its
// end); a stop gives the terminal back before it stops; SIGINT, SIGWINCH and SIGCONT set
// flags; a write past the file size limit or into a closed pipe just fails.
#include "platform/console/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/dos.h"

namespace {
constexpr size_t RestoreCapacity = 256;
char RestoreBytes[RestoreCapacity];
size_t RestoreLength = 0;
termios OriginalMode;
int WakePipe[2] = {-1, -1};
volatile sig_atomic_t ResizeFlag = 0;
volatile sig_atomic_t InterruptFlag = 0;
volatile sig_atomic_t ContinueFlag = 0;
volatile sig_atomic_t ChildRuns = 0;
volatile sig_atomic_t EndingSignal = 0;    // the first ending signal that came while a child ran
volatile sig_atomic_t SignalToPass = 0;    // the last one, not yet passed to the child's own children
volatile sig_atomic_t Installed = 0;

// Every signal whose default action ends the process, but SIGINT (the break) and the two
// below; the real-time signals too (InstallTerminalSignals).
constexpr int DeadlySignals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                 SIGXCPU,   SIGPWR,  SIGSTKFLT, SIGIO, SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,
                                 SIGILL,    SIGSYS,  SIGTRAP};
// A write past the file size limit (SIGXFSZ) or into a pipe without a reader (SIGPIPE) fails
// with EFBIG or EPIPE instead, which the copy reports and takes back. Caught by a handler
// that does nothing rather than ignored: a program run from here gets their default again.
constexpr int FailingWriteSignals[] = {SIGXFSZ, SIGPIPE};
// The signals of a fault in the program itself: returning from their handler would only
// fault again, so they end the process at once, a child running or not.
constexpr int FaultSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
constexpr int DeadlyFlags = SA_RESETHAND | SA_NODEFER;

template <class Each>
void ForEachDeadlySignal(const Each& each) {
  for (int signal : DeadlySignals) each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

void RestoreTerminal() {
  if (RestoreLength > 0) {
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, RestoreBytes, RestoreLength);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &OriginalMode);
}

void Wake() {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(WakePipe[1], &byte, 1);
  errno = saved;
}

void Handle(int signal, void (*handler)(int), int flags);

bool IsFault(int signal) { return std::find(std::begin(FaultSignals), std::end(FaultSignals), signal) != std::end(FaultSignals); }

// Takes back, gives the terminal back and dies of the signal, its default action restored.
[[noreturn]] void DieOf(int signal) {
  TakeBackUnfinishedFilesAtSignal();
  RestoreTerminal();
  Handle(signal, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal whose default action does not end the process
}

void OnDeadlySignal(int signal) {
  if (ChildRuns && !IsFault(signal)) {
    // The terminal is the child's: ending now would restore it under the child and leave the
    // child running. The wait for the child passes the signal on and ends the process after.
    const int saved = errno;
    if (!EndingSignal) EndingSignal = signal;
    SignalToPass = signal;
    Handle(signal, OnDeadlySignal, DeadlyFlags);  // SA_RESETHAND took it away
    errno = saved;
    Wake();
    return;
  }
  DieOf(signal);
}

void OnInterrupt(int signal) {
  if (ChildRuns) return;
  if (InterruptFlag) DieOf(signal);  // a second one while the first is not yet acted on: stop now
  InterruptFlag = 1;
  Wake();
}

void OnFailingWrite(int) {}

void OnResize(int) {
  ResizeFlag = 1;
  Wake();
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// Job control's stop (Ctrl+Z): the shell gets its own screen and terminal mode back, the
// process stops as it would have, and goes on here at SIGCONT. While a child has the
// terminal, it is the child's to give back.
void OnStop(int signal) {
  const int saved = errno;
  if (!ChildRuns) RestoreTerminal();
  Handle(signal, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal);
  sigprocmask(SIG_BLOCK, &stop, nullptr);  // the return from the handler unblocks it again
  Handle(signal, OnStop, SA_RESTART);
  errno = saved;
}

// Whoever stopped the process, others may have written to the terminal meanwhile.
void OnContinue(int) {
  if (ChildRuns) return;  // taking the terminal back from the child repaints anyway
  ContinueFlag = 1;
  Wake();
}
}  // namespace

void InstallTerminalSignals(const std::string& restoreBytes, const termios& original) {
  RestoreLength = std::min(restoreBytes.size(), RestoreCapacity);
  std::memcpy(RestoreBytes, restoreBytes.data(), RestoreLength);
  OriginalMode = original;
  if (WakePipe[0] < 0 && pipe(WakePipe) == 0) {
    for (int fd : WakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  ForEachDeadlySignal([](int signal) { Handle(signal, OnDeadlySignal, DeadlyFlags); });
  for (int signal : FailingWriteSignals) Handle(signal, OnFailingWrite, SA_RESTART);
  Handle(SIGINT, OnInterrupt, 0);
  Handle(SIGWINCH, OnResize, SA_RESTART);
  Handle(SIGTSTP, OnStop, SA_RESTART);
  Handle(SIGCONT, OnContinue, SA_RESTART);
  Installed = 1;
}

void RemoveTerminalSignals() {
  if (!Installed) return;
  Installed = 0;
  ForEachDeadlySignal([](int signal) { Handle(signal, SIG_DFL, 0); });
  for (int signal : FailingWriteSignals) Handle(signal, SIG_DFL, 0);
  Handle(SIGINT, SIG_DFL, 0);
  Handle(SIGWINCH, SIG_DFL, 0);
  Handle(SIGTSTP, SIG_DFL, 0);
  Handle(SIGCONT, SIG_DFL, 0);
}

void SetInterruptsForChild(bool childRuns) {
  ChildRuns = childRuns ? 1 : 0;
  if (!childRuns) EndIfSignalledWhileChildRan();
}

int TakeSignalForChild() {
  const int signal = SignalToPass;
  SignalToPass = 0;
  return signal;
}

bool EndingSignalled() { return EndingSignal != 0; }

void EndIfSignalledWhileChildRan() {
  if (EndingSignal) DieOf(EndingSignal);
}

int SignalWakeFd() { return WakePipe[0]; }

void DrainSignalWake() {
  char buffer[64];
  while (WakePipe[0] >= 0 && read(WakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool TakeResizeSignal() {
  if (!ResizeFlag) return false;
  ResizeFlag = 0;
  return true;
}

bool InterruptSignalled() { return InterruptFlag != 0; }

bool TakeContinueSignal() {
  if (!ContinueFlag) return false;
  ContinueFlag = 0;
  return true;
}
