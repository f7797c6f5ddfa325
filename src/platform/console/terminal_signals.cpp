// Signal handling for the terminal backend: the terminal given back, with async-signal-safe
// calls only, when a signal ends the process; a stop gives the terminal back before it
// stops; SIGINT, SIGWINCH and SIGCONT set flags; a write past the file size limit or into a
// closed pipe just fails. A signal the process found ignored stays ignored.
#include "platform/console/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/process_endings.h"

namespace {
constexpr size_t RestoreCapacity = 256;
char RestoreBytes[RestoreCapacity];
size_t RestoreLength = 0;
termios OriginalMode;
int WakePipe[2] = {-1, -1};
volatile sig_atomic_t ResizeFlag = 0;
volatile sig_atomic_t InterruptFlag = 0;
volatile sig_atomic_t ContinueFlag = 0;
volatile sig_atomic_t Installed = 0;

// A write past the file size limit (SIGXFSZ) or into a pipe without a reader (SIGPIPE) fails
// with EFBIG or EPIPE instead, which the copy reports and takes back. Caught by a handler
// that does nothing rather than ignored: a program run from here gets what the process found.
constexpr int FailingWriteSignals[] = {SIGXFSZ, SIGPIPE};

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

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// Caught only where the process did not find it ignored.
void Catch(int signal, void (*handler)(int), int flags) {
  if (!InheritedIgnored(signal)) Handle(signal, handler, flags);
}

void PutBack(int signal) { Handle(signal, InheritedIgnored(signal) ? SIG_IGN : SIG_DFL, 0); }

void OnInterrupt(int signal) {
  if (ChildRuns()) return;
  if (InterruptFlag) DieOfSignal(signal);  // a second one while the first is not yet acted on: stop now
  InterruptFlag = 1;
  Wake();
}

void OnFailingWrite(int) {}

void OnResize(int) {
  ResizeFlag = 1;
  Wake();
}

// Job control's stop (Ctrl+Z): the shell gets its own screen and terminal mode back, the
// process stops as it would have, and goes on here at SIGCONT. While a child has the
// terminal, it is the child's to give back.
void OnStop(int signal) {
  const int saved = errno;
  if (!ChildRuns()) RestoreTerminal();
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
  if (ChildRuns()) return;  // taking the terminal back from the child repaints anyway
  ContinueFlag = 1;
  Wake();
}
}  // namespace

void GiveTerminalBackAtSignal() {
  if (Installed) RestoreTerminal();
}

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
  InstallEndingSignals();
  for (int signal : FailingWriteSignals) Catch(signal, OnFailingWrite, SA_RESTART);
  Catch(SIGINT, OnInterrupt, 0);
  Handle(SIGWINCH, OnResize, SA_RESTART);
  Catch(SIGTSTP, OnStop, SA_RESTART);
  Handle(SIGCONT, OnContinue, SA_RESTART);
  Installed = 1;
}

void RemoveTerminalSignals() {
  if (!Installed) return;
  Installed = 0;
  RemoveEndingSignals();
  for (int signal : {SIGXFSZ, SIGPIPE, SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) PutBack(signal);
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
