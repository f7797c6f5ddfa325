// The console backend on a real terminal (ncursesw): the emulated screen on the alternate
// screen, keys decoded into BIOS pairs, the terminal restored on every way out.
#pragma once
#include "platform/console/console_backend.h"

// Takes the terminal; nullptr (after a message on standard error) when it cannot.
ConsoleBackend* StartTerminalBackend(bool resumed);

// At a resumed start: the screen the launched program left, replayed from the wrapper's
// record, becomes video memory. A missing or unreadable record leaves the screen blank.
void LoadLaunchedProgramScreen();
