// The emulated text console: VideoMemory, the output window, the attribute and the cursor,
// with the PC's rules for control codes, wrapping and scrolling. The backend only shows it.
#include "platform/console/console.h"

#include <chrono>
#include <cstring>
#include <string>

#include "platform/console/console_backend.h"
#include "platform/process_endings.h"

uint8_t VideoMemory[VideoMemorySize];
WindowRect ConsoleWindow{1, 1, ScreenColumns, 25};
uint8_t CurrentAttribute = 0x07;
uint16_t ActiveTextMode = 3;

namespace {
constexpr uint8_t BlankAttribute = 0x07;  // what a mode set clears the screen with
ConsoleBackend* TheBackend = nullptr;
int Rows = 25;
int CursorX = 1, CursorY = 1;  // absolute
uint8_t StartAttribute = BlankAttribute;
int PendingScan = -1;  // second half of an extended key, not yet taken

uint8_t* CellAt(int column, int row) { return &VideoMemory[((row - 1) * ScreenColumns + column - 1) * 2]; }

// One frame is everything drawn since the last, sent as a whole: when the program is about to
// wait (for a key, or a pause), or, while long work keeps drawing without waiting, once its
// changes have waited a frame interval. A key's drawing is over well within that interval,
// so it never goes out half-drawn.
constexpr auto FrameInterval = std::chrono::milliseconds(FrameIntervalMs);
bool Unsent = false;  // cells written since the last frame
std::chrono::steady_clock::time_point UnsentSince;
std::chrono::steady_clock::time_point LastFrameAt;
bool Framed = false;  // a frame has gone out since the console was made ready

void Changed() {
  if (Unsent || !TheBackend) return;
  Unsent = true;
  UnsentSince = TheBackend->Now();
}

// VideoMemory may also have been written directly: the backend finds what changed, and
// sends nothing where nothing did.
void Frame() {
  if (!TheBackend) return;
  Unsent = false;
  LastFrameAt = TheBackend->Now();
  Framed = true;
  TheBackend->Present(VideoMemory, Rows, CursorX, CursorY);
}

bool FrameDue() { return Unsent && TheBackend->Now() - UnsentSince >= FrameInterval; }

void AfterWrite() {
  if (!TheBackend) return;
  TheBackend->Drawn(VideoMemory, Rows, CursorX, CursorY);
  if (FrameDue()) Frame();
}

void PutByte(uint8_t ch);

// Ctrl+Break ends the process at the next write or key read.
void CheckBreak() {
  if (!TheBackend || !TheBackend->BreakPressed()) return;
  PendingScan = -1;
  for (const char* p = "^C\r\n"; *p; ++p) PutByte(uint8_t(*p));
  Frame();
  EndProcess(255);
}

void ScrollWindowUp() {
  Changed();
  const WindowRect& w = ConsoleWindow;
  const int width = (w.X2 - w.X1 + 1) * 2;
  for (int row = w.Y1; row < w.Y2; ++row) std::memmove(CellAt(w.X1, row), CellAt(w.X1, row + 1), size_t(width));
  uint8_t* last = CellAt(w.X1, w.Y2);
  for (int i = 0; i < width; i += 2) {
    last[i] = ' ';
    last[i + 1] = CurrentAttribute;
  }
}

void LineFeed() {
  if (CursorY >= ConsoleWindow.Y2) ScrollWindowUp();
  else ++CursorY;
}

void PutByte(uint8_t ch) {
  switch (ch) {
    case 13: CursorX = ConsoleWindow.X1; return;
    case 10: LineFeed(); return;
    case 7: if (TheBackend) TheBackend->Beep(); return;
    case 8: if (CursorX > ConsoleWindow.X1) --CursorX; return;
    default: break;
  }
  uint8_t* cell = CellAt(CursorX, CursorY);
  if (cell[0] != ch || cell[1] != CurrentAttribute) {
    Changed();
    cell[0] = ch;
    cell[1] = CurrentAttribute;
  }
  if (++CursorX > ConsoleWindow.X2) {
    CursorX = ConsoleWindow.X1;
    LineFeed();
  }
}

bool IsControl(uint8_t ch) { return ch == 13 || ch == 10 || ch == 7 || ch == 8; }

// The bytes of text as PutByte would put them one by one, with the same cells, cursor and
// scrolling: a run of plain characters within the window's row goes in one pass.
void PutBytes(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const int room = ConsoleWindow.X2 - CursorX + 1;
    if (IsControl(uint8_t(*at)) || room <= 0 || CursorX < ConsoleWindow.X1) {
      PutByte(uint8_t(*at++));
      continue;
    }
    const char* runEnd = at;
    while (runEnd < end && runEnd - at < room && !IsControl(uint8_t(*runEnd))) ++runEnd;
    uint8_t* cell = CellAt(CursorX, CursorY);
    for (const char* p = at; p < runEnd; ++p, cell += 2) {
      if (cell[0] != uint8_t(*p) || cell[1] != CurrentAttribute) {
        Changed();
        cell[0] = uint8_t(*p);
        cell[1] = CurrentAttribute;
      }
    }
    CursorX += int(runEnd - at);
    at = runEnd;
    if (CursorX > ConsoleWindow.X2) {
      CursorX = ConsoleWindow.X1;
      LineFeed();
    }
  }
}

