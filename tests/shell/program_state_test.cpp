// The program state: bounded texts, the zero start, the defaults, and the user-screen copy.
#include <gtest/gtest.h>

#include "shell/program_state.h"
#include "support/screen.h"

// Checks the shared program state without running the command loop: texts cut at their capacity
// without an error, the values SetDefaults gives, and the copy of video memory. The state is
// global, so the tests that read it call FreshConsole first.
TEST(BoundedText, KeepsTheFirstCharactersUpToItsCapacity) {
  BoundedText<12> name("ABCDEFGHIJKLMNOP");
  EXPECT_EQ(name.Size(), 12);
  EXPECT_EQ(name, "ABCDEFGHIJKL");
  name.Append("Q");
  EXPECT_EQ(name, "ABCDEFGHIJKL");
  BoundedText<40> line;
  line = name;
  line.Append(std::string(40, 'x'));
  EXPECT_EQ(line.Size(), 40);
  line.DropLast();
  EXPECT_EQ(line.Size(), 39);
  EXPECT_FALSE(BoundedText<5>("abc") == "ABC");  // exact and case-sensitive
}

TEST(ProgramState, ZeroAtStartAndDefaultsSetOnlyTheirValues) {
  FreshConsole();
  EXPECT_EQ(LeftCount, 0);
  EXPECT_EQ(RightCount, 0);
  EXPECT_TRUE(LeftEntries[1].Name.Empty());
  EXPECT_EQ(ActiveSide, 0);
  SetDefaults();
  EXPECT_EQ(ActiveSide, 'L');
  EXPECT_EQ(LeftPath, "C:\\");
  EXPECT_EQ(RightPath, "C:\\");
  // SetDefaults leaves these at zero, while PanelOf below gives the right panel for the unknown
  // side 'x'.
  EXPECT_EQ(LeftTop + RightTop + LeftCursor + RightCursor, 0);
  EXPECT_EQ(PanelBackground, 1);
  EXPECT_EQ(CursorBackground, 3);
  EXPECT_EQ(MarkedColour, 12);
  EXPECT_EQ(ScreenRows, 25);
  EXPECT_EQ(StartTextMode, 3);
  EXPECT_EQ(&PanelOf('L'), &LeftPanel);
  EXPECT_EQ(&PanelOf('x'), &RightPanel);
}

TEST(ProgramState, CaptureThenRestoreGivesVideoMemoryBackByteForByte) {
  FreshConsole();
  // Neighbouring bytes differ, so a shifted copy would show: byte 36 is 255 and byte 37 wraps to
  // 6.
  for (int i = 0; i < UserScreenSize; ++i) VideoMemory[i] = uint8_t(i * 7 + 3);
  CaptureUserScreen();
  EXPECT_EQ(UserScreen[4000], VideoMemory[4000]);
  for (int i = 0; i < UserScreenSize; ++i) VideoMemory[i] = 0;
  // Set after the capture, so a restore that ran one byte too far would overwrite it.
  VideoMemory[4001] = 0x55;
  RestoreUserScreen();
  for (int i = 0; i < UserScreenSize; ++i) ASSERT_EQ(VideoMemory[i], uint8_t(i * 7 + 3)) << i;
  EXPECT_EQ(VideoMemory[4001], 0x55);  // nothing past byte 4000 is touched
}
