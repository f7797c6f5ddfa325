// The console's rules on the headless backend: wrap, scroll, control codes, windows,
// colours, number alignment, the pending-error rule, keys and Ctrl+Break.
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "support/screen.h"

TEST(Console, StartsBlankInLightGreyWithTheWholeScreenAsWindow) {
  FreshConsole();
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowAttrs(25), Attrs(0x07, 80));
  EXPECT_EQ(CurrentAttribute, 0x07);
  EXPECT_EQ(ConsoleWindow.X2, 80);
  EXPECT_EQ(ConsoleWindow.Y2, 25);
}

TEST(Console, WriteOfTheWindowWidthEndsAtColumnOneOfTheNextRow) {
  FreshConsole();
  SetWindow(19, 8, 61, 17);
  WriteText(std::string(43, 'x'));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(RowText(8, 18, 62), " " + std::string(43, 'x') + " ");
}

TEST(Console, BottomRightCellScrollsTheWindowAtOnce) {
  FreshConsole();
  SetWindow(10, 5, 14, 7);
  SetBackground(1);
  WriteText("AAAAABBBBBCCCCC");  // fills three rows of five; the last cell scrolls
  EXPECT_EQ(RowText(5, 10, 14), "BBBBB");
  EXPECT_EQ(RowText(6, 10, 14), "CCCCC");
  EXPECT_EQ(RowText(7, 10, 14), "     ");
  EXPECT_EQ(RowAttrs(7, 10, 14), Attrs(0x17, 5));  // the new row is blank in the current colours
  EXPECT_EQ(RowText(4, 9, 15), std::string(7, ' '));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 3);
}

TEST(Console, ControlCodes) {
  HeadlessBackend& backend = FreshConsole();
  SetWindow(5, 5, 20, 10);
  WriteText("abc\b\bX");
  EXPECT_EQ(RowText(5, 5, 8), "aXc ");
  WriteText("\r");
  EXPECT_EQ(CursorColumn(), 1);
  WriteText("\n\n");
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 1);
  WriteText("\b\a");  // backspace stops at the window's left edge; 7 beeps
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(backend.Beeps, 1);
  MoveCursor(1, 6);
  WriteLineEnd();  // line end on the bottom row scrolls
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(RowText(5, 5, 8), "    ");  // "aXc" scrolled out of the window
}

// A text goes in as its bytes one by one would: the same cells, colours, cursor and scrolling,
// in windows narrow and wide, with control codes inside runs and runs across the edge.
TEST(Console, ATextPutsTheSameCellsAsItsBytesOneByOne) {
  const std::string text = "first run past the edge\r\nab\b\bXY" + std::string(130, '=') + "\ntail\a" +
                           std::string(75, char(0xB0)) + "\b\b\rend";
  const struct {
    int X1, Y1, X2, Y2, Column, Row;
  } windows[] = {{1, 1, 80, 25, 70, 24}, {10, 5, 14, 7, 3, 1}, {18, 4, 62, 20, 1, 16}, {40, 10, 40, 12, 1, 1}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.X1);
    std::vector<uint8_t> byOne, whole;
    int byOneColumn = 0, byOneRow = 0;
    for (bool asText : {false, true}) {
      FreshConsole();
      SetWindow(1, 1, 80, 25);
      for (int i = 0; i < 25 * 80; ++i) WriteChar(char('a' + i % 26));  // cells that differ from blanks
      SetWindow(w.X1, w.Y1, w.X2, w.Y2);
      SetBackground(1);
      MoveCursor(w.Column, w.Row);
      if (asText) {
        WriteText(text);
      } else {
        for (char c : text) WriteChar(c);
      }
      (asText ? whole : byOne).assign(VideoMemory, VideoMemory + 25 * 80 * 2);
      if (!asText) byOneColumn = CursorColumn(), byOneRow = CursorRow();
    }
    EXPECT_EQ(whole, byOne);
    EXPECT_EQ(CursorColumn(), byOneColumn);
    EXPECT_EQ(CursorRow(), byOneRow);
  }
  FreshConsole();
}

