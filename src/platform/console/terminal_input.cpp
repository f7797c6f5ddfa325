// Input: the bytes the keyboard sends on fd 0 decoded into BIOS keys (a lone Esc after a short
// wait), the break taken from Ctrl+C, and the waits that a signal's wake-up cuts short.
#include "platform/console/terminal_input.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/console/terminal_setup.h"
#include "platform/console/terminal_signals.h"
#include "platform/process_endings.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto EscWait = std::chrono::milliseconds(25);           // a lone Esc after this
constexpr auto BreakCheckInterval = std::chrono::milliseconds(10);
constexpr unsigned WritesPerClockRead = 32;
constexpr uint8_t LeavingScan = 0x2D;      // Alt+X
constexpr int TerminalGoneStatus = 128 + SIGHUP;  // as when the hang-up's signal ends it
}  // namespace

Clock::time_point CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                                        std::chrono::nanoseconds(now.tv_nsec)));
}

void TerminalInput::TakeTerminalKeys() {
  Keys = KeyTable();  // built here, not while static objects are still being made
  for (const KeyCapability& c : KeyCapabilities()) Keys.Add(Capability(c.Name), c.Key);
}

// Takes what the keyboard has sent, waiting up to timeoutMs (-1: until something comes).
void TerminalInput::ReadInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  if (poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs) <= 0) return;
  if (fds[1].revents & POLLIN) {
    DrainSignalWake();
    TakeSignals();
  }
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) TerminalGone();
  if (n > 0) {
    Input.Append({buffer, size_t(n)});
    LastInput = Clock::now();
  }
}

// The terminal was closed (end of input, or EIO once it hung up) and no SIGHUP came, as when
// the program is not the terminal's own process: the same ending as that signal.
void TerminalInput::TerminalGone() {
  EndProcess(TerminalGoneStatus);
}

// Keys typed while the screen cannot be seen are not acted on, but for the one that leaves:
// a terminal too small for the screen can still be left.
void TerminalInput::DropKeysWhileTooSmall() {
  if (TerminalFits()) return;
  std::erase_if(Decoded, [](const BiosKey& key) { return key.Char != 0 || key.Scan != LeavingScan; });
}

void TerminalInput::DecodeInput() {
  if (Input.Decode(Keys, Clock::now() - LastInput >= EscWait, Decoded)) Break = true;
}

bool TerminalInput::KeyReady() {
  ReadInput(0);
  DecodeInput();
  return Break || !Decoded.empty();
}

BiosKey TerminalInput::ReadKey() {
  for (;;) {
    DecodeInput();
    // The console sees the break right after this returns.
    if (Break) return {};
    DropKeysWhileTooSmall();
    if (!Decoded.empty()) {
      const BiosKey key = Decoded.front();
      Decoded.pop_front();
      return key;
    }
    int timeout = -1;
    if (!Input.Empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(LastInput + EscWait - Clock::now());
      timeout = std::max(0, int(left.count()));
    }
    ReadInput(timeout);
  }
}

void TerminalInput::Sleep(int milliseconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    pollfd wake{SignalWakeFd(), POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (poll(&wake, wake.fd >= 0 ? 1 : 0, int(left.count())) > 0) {
      DrainSignalWake();
      TakeSignals();
    }
  }
}

bool TerminalInput::BreakPressed() {
  if (Break) return Break;
  if (InterruptSignalled()) return Break = true;
  // Looking at the keyboard on every write would cost a system call each time, and even the
  // clock costs more than a character: it is read every so many writes.
  if (++WritesSinceClock < WritesPerClockRead) return Break;
  WritesSinceClock = 0;
  const auto now = CoarseNow();
  if (now - LastBreakCheck >= BreakCheckInterval) {
    LastBreakCheck = now;
    ReadInput(0);
    DecodeInput();
  }
  return Break;
}
