// The scripted key queue of the headless backend.
#include "platform/console/headless_backend.h"

BiosKey HeadlessBackend::ReadKey() {
  if (Keys.empty()) throw NoMoreKeys{};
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
