// When the screen goes out: one frame for everything a key draws, sent as the program waits
// for the next key, even after a quiet spell; long work sends at most one a frame interval.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
constexpr int PersonTypingMs = 150;  // the quiet before each key
constexpr int FrameGapMs = 40;
}  // namespace

TEST(Frames, EachKeyAfterAQuietSpellMakesOneFrame) {
  ProgramRun run;
  for (char a = 'A'; a <= 'Z'; ++a) run.File(std::string(3, a) + ".TXT");
  run.Keys->QuietMs = PersonTypingMs;
  run.Start();
  struct KeyCase {
    const char* Name;
    uint8_t Char, Scan;
  };
  const KeyCase keys[] = {{"Down", 0, DownScan}, {"Insert", 0, InsertScan}, {"Tab", TabChar, 0}, {"End", 0, EndScan}};
  for (const KeyCase& key : keys) {
    const std::vector<uint8_t> before(VideoMemory, VideoMemory + 4000);
    const int frames = run.Keys->Frames;
    run.Keys->Press(key.Char, key.Scan);
    EXPECT_EQ(run.Continue(), -1);
    EXPECT_EQ(run.Keys->Frames - frames, 1) << key.Name;
    EXPECT_NE(std::vector<uint8_t>(VideoMemory, VideoMemory + 4000), before) << key.Name << " drew nothing";
  }
}

// Work that draws without waiting, each write 3 ms after the last: frames go out while it
// runs, never two within a frame interval, and the last drawing goes out at the key wait.
TEST(Frames, LongWorkSendsAFrameAtMostEachFrameInterval) {
  struct Recorder : HeadlessBackend {
    void Present(const uint8_t* cells, int rows, int column, int row) override {
      HeadlessBackend::Present(cells, rows, column, row);
      At.push_back(int(Time.count()));
    }
    std::vector<int> At;
  };
  FreshConsole();
  Recorder backend;
  InitConsole(backend);
  backend.WorkMs = 3;
  for (int i = 0; i < 300; ++i) {
    MoveCursor(1, 1);
    WriteNumber(i);
  }
  const size_t during = backend.At.size();
  EXPECT_GE(during, 300u * 3 / (FrameGapMs + 6));
  for (size_t i = 1; i < during; ++i) EXPECT_GE(backend.At[i] - backend.At[i - 1], FrameGapMs);
  EXPECT_THROW(NextKey(), NoMoreKeys);
  EXPECT_EQ(backend.At.size(), during + 1);
  FreshConsole();
}
