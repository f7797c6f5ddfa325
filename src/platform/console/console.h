// The PC colour text console: an 80-column screen in VideoMemory with an output window,
// a current attribute and a cursor, the PC's wrap and scroll rules, and the BIOS keyboard.
// This folder provides the console and shows it through a backend: a real terminal (ncursesw,
// our own writer, libvterm for a launched program's screen) or a headless one for tests.
// It relies on code page 866 beside it, and on the DOS half only through the process's
// endings (process_endings.h): PendingIoError, and the take-back when the process ends.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/console/bios_keys.h"

class ConsoleBackend;

constexpr int ScreenColumns = 80;
constexpr int MaxScreenRows = 50;
// Bytes of text memory: 80x50 cells of character and attribute, and the byte past them.
constexpr int VideoMemorySize = ScreenColumns * MaxScreenRows * 2 + 1;

// Cell (column, row) at offset ((row - 1) * 80 + column - 1) * 2, its attribute next.
extern uint8_t VideoMemory[VideoMemorySize];

struct WindowRect { uint8_t X1, Y1, X2, Y2; };  // absolute, inclusive, from 1
extern WindowRect ConsoleWindow;
extern uint8_t CurrentAttribute;  // bits 0-3 foreground, 4-6 background, 7 blink
extern uint16_t ActiveTextMode;   // 3 = 80x25 colour; +256 for 50 rows

// Makes the console ready on a backend: the screen starts as the backend's start screen
// (blank cells in light grey on black unless it brings one), the window is the whole
// screen, CurrentAttribute the one under the cursor, blink cleared.
void InitConsole(ConsoleBackend& backend);
ConsoleBackend& Backend();

void SetTextMode(uint16_t mode);
void SetWindow(int x1, int y1, int x2, int y2);
void MoveCursor(int column, int row);  // window-relative
int CursorColumn();                    // window-relative
int CursorRow();                       // window-relative
void SetForeground(int colour);
void SetBackground(int colour);
void ClearWindow();
void WriteText(std::string_view text, int width = 0);
void WriteChar(char ch, int width = 0);
void WriteNumber(int64_t number, int width = 0);
void WriteLineEnd();
void Pause(int milliseconds);
// Frames go out at most this often during long work (25 a second).
constexpr int FrameIntervalMs = 40;
// For long work that shows its progress: whether a frame would go out now (none has for the
// frame interval), so that drawing it is worth the time; and sending the frame once drawn.
bool FrameWanted();
void SendFrame();
bool KeyWaiting();
uint8_t NextKey();

// Replaces the 80x25 screen and the cursor with what a resumed start brings (the screen a
// launched program left); CurrentAttribute becomes the one under the cursor, blink cleared.
void LoadStartScreen(const uint8_t* cells, int cursorColumn, int cursorRow);