TEST(Console, SetWindowAndMoveCursorIgnoreWhatIsOutOfRange) {
  FreshConsole();
  struct Case { int x1, y1, x2, y2; bool taken; };
  const Case cases[] = {
      {1, 1, 80, 25, true}, {0, 1, 80, 25, false}, {1, 1, 81, 25, false}, {1, 1, 80, 26, false},
      {20, 5, 19, 10, false}, {5, 11, 10, 10, false}, {80, 25, 80, 25, true},
  };
  for (const Case& c : cases) {
    SetWindow(10, 10, 20, 20);
    SetWindow(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(ConsoleWindow.X1 == c.x1 && ConsoleWindow.Y2 == c.y2, c.taken) << c.x1 << "," << c.y1;
  }
  SetWindow(10, 10, 20, 20);
  MoveCursor(3, 4);
  MoveCursor(12, 1);  // outside the 11-column window: ignored
  MoveCursor(1, 12);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 4);
}

TEST(Console, ColoursKeepTheOtherPart) {
  FreshConsole();
  SetForeground(14);
  SetBackground(1);
  EXPECT_EQ(CurrentAttribute, 0x1E);
  SetBackground(11);  // taken mod 8
  EXPECT_EQ(CurrentAttribute, 0x3E);
  SetForeground(16 + 4);  // 16 and above: blink
  EXPECT_EQ(CurrentAttribute, 0xB4);
  SetBackground(0);
  EXPECT_EQ(CurrentAttribute, 0x84);
  SetForeground(7);
  EXPECT_EQ(CurrentAttribute, 0x07);
}

TEST(Console, NumbersAndTextAreRightAlignedInTheirWidth) {
  FreshConsole();
  WriteNumber(1234, 9);
  WriteNumber(-1);
  WriteText("ab", 4);
  WriteChar('z', 3);
  WriteNumber(1234567890123LL, 5);  // a longer number takes the room it needs
  EXPECT_EQ(RowText(1, 1, 32), "     1234-1  ab  z1234567890123 ");
}

TEST(Console, ClearWindowAndTextMode) {
  FreshConsole();
  SetForeground(15);
  SetBackground(4);
  SetWindow(2, 2, 4, 3);
  ClearWindow();
  EXPECT_EQ(RowAttrs(2, 1, 5), "07" + Attrs(0x4F, 3) + "07");
  EXPECT_EQ(CursorColumn(), 1);
  SetTextMode(3);
  EXPECT_EQ(RowAttrs(2, 1, 5), Attrs(0x07, 5));
  EXPECT_EQ(CurrentAttribute, 0x07);
  EXPECT_EQ(ConsoleWindow.X1, 1);
  EXPECT_EQ(ConsoleWindow.Y2, 25);
  SetTextMode(9);  // an unknown mode counts as 3
  EXPECT_EQ(ActiveTextMode, 3);
}

TEST(Console, NothingIsWrittenWhileAnErrorIsPending) {
  FreshConsole();
  PendingIoError = 2;
  WriteText("hidden");
  WriteNumber(5);
  WriteLineEnd();
  EXPECT_EQ(RowText(1, 1, 6), "      ");
  EXPECT_EQ(CursorColumn(), 1);
  PendingIoError = 0;
  WriteText("shown");
  EXPECT_EQ(RowText(1, 1, 5), "shown");
}

TEST(Console, ExtendedKeysComeAsZeroThenTheirScanCode) {
  HeadlessBackend& backend = FreshConsole();
  backend.PressExtended(0x3B);
  backend.Press('a');
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(NextKey(), 0);
  EXPECT_TRUE(KeyWaiting());  // the second half is ready
  EXPECT_EQ(NextKey(), 0x3B);
  EXPECT_EQ(NextKey(), 'a');
  EXPECT_FALSE(KeyWaiting());
}

TEST(Console, CtrlBreakWritesCaretCAndEndsWith255) {
  HeadlessBackend& backend = FreshConsole();
  WriteText("x");
  backend.Break = true;
  try {
    WriteText("y");
    FAIL() << "the process should have ended";
  } catch (const ProcessEnd& end) {
    EXPECT_EQ(end.Code, 255);
  }
  EXPECT_EQ(RowText(1, 1, 4), "x^C ");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}
