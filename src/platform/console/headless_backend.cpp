// The scripted key queue of the headless backend.
#include "platform/console/headless_backend.h"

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
