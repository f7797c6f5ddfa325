// Times the replay of a 10 MB terminal record (coloured log lines, as a build or a long
// listing leaves them) into the 80x25 user screen; prints the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console/screen_replay.h"

namespace {
constexpr size_t RecordSize = 10 << 20;
constexpr int Runs = 9;

std::string ColouredLines() {
  std::string record;
  for (int n = 0; record.size() < RecordSize; ++n)
    record += "\x1b[3" + std::to_string(n % 8) + "mline " + std::to_string(n) +
              " of a long build log, with some text after it\x1b[0m\r\n";
  return record;
}

// Full-screen output: every update moves the cursor, so no earlier part can be skipped.
std::string FullScreenUpdates() {
  std::string record = "\x1b[?1049h";
  for (int n = 0; record.size() < RecordSize; ++n)
    record += "\x1b[" + std::to_string(n % 24 + 1) + ";1H\x1b[4" + std::to_string(n % 8) +
              "mrow " + std::to_string(n) + " redrawn in place\x1b[K";
  return record + "\x1b[?1049l";
}

double MedianMs(const std::string& record, int columns, int rows, ReplayScope scope) {
  std::vector<double> times;
  for (int run = 0; run < Runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const ReplayedScreen screen = ReplayRecord(record, columns, rows, scope);
    const auto end = std::chrono::steady_clock::now();
    if (screen.CursorRow < 1) std::puts("?");  // keeps the work from being optimised away
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
}  // namespace

int main() {
  const std::string lines = ColouredLines(), updates = FullScreenUpdates();
  std::printf("10 MB coloured lines, 80x25:           %8.2f ms median\n",
              MedianMs(lines, 80, 25, ReplayScope::FromLastSettledPoint));
  std::printf("10 MB coloured lines, 200x60:          %8.2f ms median\n",
              MedianMs(lines, 200, 60, ReplayScope::FromLastSettledPoint));
  std::printf("10 MB coloured lines, 80x25, every byte: %6.2f ms median\n",
              MedianMs(lines, 80, 25, ReplayScope::WholeRecord));
  std::printf("10 MB full-screen updates, 80x25:      %8.2f ms median\n",
              MedianMs(updates, 80, 25, ReplayScope::FromLastSettledPoint));
}
