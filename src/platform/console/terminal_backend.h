// The console backend on a real terminal (ncursesw): the emulated screen on the alternate
// screen, keys decoded into BIOS pairs, the terminal restored on every way out.
#pragma once
#include <cstdint>
#include <string>

#include "platform/console/console_backend.h"

// Takes the terminal; nullptr (after a message on standard error) when it cannot.
ConsoleBackend* StartTerminalBackend();

// At a resumed start: the screen the launched program left, replayed from the wrapper's
// record, becomes video memory. A missing or unreadable record leaves the screen blank.
void LoadLaunchedProgramScreen();

// For tests, without a terminal: the bytes of the frame that shows the 25 rows of cells on a
// terminal of that type, after shown was shown (nullptr: a screen just cleared).
std::string FrameBytesForTests(const char* term, const uint8_t* shown, const uint8_t* cells);
