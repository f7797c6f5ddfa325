// The scripted key queue of the headless backend.
#include "platform/headless_backend.h"

BiosKey HeadlessBackend::ReadKey() {
  if (Keys.empty()) throw NoMoreKeys{};
  const BiosKey key = Keys.front();
  Keys.pop_front();
  return key;
}
