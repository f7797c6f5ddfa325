// The terminal backend's signals: unfinished files taken back and the terminal put back
// before the process dies of one or stops, Ctrl+C sent as SIGINT taken as the break, size
// changes and continues noticed, SIGXFSZ and SIGPIPE turned into failing writes.
#pragma once
#include <string>

struct termios;

// restoreBytes puts the terminal's screen back (normal screen, cursor, attributes) and
// original is the terminal mode from before the program took it.
void InstallTerminalSignals(const std::string& restoreBytes, const termios& original);
// The default actions come back (the terminal is restored already).
void RemoveTerminalSignals();
// While a child process has the terminal, SIGINT is its business: it is caught and dropped
// here (not ignored, which the child would inherit). An ending signal (SIGTERM, SIGHUP ...)
// that comes meanwhile is passed to the child and kept; the process dies of it once the
// child has ended, at the latest when the terminal is taken back (false).
void SetInterruptsForChild(bool childRuns);
// The ending signal that came since the last call, for the child and its own children (the
// wake-up fd below is readable then); 0 if none.
int TakeSignalForChild();
// True once an ending signal has come while a child ran.
bool EndingSignalled();
// After the child has ended: when an ending signal came meanwhile, the unfinished files are
// taken back, the terminal restored, and the process dies of that signal.
void EndIfSignalledWhileChildRan();

// Readable after a SIGWINCH, SIGINT or SIGCONT, so that a wait on the keyboard wakes up, and
// after an ending signal while a child runs.
int SignalWakeFd();
void DrainSignalWake();
bool TakeResizeSignal();     // true once after each SIGWINCH
bool InterruptSignalled();   // true once SIGINT has come
bool TakeContinueSignal();   // true once after each SIGCONT: the terminal is to be taken back
