// A record replayed where libvterm cannot be opened: a blank screen whose top row says why.
// Runs only under no_vterm_test.sh, which hides the library (QV_TEST_VTERM_HIDDEN=1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/console/screen_replay.h"
#include "platform/console/terminal_backend.h"
#include "support/screen.h"

TEST(ReplayWithoutVterm, BlankScreenSaysWhy) {
  const char* hidden = std::getenv("QV_TEST_VTERM_HIDDEN");
  if (!hidden || std::string(hidden) != "1") GTEST_SKIP() << "libvterm is not hidden (no_vterm_test.sh hides it)";
  const ReplayedScreen screen = ReplayRecord("Script started on x\nhello\r\n", 80, 25);
  FreshConsole();
  LoadStartScreen(screen.Cells, screen.CursorColumn, screen.CursorRow);
  const std::string note = "No libvterm.so.0 (Debian package libvterm0): the program's screen is not shown";
  EXPECT_EQ(RowText(1), note + std::string(size_t(ScreenColumns) - note.size(), ' '));
  for (int row = 2; row <= ReplayedRows; ++row) EXPECT_EQ(RowText(row), std::string(size_t(ScreenColumns), ' ')) << row;
  for (int row = 1; row <= ReplayedRows; ++row) EXPECT_EQ(RowAttrs(row), Attrs(0x07, ScreenColumns)) << row;
  // An empty record is blank with no note: nothing was left to show.
  const ReplayedScreen empty = ReplayRecord("", 80, 25);
  FreshConsole();
  LoadStartScreen(empty.Cells, empty.CursorColumn, empty.CursorRow);
  EXPECT_EQ(RowText(1), std::string(size_t(ScreenColumns), ' '));
}
