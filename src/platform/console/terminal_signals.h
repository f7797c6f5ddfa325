// The terminal backend's signals: the terminal put back before the process dies of one or
// stops, Ctrl+C sent as SIGINT taken as the break, size changes and continues noticed,
// SIGXFSZ and SIGPIPE turned into failing writes; the ending signals themselves below.
#pragma once
#include <string>

struct termios;

// restoreBytes puts the terminal's screen back (normal screen, cursor, attributes) and
// original is the terminal mode from before the program took it. Installs the ending
// signals too (process_endings.h), which give the terminal back so.
void InstallTerminalSignals(const std::string& restoreBytes, const termios& original);
// The dispositions the process found come back (the terminal is restored already).
void RemoveTerminalSignals();

// Readable after a SIGWINCH, SIGINT or SIGCONT, so that a wait on the keyboard wakes up.
int SignalWakeFd();
void DrainSignalWake();
bool TakeResizeSignal();     // true once after each SIGWINCH
bool InterruptSignalled();   // true once SIGINT has come
bool TakeContinueSignal();   // true once after each SIGCONT: the terminal is to be taken back
