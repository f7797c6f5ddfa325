// Start-up and the command loop, headless: the fresh start with its banner, Tab, and keys
// that match no test.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "shell/program_state.h"
#include "support/program_run.h"
#include "support/screen.h"

TEST(StartUp, FreshStartShowsTheBannerThenTheFrameAndBothPanels) {
  ProgramRun run;
  EXPECT_EQ(run.Start(), -1);
  EXPECT_EQ(run.Keys->SleptMs, 500);
  EXPECT_EQ(std::make_tuple(LeftTop, LeftCursor, RightTop, RightCursor), std::make_tuple(1, 1, 1, 1));
  EXPECT_EQ(HomeDir, "Z:\\");
  // The user screen is the banner on an empty screen, in white on black.
  std::memcpy(VideoMemory, UserScreen.data(), UserScreenSize);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowText(2), " Quenvardolimbex, version 1.00 Beta; 23 червня 2001.  " + std::string(26, ' '));
  EXPECT_EQ(RowAttrs(2, 1, 54), Attrs(0x0F, 54));
  EXPECT_EQ(RowText(6), std::string(80, ' '));
}

TEST(StartUp, OnlyAnExactSwitchResumes) {
  for (const char* argument : {"/r", "R", "/R2"}) {
    ProgramRun run;
    run.Start({argument});
    EXPECT_EQ(run.Keys->SleptMs, 500) << argument;  // a fresh start, with the banner
  }
}

TEST(CommandLoop, TabSwitchesSidesAndMakesAnUnknownSideLeft) {
  ProgramRun run;
  run.Keys->Press(TabChar);
  EXPECT_EQ(run.Start(), -1);
  EXPECT_EQ(ActiveSide, 'R');
  EXPECT_EQ(RowAttrs(1, 42, 44), Attrs(0x3F, 3));  // the right title is the active one
  EXPECT_EQ(RowAttrs(1, 2, 4), Attrs(0x1F, 3));
  ActiveSide = 'x';
  run.Keys->Press(TabChar);
  EXPECT_EQ(run.Continue(), -1);
  EXPECT_EQ(ActiveSide, 'L');
}

TEST(CommandLoop, KeysThatMatchNoTestChangeNothing) {
  ProgramRun run;
  run.Dir("SUB");
  run.File("A.TXT", "x");
  EXPECT_EQ(run.Start(), -1);
  std::vector<uint8_t> before(VideoMemory, VideoMemory + 4000);
  const PanelState left = LeftPanel;
  for (uint8_t scan : {F1Scan, F2Scan, F6Scan, F9Scan, PageUpScan, PageDownScan}) run.Keys->PressExtended(scan);
  run.Keys->Type("az ");
  run.Keys->Press(BackspaceChar);
  EXPECT_EQ(run.Continue(), -1);
  EXPECT_EQ(std::vector<uint8_t>(VideoMemory, VideoMemory + 4000), before);
  EXPECT_EQ(LeftPanel.Cursor, left.Cursor);
  EXPECT_EQ(LeftPanel.Count, left.Count);
}
