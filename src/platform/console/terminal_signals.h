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
// here (not ignored, which the child would inherit).
void SetInterruptsForChild(bool childRuns);

// Readable after a SIGWINCH, SIGINT or SIGCONT, so that a wait on the keyboard wakes up.
int SignalWakeFd();
void DrainSignalWake();
bool TakeResizeSignal();     // true once after each SIGWINCH
bool InterruptSignalled();   // true once SIGINT has come
bool TakeContinueSignal();   // true once after each SIGCONT: the terminal is to be taken back
