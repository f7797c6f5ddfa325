// The screen toolkit: framed dialog windows, and the I/O check with its message table.
#pragma once
#include <cstdint>

#include "shell/bounded_text.h"

void OpenFramedWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t foreground,
                      uint8_t background);

// Takes PendingIoError and, when it is not 0, reports it at (2, 2) of the window and waits
// for a key; then the window's cells are put back as they were before the report.
void CheckIo();
BoundedText<255> ErrorText(uint16_t code);
void WaitForKey(uint8_t showPrompt);
// The character code of the key that ended the last wait of WaitForKey (0 for an extended
// key), for a caller that lets Esc at a report abandon its work.
extern uint8_t ReportKeyChar;