void PutPadded(std::string_view text, int width) {
  CheckBreak();
  if (PendingIoError != 0) return;
  for (int pad = width - int(text.size()); pad > 0; --pad) PutByte(' ');
  PutBytes(text);
  AfterWrite();
}

void ClearScreen(uint8_t attribute) {
  Changed();
  for (int i = 0; i < ScreenColumns * MaxScreenRows; ++i) {
    VideoMemory[i * 2] = ' ';
    VideoMemory[i * 2 + 1] = attribute;
  }
}
}  // namespace

void InitConsole(ConsoleBackend& backend) {
  TheBackend = &backend;
  Unsent = false;
  Framed = false;
  Rows = 25;
  ActiveTextMode = 3;
  ClearScreen(BlankAttribute);
  VideoMemory[VideoMemorySize - 1] = 0;
  ConsoleWindow = {1, 1, ScreenColumns, uint8_t(Rows)};
  CursorX = CursorY = 1;
  StartAttribute = CurrentAttribute = uint8_t(CellAt(CursorX, CursorY)[1] & 0x7F);
  PendingScan = -1;
}

void LoadStartScreen(const uint8_t* cells, int cursorColumn, int cursorRow) {
  Changed();
  std::memcpy(VideoMemory, cells, size_t(ScreenColumns * 25 * 2));
  CursorX = cursorColumn >= 1 && cursorColumn <= ScreenColumns ? cursorColumn : 1;
  CursorY = cursorRow >= 1 && cursorRow <= 25 ? cursorRow : 1;
  StartAttribute = CurrentAttribute = uint8_t(CellAt(CursorX, CursorY)[1] & 0x7F);
}

ConsoleBackend& Backend() { return *TheBackend; }

void HandTerminalToChild() {
  if (TheBackend) TheBackend->Suspend();
}

void TakeTerminalBack() {
  if (TheBackend) TheBackend->Resume();
}

void SetTextMode(uint16_t mode) {
  uint16_t base = mode & 0xFF;
  if (base > 3 && base != 7) base = 3;
  Rows = (mode & 0x100) ? MaxScreenRows : 25;
  ActiveTextMode = uint16_t(base | (mode & 0x100));
  ClearScreen(BlankAttribute);
  ConsoleWindow = {1, 1, ScreenColumns, uint8_t(Rows)};
  CursorX = CursorY = 1;
  CurrentAttribute = StartAttribute;
  AfterWrite();
}

void SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > ScreenColumns || y1 < 1 || y1 > y2 || y2 > Rows) return;
  ConsoleWindow = {uint8_t(x1), uint8_t(y1), uint8_t(x2), uint8_t(y2)};
  CursorX = x1;
  CursorY = y1;
}

void MoveCursor(int column, int row) {
  const WindowRect& w = ConsoleWindow;
  if (column < 1 || row < 1 || column > w.X2 - w.X1 + 1 || row > w.Y2 - w.Y1 + 1) return;
  CursorX = w.X1 + column - 1;
  CursorY = w.Y1 + row - 1;
}

int CursorColumn() { return CursorX - ConsoleWindow.X1 + 1; }
int CursorRow() { return CursorY - ConsoleWindow.Y1 + 1; }

void SetForeground(int colour) {
  CurrentAttribute = uint8_t((CurrentAttribute & 0x70) | (colour & 0x0F) | (colour >= 16 ? 0x80 : 0));
}

void SetBackground(int colour) {
  CurrentAttribute = uint8_t((CurrentAttribute & 0x8F) | ((colour & 0x07) << 4));
}

void ClearWindow() {
  Changed();
  const WindowRect& w = ConsoleWindow;
  for (int row = w.Y1; row <= w.Y2; ++row)
    for (int column = w.X1; column <= w.X2; ++column) {
      uint8_t* cell = CellAt(column, row);
      cell[0] = ' ';
      cell[1] = CurrentAttribute;
    }
  CursorX = w.X1;
  CursorY = w.Y1;
  AfterWrite();
}

void WriteText(std::string_view text, int width) { PutPadded(text, width); }

void WriteChar(char ch, int width) { PutPadded(std::string_view(&ch, 1), width); }

void WriteNumber(int64_t number, int width) { PutPadded(std::to_string(number), width); }

void WriteLineEnd() { PutPadded("\r\n", 0); }

bool FrameWanted() {
  CheckBreak();
  return TheBackend && (!Framed || TheBackend->Now() - LastFrameAt >= FrameInterval);
}

void SendFrame() { Frame(); }

void Pause(int milliseconds) {
  Frame();
  if (TheBackend) TheBackend->Sleep(milliseconds);
}

bool KeyWaiting() {
  CheckBreak();
  ForgetFileFacts();
  if (PendingScan >= 0) return true;
  if (FrameDue()) Frame();
  return TheBackend->KeyReady();
}

uint8_t NextKey() {
  CheckBreak();
  ForgetFileFacts();
  if (PendingScan >= 0) {
    const auto scan = uint8_t(PendingScan);
    PendingScan = -1;
    return scan;
  }
  Frame();
  const BiosKey key = TheBackend->ReadKey();
  CheckBreak();
  if (key.Char == 0) PendingScan = key.Scan;
  return key.Char;
}

