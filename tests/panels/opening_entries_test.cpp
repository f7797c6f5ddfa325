// Enter on real folders: into directories and out through "..", the position stack by
// depth, directories that cannot be entered or listed, and which files are launched.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/dos_child.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
constexpr uint8_t Enter = EnterChar, Down = DownScan, End = EndScan, Right = RightScan, Home = HomeScan;

// C:\ holds A1..A4, then SUB (entry 5) and then TOOLS; SUB has two files, TOOLS nine.
void MakeTree(ProgramRun& run) {
  for (const char* name : {"A1", "A2", "A3", "A4"}) run.File(name);
  run.File("SUB/X.TXT");
  run.File("SUB/Y.TXT");
  for (int i = 1; i <= 9; ++i) run.File("TOOLS/T" + std::to_string(i) + ".DAT");
  run.File("TOOLS/GAME.EXE");
  run.File("TOOLS/SETUP.BAT");
  run.File("TOOLS/README.TXT");
}

void Press(ProgramRun& run, std::initializer_list<int> keys) {
  for (int key : keys) {
    if (key == Enter) run.Keys->Press(Enter);
    else run.Keys->PressExtended(uint8_t(key));
  }
}
}  // namespace

TEST(OpeningEntries, DownUpAndIntoAnotherDirectoryByDepth) {
  ProgramRun run;
  MakeTree(run);
  ASSERT_EQ(run.Start(), -1);
  Press(run, {Down, Down, Down, Down, Enter});
  run.Continue();
  EXPECT_EQ(LeftPath, "C:\\SUB\\");
  EXPECT_EQ(LeftPanel.Depth, 1);
  EXPECT_EQ(LeftPanel.TopStack[0], 1);
  EXPECT_EQ(LeftPanel.CursorStack[0], 5);
  EXPECT_EQ(LeftTop, 1);
  EXPECT_EQ(LeftCursor, 1);  // slot 1 held 0 and 0: drawn as entry 1 at the top
  EXPECT_EQ(RowText(2, 1, 14), "║..          │");
  EXPECT_EQ(RowText(1, 1, 9), "╔C:\\SUB\\═");
  Press(run, {Down, Down, Enter});  // Enter on y.txt, a document, opens nothing
  run.Continue();
  EXPECT_EQ(LeftPath, "C:\\SUB\\");
  EXPECT_EQ(LeftCursor, 3);
  Press(run, {Home, Enter});
  run.Continue();
  EXPECT_EQ(LeftPath, "C:\\");
  EXPECT_EQ(LeftPanel.Depth, 0);
  EXPECT_EQ(LeftCursor, 5);  // back on SUB
  EXPECT_EQ(LeftPanel.CursorStack[1], 1);
  Press(run, {Down, Enter});  // TOOLS opens with what slot 1 kept from SUB
  run.Continue();
  EXPECT_EQ(LeftPath, "C:\\TOOLS\\");
  EXPECT_EQ(LeftCursor, 1);
  EXPECT_EQ(RightPath, "C:\\");  // the other panel is untouched
  EXPECT_EQ(RightPanel.Depth, 0);
}

TEST(OpeningEntries, ProgramsLaunchOnlyWhenDrawnInLowerCase) {
  ProgramRun run;
  MakeTree(run);
  ASSERT_EQ(run.Start(), -1);
  Press(run, {Down, Down, Down, Down, Down, Enter});
  run.Continue();
  ASSERT_EQ(LeftPath, "C:\\TOOLS\\");
  // Entries: .., GAME.EXE, README.TXT, SETUP.BAT, T1.DAT...
  EXPECT_EQ(LeftEntries[2].Name, "game.exe");
  LeftEntries[5].Marked = 1;
  Press(run, {Down, Down, Enter});  // readme.txt: marks cleared in the table, nothing drawn
  const std::vector<uint8_t> before(VideoMemory, VideoMemory + 4000);
  run.Continue();
  EXPECT_EQ(LeftEntries[5].Marked, 0);
  LeftEntries[2].Name = "GAME.EXE";  // as the reading stored it, not yet drawn
  LeftCursor = 2;
  Press(run, {Enter});
  EXPECT_EQ(run.Continue(), -1);
  Press(run, {Down, Down, Enter});
  EXPECT_EQ(run.Continue(), 0);  // setup.bat is launched: the process ends with 0
  EXPECT_EQ(RunCommand, "C:\\TOOLS\\setup.bat");
}

