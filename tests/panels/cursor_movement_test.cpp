// The cursor and mark keys as one table of cases: count, page top and cursor before, the
// key, and page top and cursor after (the drawing's clamps included).
#include <gtest/gtest.h>

#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/screen.h"

namespace {
// Fills only the left panel, and the key functions act on it because SetDefaults leaves it active.
// Slots count from 1, and each entry's size equals its number, so a sum of marked sizes tells
// which entries were marked.
void Prepare(int count, int top, int cursor) {
  FreshConsole();
  SetDefaults();
  for (int i = 1; i <= count; ++i) {
    LeftEntries[size_t(i)].Name = "F.DAT";
    LeftEntries[size_t(i)].Attr = AttrArchive;
    LeftEntries[size_t(i)].Size = i;
  }
  LeftCount = uint16_t(count);
  LeftTop = uint16_t(top);
  LeftCursor = uint16_t(cursor);
}
}  // namespace

TEST(CursorMovement, RulesAndPaging) {
  struct Case {
    const char* what;
    int count, top, cursor;
    void (*key)();
    int topAfter, cursorAfter;
  };
  // A page is 60 entries in columns of 20, so top 1 shows 1 to 60. Down from 60 moves the page by
  // one entry, while Right from 45 gives 65 and moves it by a whole column, to top 21. Left from
  // top 2 would pass the start, so the top stops at 1. Home, End and ToggleMark leave the top
  // alone even when the cursor lands outside the page.
  const Case cases[] = {
      {"down on the last entry", 10, 1, 10, CursorDown, 1, 10},
      {"down past the page", 100, 1, 60, CursorDown, 2, 61},
      {"right into the next page", 100, 1, 45, CursorRight, 21, 65},
      {"right again", 100, 21, 75, CursorRight, 41, 95},
      {"right clamps at the count", 100, 41, 90, CursorRight, 41, 100},
      {"up off the page top", 100, 21, 21, CursorUp, 20, 20},
      {"left off the page top", 100, 21, 21, CursorLeft, 1, 1},
      {"left from top 2", 100, 2, 21, CursorLeft, 1, 1},
      {"left by a column", 100, 41, 45, CursorLeft, 21, 25},
      {"up on entry 1", 100, 1, 1, CursorUp, 1, 1},
      {"home keeps the page", 100, 21, 30, CursorHome, 21, 1},
      {"end keeps the page", 200, 1, 5, CursorEnd, 1, 200},
      {"end on a short list", 50, 1, 5, CursorEnd, 1, 50},
      // A cursor above the page: the page comes back to begin at the cursor.
      {"down above the page", 100, 21, 1, CursorDown, 2, 2},
      {"right above the page", 100, 41, 1, CursorRight, 21, 21},
      {"down on an empty panel", 0, 1, 1, CursorDown, 1, 1},
      {"right on an empty panel", 0, 1, 1, CursorRight, 1, 1},
      {"insert moves on", 100, 1, 5, ToggleMark, 1, 6},
      {"insert on the last entry stays", 100, 1, 100, ToggleMark, 1, 100},
      {"insert below the page", 100, 1, 60, ToggleMark, 1, 61},
  };
  // Prepare runs again for each row, so no case depends on the one before it.
  for (const Case& c : cases) {
    Prepare(c.count, c.top, c.cursor);
    c.key();
    EXPECT_EQ(LeftTop, c.topAfter) << c.what;
    EXPECT_EQ(LeftCursor, c.cursorAfter) << c.what;
  }
}

TEST(CursorMovement, InsertMarksUnmarksAndTheOtherPanelIsUntouched) {
  Prepare(10, 1, 3);
  RightEntries[3].Marked = 1;
  ToggleMark();
  EXPECT_EQ(LeftEntries[3].Marked, 1);
  // ToggleMark has moved the cursor on to entry 4, so it must go back to unmark 3.
  CursorUp();
  ToggleMark();
  EXPECT_EQ(LeftEntries[3].Marked, 0);
  // The unmarking moved on as well, so this marks entry 4, whose size is the 4 expected below.
  ToggleMark();
  EXPECT_EQ(MarkedCount, 1);
  EXPECT_EQ(MarkedSize, 4);
  EXPECT_EQ(RightEntries[3].Marked, 1);
  LeftEntries[1000].Marked = 1;
  ClearMarks();
  EXPECT_EQ(LeftEntries[4].Marked, 0);
  EXPECT_EQ(LeftEntries[1000].Marked, 0);  // every slot, past the count too
  EXPECT_EQ(MarkedCount, 0);
  EXPECT_EQ(RightEntries[3].Marked, 1);
}

TEST(CursorMovement, InsertOnAnEmptyPanelMarksNothing) {
  Prepare(3, 1, 1);
  // Slot 1 still holds a filled entry, so only the zero count can keep it from being marked.
  LeftCount = 0;
  ToggleMark();
  EXPECT_EQ(LeftEntries[1].Marked, 0);
}

TEST(CursorMovement, OnlyTheActivePanelIsDrawn) {
  Prepare(30, 1, 1);
  RightEntries[1].Name = "OTHER";
  RightCount = 1;
  RightTop = RightCursor = 1;
  ActiveSide = 'R';
  // With one entry the cursor cannot move, yet the right panel is still drawn.
  CursorDown();
  EXPECT_EQ(LeftCursor, 1);
  EXPECT_EQ(RowText(2, 42, 53), "other       ");
  EXPECT_EQ(RowText(2, 2, 13), "            ");  // the left panel was not drawn
}
