// The endings of the process: the one way out, the handler of every signal that ends it
// (held from the first on, so that no second one cuts the take-back or the terminal's
// restore short), the first ending signal kept for a child that has the terminal, and the
// dispositions the process found, kept for it and handed to what it starts.
#include "platform/process_endings.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>

namespace {
// Every signal whose default action ends the process, but SIGINT (the break, the console's)
// and the two that only fail a write (SIGXFSZ, SIGPIPE, the console's too); the real-time
// signals as well (ForEachEndingSignal).
constexpr int EndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                 SIGPROF, SIGXCPU, SIGPWR,  SIGSTKFLT, SIGIO, SIGSEGV, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGILL,  SIGSYS,  SIGTRAP};
// The signals of a fault in the program itself: returning from their handler would only
// fault again, so they end the process at once, a child running or not.
constexpr int FaultSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
// Held with the ending signals: a second Ctrl+C ends the process too, and a stop would give
// the terminal back in the middle of its restore.
constexpr int AlsoHeld[] = {SIGINT, SIGTSTP};

bool Recorded = false;
bool Ignored[NSIG] = {};
sigset_t InheritedMask, Held;
volatile sig_atomic_t Installed = 0;
volatile sig_atomic_t ChildRunning = 0;
volatile sig_atomic_t FirstEnding = 0;  // the first ending signal that came while a child ran
volatile sig_atomic_t Taken = 0;        // and it has been handed to the waiter
int WakePipe[2] = {-1, -1};
void (*volatile EndingHook)() = nullptr;

template <class Each>
void ForEachEndingSignal(const Each& each) {
  for (int signal : EndingSignals) each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

bool IsFault(int signal) { return std::find(std::begin(FaultSignals), std::end(FaultSignals), signal) != std::end(FaultSignals); }

// What the process found: which signals were ignored, and its signal mask. Once, before
// anything here changes them.
void Record() {
  if (Recorded) return;
  Recorded = true;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction found {};
    Ignored[signal] = sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
  }
  sigprocmask(SIG_BLOCK, nullptr, &InheritedMask);
  sigemptyset(&Held);
  ForEachEndingSignal([](int signal) { sigaddset(&Held, signal); });
  for (int signal : AlsoHeld) sigaddset(&Held, signal);
}

void Hold() { sigprocmask(SIG_BLOCK, &Held, nullptr); }

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = Held;  // while one is handled, every other waits
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void SetDisposition(int signal, void (*disposition)(int)) {
  struct sigaction action {};
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void Wake() {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(WakePipe[1], &byte, 1);
  errno = saved;
}

void OnEndingSignal(int signal) {
  if (ChildRunning && !IsFault(signal)) {
    // The terminal is the child's: ending now would restore it under the child and leave the
    // child running. The waiter passes the first signal on and ends the process of it after;
    // a later one changes nothing.
    if (!FirstEnding) {
      FirstEnding = signal;
      Wake();
    }
    return;
  }
  DieOfSignal(signal);
}
}  // namespace

void InstallEndingSignals() {
  Record();
  if (Installed) return;
  if (WakePipe[0] < 0 && pipe(WakePipe) == 0) {
    for (int fd : WakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  // One that the caller chose to ignore (nohup, trap '' HUP) stays ignored, as it would for
  // any other program.
  ForEachEndingSignal([](int signal) {
    if (!Ignored[signal]) Handle(signal, OnEndingSignal);
  });
  Installed = 1;
}

void RemoveEndingSignals() {
  if (!Installed) return;
  Installed = 0;
  ForEachEndingSignal([](int signal) { SetDisposition(signal, Ignored[signal] ? SIG_IGN : SIG_DFL); });
}

bool InheritedIgnored(int signal) {
  Record();
  return signal > 0 && signal < NSIG && Ignored[signal];
}

void GiveChildTheInheritedSignals() {
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) SetDisposition(signal, Ignored[signal] ? SIG_IGN : SIG_DFL);
  sigprocmask(SIG_SETMASK, &InheritedMask, nullptr);
}

void DieOfSignal(int signal) {
  Record();
  Hold();
  if (void (*hook)() = EndingHook) hook();
  TakeBackUnfinishedFilesAtSignal();
  GiveTerminalBackAtSignal();
  // Only now the first signal's own default action: the others stay held and never come.
  SetDisposition(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal whose default action does not end the process
}

void BeginEnding() {
  // Held only where this module handles them: elsewhere (a test, a fuzzer) their default
  // actions stand, and a run ended by ProcessEnd may go on with another.
  if (Installed) Hold();
  if (void (*hook)() = EndingHook) hook();
}

void EndProcess(int code) {
  BeginEnding();
  TakeBackUnfinishedFilesAtEnd();
  throw ProcessEnd{code};
}

void ChildRunBegins() {
  Record();
  FirstEnding = 0;
  Taken = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ChildRunning = 1;
}

void ChildRunEnds() {
  ChildRunning = 0;
  EndIfSignalledWhileChildRan();
}

bool ChildRuns() { return ChildRunning != 0; }

int TakeSignalForChild() {
  char buffer[16];
  while (WakePipe[0] >= 0 && read(WakePipe[0], buffer, sizeof buffer) > 0) {
  }
  if (!FirstEnding || Taken) return 0;
  Taken = 1;
  Hold();  // from the first on, every ending signal waits for the end
  return FirstEnding;
}

void EndIfSignalledWhileChildRan() {
  if (FirstEnding) DieOfSignal(FirstEnding);
}

int EndingWakeFd() { return WakePipe[0]; }

void AtEndingForTests(void (*hook)()) { EndingHook = hook; }
