// Enter on real folders: into directories and out through "..", the position stack by
// depth, directories that cannot be entered, and which files are launched.
#include <gtest/gtest.h>

#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
constexpr uint8_t Enter = 13, Down = 0x50, End = 0x4F;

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
  Press(run, {0x47, Enter});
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
  run.Keys->Press(9);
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
  run.Keys->Press(9);
  Press(run, {End, Enter});  // the right panel enters C:\TOOLS\: DOS's current directory
  run.Keys->Press(9);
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
