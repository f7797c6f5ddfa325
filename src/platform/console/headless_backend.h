// A console backend without a terminal, for tests: keys come from a scripted queue and the
// screen is read back from VideoMemory. Reading past the script ends the run with NoMoreKeys.
#pragma once
#include <chrono>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/console/console_backend.h"

struct NoMoreKeys {};

class HeadlessBackend : public ConsoleBackend {
 public:
  // Counts the frames that show something new, as a terminal sends only those.
  void Present(const uint8_t* cells, int rows, int cursorColumn, int cursorRow) override;
  // The clock stands still but for the waits: each key comes QuietMs after the program asks
  // for it, each sleep takes its time, and each look at the clock WorkMs (work going on).
  std::chrono::steady_clock::time_point Now() override;
  // A key wait that polls an empty script would never end: after many polls it ends the
  // run as reading past the script does.
  bool KeyReady() override;
  BiosKey ReadKey() override;
  void Beep() override { ++Beeps; }
  void Sleep(int milliseconds) override;
  void Suspend() override { ++Suspends; }
  void Resume() override { ++Resumes; }
  bool BreakPressed() override { return Break; }

  void Press(uint8_t ch, uint8_t scan = 0) { Keys.push_back({ch, scan}); }
  void PressExtended(uint8_t scan) { Keys.push_back({0, scan}); }
  void Type(std::string_view text) { for (char c : text) Press(uint8_t(c)); }

  std::deque<BiosKey> Keys;
  bool Break = false;
  int Frames = 0, Beeps = 0, SleptMs = 0, Suspends = 0, Resumes = 0;
  int EmptyPolls = 0;
  int QuietMs = 0, WorkMs = 0;
  std::chrono::milliseconds Time{0};
  std::vector<uint8_t> Shown;  // the last frame: its cells, then the cursor's column and row
};
