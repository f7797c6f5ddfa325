// What shows the emulated screen and delivers keys: the real terminal, or a headless
// backend for tests. The console calls it; it knows nothing of windows or attributes.
#pragma once
#include <chrono>
#include <cstdint>

struct BiosKey {
  uint8_t Char = 0;  // character code; 0 for an extended key
  uint8_t Scan = 0;  // scan code of an extended key (0 for plain characters)
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Shows rows x 80 cells (character, attribute) and the cursor at (column, row), from 1:
  // one frame, sent at once as the changes since the last one. The console decides when.
  virtual void Present(const uint8_t* cells, int rows, int cursorColumn, int cursorRow) = 0;
  // After each write, what the screen now holds; no frame (a test's backend records drawing).
  virtual void Drawn(const uint8_t* /*cells*/, int /*rows*/, int /*cursorColumn*/, int /*cursorRow*/) {}
  // The clock the console times its frames by.
  virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
  // True when a key can be read without waiting.
  virtual bool KeyReady() = 0;
  // Waits for the next key.
  virtual BiosKey ReadKey() = 0;
  virtual void Beep() {}
  virtual void Sleep(int milliseconds) = 0;
  // Hands the terminal to a child process, and takes it back (repainting everything).
  virtual void Suspend() {}
  virtual void Resume() {}
  // True once Ctrl+Break has been pressed.
  virtual bool BreakPressed() { return false; }
  // Restores the terminal for good (the process is about to end).
  virtual void Shutdown() {}
};
