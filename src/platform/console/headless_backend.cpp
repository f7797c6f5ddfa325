// The scripted key queue of the headless backend.
#include "platform/console/headless_backend.h"

#include <utility>

#include "platform/console/console.h"

// Keys leave the queue in order, while key reads, sleeps and looks at the clock advance one
// simulated Time, so timing follows the calls made and not the real clock. Present keeps the last
// differing frame for the next comparison.
BiosKey HeadlessBackend::ReadKey() {
  if (Keys.empty()) throw NoMoreKeys{};
  Time += std::chrono::milliseconds(QuietMs);
  const BiosKey key = Keys.front();
  Keys.pop_front();
  return key;
}

bool HeadlessBackend::KeyReady() {
  constexpr int MaxEmptyPolls = 10000;
  if (!Keys.empty()) {
    EmptyPolls = 0;
    return true;
  }
  if (++EmptyPolls > MaxEmptyPolls) throw NoMoreKeys{};
  return false;
}

void HeadlessBackend::Sleep(int milliseconds) {
  SleptMs += milliseconds;
  Time += std::chrono::milliseconds(milliseconds);
}

std::chrono::steady_clock::time_point HeadlessBackend::Now() {
  Time += std::chrono::milliseconds(WorkMs);
  return std::chrono::steady_clock::time_point(Time);
}

void HeadlessBackend::Present(const uint8_t* cells, int rows, int cursorColumn, int cursorRow) {
  std::vector<uint8_t> frame(cells, cells + rows * ScreenColumns * 2);
  frame.push_back(uint8_t(cursorColumn));
  frame.push_back(uint8_t(cursorRow));
  // The cursor is part of the comparison, so moving it alone counts as a new frame.
  if (frame == Shown) return;
  Shown = std::move(frame);
  ++Frames;
}
