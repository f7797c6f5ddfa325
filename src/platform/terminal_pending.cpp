// A stand-in terminal backend until the ncursesw one is built: it shows nothing and
// reads keys from standard input a byte at a time.
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "platform/terminal_backend.h"

namespace {
class PlainBackend : public ConsoleBackend {
 public:
  void Present(const uint8_t*, int, int, int, bool) override {}
  bool KeyReady() override { return false; }
  BiosKey ReadKey() override {
    const int c = std::getchar();
    if (c == EOF) throw std::runtime_error("end of input");
    return {uint8_t(c), 0};
  }
  void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
PlainBackend ThePlainBackend;
}  // namespace

ConsoleBackend* StartTerminalBackend(bool) { return &ThePlainBackend; }
