// How the process ends, where the two platform halves meet and all each knows of the other:
// the one way out, the signals that end the process, and a child that has the terminal.
// The console and the DOS half include this header and nothing of each other. An ending
// takes back what the program had not finished, then gives the terminal back; from its
// first moment on every ending signal is held, so that no second one cuts either short, and
// the process ends as the first ending said.
#pragma once
#include <cstdint>

// ---- What the DOS half lends ------------------------------------------------------------
// The code of the last failed file call (dos.h tells of it); while it is not 0, the
// console's writes do nothing too.
extern uint16_t PendingIoError;
// What the DOS layer knows of files is taken again from the host after this; the console
// calls it at every key read.
void ForgetFileFacts();
// Takes back the made files the program had not finished: from the entry point's one way
// out and EndProcess, and, async-signal-safe, from a handler of a signal that ends the
// process (a copy cut short leaves no truncated target and no temporary file either).
void TakeBackUnfinishedFilesAtEnd();
void TakeBackUnfinishedFilesAtSignal();

// ---- What the console lends -------------------------------------------------------------
// Hands the terminal to a child process, and takes it back (repainting everything).
void HandTerminalToChild();
void TakeTerminalBack();
// Puts the terminal back as the program found it (screen and mode), async-signal-safe; does
// nothing where the program has not taken it.
void GiveTerminalBackAtSignal();

// ---- The way out ------------------------------------------------------------------------
// Thrown by EndProcess, after it has taken back the unfinished made files; the entry point
// catches it, restores the terminal and exits.
struct ProcessEnd { int Code; };
[[noreturn]] void EndProcess(int code);
// The one way out has begun (EndProcess begins it too): every ending signal is held from now
// on, where they are installed, and the process ends with the way out's status whatever
// comes meanwhile.
void BeginEnding();

// ---- The signals that end the process ---------------------------------------------------
// Every signal whose default action ends the process, SIGINT (the break) aside, is caught:
// its handler takes back, gives the terminal back and dies of it. One that the process
// found ignored at its start stays ignored. A call while they are installed changes nothing.
void InstallEndingSignals();
// Their dispositions as the process found them.
void RemoveEndingSignals();
// Dies of signal as an ending signal does: every ending signal held, the take-back, the
// terminal given back, then the default action of this one. Async-signal-safe.
[[noreturn]] void DieOfSignal(int signal);
// True when the process found signal ignored at its start.
bool InheritedIgnored(int signal);
// In a forked child before its exec: every signal's disposition as this process found it
// (ignored or default), and the signal mask it came with. Async-signal-safe.
void GiveChildTheInheritedSignals();

// ---- A child that has the terminal ------------------------------------------------------
// While a child runs, an ending signal is the child's first: it is kept (the first one only,
// every later one held), the wake-up fd below becomes readable, and the waiter passes it on
// and ends the process of it once the child has ended or a grace has passed.
void ChildRunBegins();
// The child has ended: when an ending signal came meanwhile, the process dies of it here.
void ChildRunEnds();
bool ChildRuns();
// The first ending signal since the child began, once (every ending signal held from then
// on); 0 if none.
int TakeSignalForChild();
// When an ending signal came while a child ran: the take-back, the terminal given back, and
// the process dies of that first signal.
void EndIfSignalledWhileChildRan();
// Readable after an ending signal while a child runs.
int EndingWakeFd();

// For tests of an ending cut into: run at the start of every ending, once every ending signal
// is held and before the take-back (async-signal-safe where a signal ends the process).
void AtEndingForTests(void (*hook)());
