// The framed dialog windows as the program opens them: every cell of the frame rows, the
// colours, the window left in force, and the window's last row left as the screen had it.
#include <gtest/gtest.h>

#include <string>

#include "support/screen.h"
#include "ui/ui.h"

namespace {
// Covers the screen with a pattern the frame must overwrite, or leave alone.
void FillScreen() {
  SetWindow(1, 1, 80, 25);
  SetForeground(14);
  SetBackground(4);
  for (int row = 1; row <= 25; ++row) {
    MoveCursor(1, row);
    std::string line;
    for (int column = 1; column <= 80; ++column) line += char('a' + (column + row) % 26);
    WriteText(line.substr(0, row == 25 ? 79 : 80));  // the bottom-right cell would scroll
  }
}

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}
}  // namespace

TEST(FramedWindow, DrawsTheFourDialogBoxesCellForCell) {
  struct Case { const char* caller; int x1, y1, x2, y2, fg, bg; };
  const Case cases[] = {
      {"copy prompt", 8, 8, 73, 16, 15, 7},
      {"copy progress", 18, 4, 62, 20, 15, 7},
      {"make directory", 20, 11, 60, 14, 15, 3},
      {"new file", 20, 11, 60, 14, 15, 3},
      {"three rows: no sides", 10, 10, 20, 12, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    FreshConsole();
    FillScreen();
    const std::string before = RowText(c.y2), beforeAttrs = RowAttrs(c.y2);
    const std::string left = RowText(c.y1, 1, c.x1 - 1), leftAttrs = RowAttrs(c.y1, 1, c.x1 - 1);
    OpenFramedWindow(uint8_t(c.x1), uint8_t(c.y1), uint8_t(c.x2), uint8_t(c.y2), uint8_t(c.fg),
                     uint8_t(c.bg));
    const int width = c.x2 - c.x1 + 1;
    const std::string colours = Attrs(uint8_t(c.bg << 4 | c.fg), width);
    EXPECT_EQ(RowText(c.y1, c.x1, c.x2), "╔" + Repeat("═", width - 2) + "╗");
    for (int row = c.y1 + 1; row <= c.y2 - 2; ++row)
      EXPECT_EQ(RowText(row, c.x1, c.x2), "║" + std::string(size_t(width - 2), ' ') + "║") << row;
    EXPECT_EQ(RowText(c.y2 - 1, c.x1, c.x2), "╚" + Repeat("═", width - 2) + "╝");
    for (int row = c.y1; row <= c.y2 - 1; ++row) EXPECT_EQ(RowAttrs(row, c.x1, c.x2), colours) << row;
    EXPECT_EQ(RowText(c.y2), before);  // the window's last row is neither painted nor framed
    EXPECT_EQ(RowAttrs(c.y2), beforeAttrs);
    EXPECT_EQ(RowText(c.y1, 1, c.x1 - 1), left);  // nothing outside the window changes
    EXPECT_EQ(RowAttrs(c.y1, 1, c.x1 - 1), leftAttrs);
    EXPECT_EQ(ConsoleWindow.X1, c.x1);
    EXPECT_EQ(ConsoleWindow.Y1, c.y1);
    EXPECT_EQ(ConsoleWindow.X2, c.x2);
    EXPECT_EQ(ConsoleWindow.Y2, c.y2);
    EXPECT_EQ(CurrentAttribute, uint8_t(c.bg << 4 | c.fg));
    EXPECT_EQ(CursorColumn(), width);
    EXPECT_EQ(CursorRow(), c.y2 - c.y1);
  }
}