TEST(OpeningEntries, TheRightPanelChangesOnlyItself) {
  ProgramRun run;
  MakeTree(run);
  ASSERT_EQ(run.Start(), -1);
  const std::vector<uint8_t> leftHalfRow5(VideoMemory + 4 * 160, VideoMemory + 4 * 160 + 80);
  run.Keys->Press(TabChar);
  Press(run, {End, Enter});
  run.Continue();
  EXPECT_EQ(RightPath, "C:\\TOOLS\\");
  EXPECT_EQ(RightPanel.Depth, 1);
  EXPECT_EQ(LeftPath, "C:\\");
  EXPECT_EQ(LeftPanel.Depth, 0);
  EXPECT_EQ(std::vector<uint8_t>(VideoMemory + 4 * 160, VideoMemory + 4 * 160 + 80), leftHalfRow5);
}

// A directory that cannot be entered leaves the panel where it was, also when the other
// panel set DOS's current directory last; the panel is read again after the report.
TEST(OpeningEntries, ADirectoryThatCannotBeEnteredLeavesThePanelWhereItWas) {
  ProgramRun run;
  MakeTree(run);
  ASSERT_EQ(run.Start(), -1);
  run.Keys->Press(TabChar);
  Press(run, {End, Enter});  // the right panel enters C:\TOOLS\: DOS's current directory
  run.Keys->Press(TabChar);
  run.Continue();
  ASSERT_EQ(RightPath, "C:\\TOOLS\\");
  LeftPanel.TopStack = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  LeftPanel.CursorStack = LeftPanel.TopStack;
  LeftPanel.Depth = 3;
  std::filesystem::remove_all(run.DriveC / "SUB");  // gone after it was listed
  Press(run, {Down, Down, Down, Down, Enter});
  run.Keys->Press(' ');  // dismisses the report
  run.Continue();
  EXPECT_TRUE(run.Keys->Keys.empty());
  EXPECT_EQ(run.Keys->AtKeys.back().Text(2, 1, 24), "║Error 3 путь не найден ");
  EXPECT_EQ(LeftPath, "C:\\");
  EXPECT_EQ(LeftTop, 1);
  EXPECT_EQ(LeftCursor, 5);  // now on TOOLS, which took the place of SUB
  EXPECT_EQ(LeftPanel.Depth, 3);
  EXPECT_EQ(LeftPanel.TopStack, (std::array<uint16_t, StackSlots>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(LeftPanel.CursorStack, LeftPanel.TopStack);
  EXPECT_EQ(RowText(6, 1, 14), "║TOOLS       │");  // read and drawn again
  EXPECT_EQ(RowText(7, 1, 14), "║            │");
}

// A link to its own directory, entered until the DOS path would pass 67 characters: the
// last Enter is refused and leaves the screen exactly as it was before it.
TEST(OpeningEntries, ALinkLoopStopsAtTheLongestPathAndTheReportLeavesNoTrace) {
  ProgramRun run;
  std::filesystem::create_directory_symlink(".", run.DriveC / "LOOP");
  ASSERT_EQ(run.Start(), -1);
  int entered = 0;
  for (; LeftPath.Size() + 5 <= 67; ++entered) {
    LeftCursor = uint16_t(LeftPath == "C:\\" ? 1 : 2);  // after ".." below the root
    ASSERT_EQ(LeftEntries[LeftCursor].Name, "LOOP");
    Press(run, {Enter});
    run.Continue();
  }
  const std::string deepest = LeftPath.Str();
  ASSERT_EQ(LeftPanel.Depth, entered);
  ASSERT_EQ(LeftCursor, 1);
  Press(run, {Down});
  run.Continue();
  const Picture before = TakePicture();
  Press(run, {Enter});
  run.Keys->Press(' ');
  run.Continue();
  EXPECT_EQ(run.Keys->AtKeys.back().Text(2, 1, 24), "║Error 3 путь не найден ");
  EXPECT_EQ(run.Keys->AtKeys.back().Text(3, 1, 28), "  PRESS ANY KEY (not RESET) ");
  EXPECT_EQ(LeftPath, deepest);
  EXPECT_EQ(LeftPanel.Depth, entered);
  EXPECT_EQ(LeftCursor, 2);
  // The free space of the left panel's drive (columns 28 to 39 of row 22), read again, may
  // have moved with other tests writing files.
  for (int row = 1; row <= 25; ++row) {
    const int freeFrom = row == 22 ? 28 : 81, freeTo = row == 22 ? 39 : 80;
    EXPECT_EQ(RowText(row, 1, freeFrom - 1), before.Text(row, 1, freeFrom - 1)) << row;
    EXPECT_EQ(RowText(row, freeTo + 1, 80), before.Text(row, freeTo + 1, 80)) << row;
    EXPECT_EQ(RowAttrs(row), before.Colours(row)) << row;
  }
}

TEST(OpeningEntries, DepthsOutsideTheStackGiveEntryOneAtTheTop) {
  ProgramRun run;
  std::string deep;
  for (int i = 0; i < 11; ++i) deep += "D/";
  run.File(deep + "F");
  ASSERT_EQ(run.Start(), -1);
  // Up from the start directory wraps the depth to 255; nothing past the slots is touched.
  for (int i = 0; i < 11; ++i) {
    LeftCursor = uint16_t(LeftPath == "C:\\" ? 1 : 2);
    Press(run, {Enter});
    run.Continue();
  }
  EXPECT_EQ(LeftPanel.Depth, 11);
  EXPECT_EQ(LeftCursor, 1);
  EXPECT_EQ(LeftTop, 1);
  LeftCursor = 1;
  Press(run, {Enter});  // ".." from depth 11
  run.Continue();
  EXPECT_EQ(LeftPanel.Depth, 10);
  EXPECT_EQ(LeftTop, 1);
  EXPECT_EQ(LeftCursor, 1);
}

TEST(OpeningEntries, EnterOnAnEmptyPanelDoesNothing) {
  ProgramRun run;
  MakeTree(run);
  ASSERT_EQ(run.Start(), -1);
  LeftEntries[1].Attr = AttrDirectory;
  LeftCount = 0;
  LeftEntries[3].Marked = 1;
  Press(run, {Enter});
  run.Continue();
  EXPECT_EQ(LeftPath, "C:\\");
  EXPECT_EQ(LeftPanel.Depth, 0);
  EXPECT_EQ(LeftEntries[3].Marked, 1);
}

namespace {
// The rows of the screen that differ from the picture, text and attributes; the free-space
// figure (columns 28 to 39 and 68 to 79 of row 22) may move with other tests writing files.
std::string RowsChangedSince(const Picture& before) {
  std::string changed;
  for (int row = 1; row <= 25; ++row) {
    std::string now = RowText(row) + " " + RowAttrs(row), then = before.Text(row) + " " + before.Colours(row);
    if (row == 22) {
      now = RowText(row, 1, 27) + RowText(row, 40, 67) + RowText(row, 80, 80) + " " + RowAttrs(row);
      then = before.Text(row, 1, 27) + before.Text(row, 40, 67) + before.Text(row, 80, 80) + " " + before.Colours(row);
    }
    if (now != then) changed += "row " + std::to_string(row) + ": " + now + "\n";
  }
  return changed;
}
}  // namespace

// To an ordinary user a directory that may be searched but not listed (such as 0711 of root's)
// would open as a panel of nothing, not even "..", that no key could leave; one that may
// not be searched is not entered either. Both are reported as error 5 and the panel stays
// where it was, its page, cursor, stack and depth, and DOS's current directory with it.
TEST(OpeningEntries, ADirectoryThatMayNotBeListedOrSearchedIsReportedAndNotEntered) {
  ProgramRun run;
  // C:\: A1..A4, CLOSED, LISTONLY, SHUT, SUB, TOOLS.
  MakeTree(run);
  const struct { const char* name; mode_t mode; uint16_t cursor; } cases[] = {
      // Modes that refuse the owner too, so that the test holds when it is not run as root.
      {"SHUT", 0111, 7},      // searched, not listed
      {"CLOSED", 0000, 5},    // neither
      {"LISTONLY", 0444, 6},  // listed, not searched
  };
  for (const auto& c : cases) {
    run.File(std::string(c.name) + "/INSIDE.TXT");
    ASSERT_EQ(chmod((run.DriveC / c.name).c_str(), c.mode), 0);
  }
  ASSERT_EQ(run.Start(), -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LeftCursor = c.cursor;
    LeftPanel.Depth = 2;
    LeftPanel.TopStack = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    LeftPanel.CursorStack = LeftPanel.TopStack;
    DrawPanel('L');
    const std::string seen = AsNobody([&] {
      const Picture before = TakePicture();
      Press(run, {Enter});
      run.Keys->Press(' ');  // dismisses the report
      run.Continue();
      const Picture& report = run.Keys->AtKeys.back();
      const bool stackKept = LeftPanel.TopStack == std::array<uint16_t, StackSlots>{1, 2, 3, 4, 5, 6, 7, 8, 9} &&
                             LeftPanel.CursorStack == LeftPanel.TopStack;
      return report.Text(2, 1, 30) + "\n" + report.Text(3, 1, 30) + "\n" + LeftPath.Str() + " depth " +
             std::to_string(LeftPanel.Depth) + " cursor " + std::to_string(LeftCursor) + " top " +
             std::to_string(LeftTop) + (stackKept ? "" : " stack changed") + " current " + CurrentDirPath() + "\n" +
             RowsChangedSince(before);
    });
    EXPECT_EQ(seen, "║Error 5 к файлу доступ запрещ\n"
                    "  PRESS ANY KEY (not RESET)   \n"
                    "C:\\ depth 2 cursor " + std::to_string(c.cursor) + " top 1 current C:\\\n");
  }
  for (const auto& c : cases) chmod((run.DriveC / c.name).c_str(), 0755);
}

// Entering a short directory at the depth where a long one was left on a later page: the
// page top restored past the new count becomes 1, so the entries show; the cursor past the
// count is drawn on entry 1 as ever. A page top within the count stays as restored.
TEST(OpeningEntries, APageTopRestoredPastTheCountBecomesOne) {
  ProgramRun run;
  for (int i = 1; i <= 100; ++i) run.File("LONG/L" + std::to_string(100 + i));
  for (int i = 1; i <= 80; ++i) run.File("MIDDLE/M" + std::to_string(100 + i));
  for (int i = 1; i <= 5; ++i) run.File("SHORT/S" + std::to_string(i));
  // C:\: LONG, MIDDLE, SHORT. In LONG, Right to its last entry takes the page to entry
  // 61; Home and Enter on ".." leave it there in the stack of depth 1.
  ASSERT_EQ(run.Start(), -1);
  Press(run, {Enter, Right, Right, Right, Right, Right, Home, Enter, Down, Down, Enter});
  run.Continue();
  ASSERT_EQ(LeftPanel.TopStack[1], 61);
  ASSERT_EQ(LeftPath, "C:\\SHORT\\");
  EXPECT_EQ(LeftTop, 1);
  EXPECT_EQ(LeftCursor, 1);
  EXPECT_EQ(RowText(2, 1, 40), "║..          │            │            ║");
  EXPECT_EQ(RowAttrs(2, 1, 40), "1F" + Attrs(0x30, 12) + Attrs(0x1F, 1) + Attrs(0x1B, 12) + Attrs(0x1F, 1) +
                                     Attrs(0x1B, 12) + "1F");
  for (int row = 3; row <= 7; ++row) {
    EXPECT_EQ(RowText(row, 1, 40), "║s" + std::to_string(row - 2) + "          │            │            ║");
    EXPECT_EQ(RowAttrs(row, 1, 40), "1F" + Attrs(0x17, 12) + Attrs(0x1F, 1) + Attrs(0x1B, 12) +
                                        Attrs(0x1F, 1) + Attrs(0x1B, 12) + "1F");
  }
  EXPECT_EQ(RowText(8, 1, 40), "║            │            │            ║");
  // Back, LONG left on that page again, and into MIDDLE (81 entries) at the same depth.
  Press(run, {Enter, Home, Enter, Right, Right, Right, Right, Right, Home, Enter, Down, Enter});
  run.Continue();
  ASSERT_EQ(LeftPath, "C:\\MIDDLE\\");
  EXPECT_EQ(LeftTop, 61);
  EXPECT_EQ(RowText(2, 1, 14), "║m160        │");
}
