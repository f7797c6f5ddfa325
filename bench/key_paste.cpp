// Times the key decoder over a 1 MiB paste, read as the terminal backend reads it (256 bytes
// a read, each decoded before the next comes): plain text, and a control sequence that never
// ends (ESC [ and parameter bytes only). Prints the median of several runs of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/console/key_decoder.h"

namespace {
constexpr size_t PasteSize = 1 << 20, ReadSize = 256;
constexpr int Runs = 7;

std::string PlainText() {
  std::string paste;
  while (paste.size() < PasteSize) paste += "a line of pasted text, 0123456789\r";
  return paste.substr(0, PasteSize);
}

std::string UnfinishedEscape() {
  std::string paste = "\x1b[";
  for (size_t i = 0; paste.size() < PasteSize; ++i) paste += char(0x20 + i % 0x20);
  return paste;
}

double MedianMs(const std::string& paste, size_t& keys) {
  const KeyTable table;
  std::vector<double> times;
  for (int run = 0; run < Runs; ++run) {
    KeyInput input;
    std::deque<BiosKey> decoded;
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < paste.size(); at += ReadSize) {
      input.Append(std::string_view(paste).substr(at, ReadSize));
      input.Decode(table, false, decoded);
    }
    input.Decode(table, true, decoded);
    const auto end = std::chrono::steady_clock::now();
    keys = decoded.size();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
}  // namespace

int main() {
  size_t keys = 0;
  const double plain = MedianMs(PlainText(), keys);
  std::printf("1 MiB paste, plain text:                 %8.2f ms median (%zu keys)\n", plain, keys);
  const double escape = MedianMs(UnfinishedEscape(), keys);
  std::printf("1 MiB paste, unfinished escape sequence: %8.2f ms median (%zu keys)\n", escape, keys);
}
