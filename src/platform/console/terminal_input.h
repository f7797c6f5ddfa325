// Input: the bytes the keyboard sends on fd 0 decoded into BIOS keys (a lone Esc after a short
// wait), the break taken from Ctrl+C, and the waits that a signal's wake-up cuts short.
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <utility>

#include "platform/console/key_decoder.h"

// The same monotonic clock to its tick (a few milliseconds), read without the processor's
// time counter: the frame and break checks ask it at every character written.
std::chrono::steady_clock::time_point CoarseNow();

class TerminalInput {
 public:
  // takeSignals is called whenever a wait was woken by a signal.
  explicit TerminalInput(std::function<void()> takeSignals) : TakeSignals(std::move(takeSignals)) {}
  // The key table with the running terminal's own key strings.
  void TakeTerminalKeys();
  void SetBreak() { Break = true; }
  bool BreakSeen() const { return Break; }
  bool KeyReady();
  BiosKey ReadKey();
  void Sleep(int milliseconds);
  // Looks at the keyboard now and then while output runs.
  bool BreakPressed();

 private:
  using Clock = std::chrono::steady_clock;
  void ReadInput(int timeoutMs);
  [[noreturn]] void TerminalGone();
  void DropKeysWhileTooSmall();
  void DecodeInput();

  std::function<void()> TakeSignals;
  KeyTable Keys;
  KeyInput Input;
  Clock::time_point LastInput{}, LastBreakCheck{};
  unsigned WritesSinceClock = 0;
  std::deque<BiosKey> Decoded;
  bool Break = false;
};
