// Directory reading on real folders: what a panel stores, in which order, what stays in
// the slots past the count, vanished and unlistable directories, the page top, and names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "panels/panels.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "state/state.h"
#include "support/dos_child.h"
#include "support/program_run.h"

namespace {
std::vector<std::string> Names(const PanelState& panel) {
  std::vector<std::string> names;
  for (int i = 1; i <= panel.Count; ++i) names.push_back(panel.Entries[size_t(i)].Name.Str());
  return names;
}
}  // namespace

TEST(DirectoryReading, RootStoresEveryEntrySubdirectoryStartsWithDotDot) {
  ProgramRun run;
  run.File("b.txt", "12345");
  run.File(".hidden");
  run.Dir("DOS/EMPTY");
  run.File("A.EXE");
  InitDos(0, nullptr);
  ReadDirectory("C:\\", "L");
  EXPECT_EQ(Names(LeftPanel), (std::vector<std::string>{"A.EXE", "B.TXT", "DOS", "HIDDEN~1"}));
  EXPECT_EQ(LeftEntries[2].Size, 5);
  EXPECT_TRUE(IsDirectoryAttr(LeftEntries[3].Attr));
  EXPECT_EQ(LeftEntries[4].Attr & AttrHidden, AttrHidden);
  ReadDirectory("C:\\DOS\\EMPTY\\", "R");
  ASSERT_EQ(RightCount, 1);
  EXPECT_EQ(RightEntries[1].Name, "..");
  EXPECT_TRUE(IsDirectoryAttr(RightEntries[1].Attr));
  // With or without the closing backslash, the same directory.
  ReadDirectory("C:\\DOS", "x");
  EXPECT_EQ(Names(RightPanel), (std::vector<std::string>{"..", "EMPTY"}));
}

TEST(DirectoryReading, SlotsPastTheCountAndMarksStayAsTheyWere) {
  ProgramRun run;
  for (int i = 0; i < 30; ++i) run.File("BIG/F" + std::to_string(100 + i));
  for (int i = 0; i < 9; ++i) run.File("SMALL/S" + std::to_string(i));
  InitDos(0, nullptr);
  ReadDirectory("C:\\BIG\\", "L");
  ASSERT_EQ(LeftCount, 31);
  LeftEntries[5].Marked = 1;
  const std::string old30 = LeftEntries[30].Name.Str();
  ReadDirectory("C:\\SMALL\\", "L");
  EXPECT_EQ(LeftCount, 10);
  EXPECT_EQ(LeftEntries[30].Name, old30);
  EXPECT_EQ(LeftEntries[5].Marked, 1);  // marks belong to slots
  EXPECT_EQ(LeftEntries[5].Name, "S3");
  ReadDirectory("Q:\\", "L");  // a drive that is not there: nothing to read
  EXPECT_EQ(LeftCount, 0);
  EXPECT_EQ(LeftEntries[1].Name, "..");
}

// A panel whose directory no longer exists goes up to the nearest one that does, as if ".."
// had been entered for each level, and starts there at its first entry.
TEST(DirectoryReading, AVanishedDirectoryTakesThePanelToTheNearestParentThatExists) {
  ProgramRun run;
  run.File("A/F.TXT");
  run.File("A/B/G.TXT");
  const struct { const char* path; const char* found; int levelsUp; uint16_t count; } cases[] = {
      {"C:\\A\\B\\", "C:\\A\\B\\", 0, 2},
      {"C:\\A\\GONE\\DEEPER\\", "C:\\A\\", 2, 3},
      {"C:\\A\\GONE", "C:\\A\\", 1, 3},          // no closing backslash
      {"C:\\A\\F.TXT\\", "C:\\A\\", 1, 3},       // a file now, not a directory
      {"C:\\GONE\\", "C:\\", 1, 1},
      {"Q:\\X\\Y\\", "Q:\\", 2, 0},               // down to the root of a drive that is not there
  };
  InitDos(0, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LeftPath = c.path;
    LeftTop = 2;
    LeftCursor = 30;
    LeftPanel.Depth = 5;
    RightPath = "C:\\";
    ReadDirectory(LeftPath, "L");
    EXPECT_EQ(LeftPath, c.found);
    EXPECT_EQ(LeftCount, c.count);
    EXPECT_EQ(LeftTop, c.levelsUp ? 1 : 2);
    EXPECT_EQ(LeftCursor, c.levelsUp ? 1 : 30);
    EXPECT_EQ(LeftPanel.Depth, 5 - c.levelsUp);
    EXPECT_EQ(RightPath, "C:\\");
  }
  // A resumed start whose Config.Dat names a directory that is gone: the panel comes up in
  // its parent and, saved again, no longer names it.
  std::ofstream(run.Home / "Config.Dat", std::ios::binary)
      << "This is Configuration File; What Do You Want Here, USER?\r\n2\r\n1\r\n3\r\n2\r\n"
         "C:\\A\\GONE\\\r\nC:\\A\\\r\nL\r\n";
  ResetProgramState();  // as at the start of the process: depth 0
  ASSERT_EQ(run.Start({"/R"}), -1);
  EXPECT_EQ(LeftPath, "C:\\A\\");
  EXPECT_EQ(LeftTop, 1);
  EXPECT_EQ(LeftCursor, 1);
  EXPECT_EQ(LeftPanel.Depth, 255);
  EXPECT_EQ(RightCursor, 2);  // the other panel as Config.Dat gave it
  EXPECT_EQ(RowText(2, 1, 14), "║..          │");
  SaveConfig();
  std::ifstream saved(run.Home / "Config.Dat", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}),
            "This is Configuration File; What Do You Want Here, USER?\r\n1\r\n1\r\n1\r\n2\r\n"
            "C:\\A\\\r\nC:\\A\\\r\nL\r\n");
}

// A path of Config.Dat that the user may not list (0711 of another user, or searchable only)
// would show a panel of nothing that no key could leave: it climbs as a vanished one does,
// to the nearest directory the user can list.
TEST(DirectoryReading, AnUnlistableDirectoryTakesThePanelUpAsAVanishedOneDoes) {
  ProgramRun run;
  run.File("A/F.TXT");
  run.File("A/SHUT/DEEP/G.TXT");
  ASSERT_EQ(chmod((run.DriveC / "A/SHUT").c_str(), 0111), 0);  // for its owner too
  std::ofstream(run.Home / "Config.Dat", std::ios::binary)
      << "This is Configuration File; What Do You Want Here, USER?\r\n2\r\n1\r\n3\r\n2\r\n"
         "C:\\A\\SHUT\\\r\nC:\\A\\SHUT\\DEEP\\\r\nL\r\n";
  const std::string seen = AsNobody([&] {
    ResetProgramState();
    if (run.Start({"/R"}) != -1) return std::string("ended");
    return LeftPath.Str() + " " + std::to_string(LeftTop) + " " + std::to_string(LeftCursor) + " " +
           std::to_string(LeftPanel.Depth) + " " + std::to_string(LeftCount) + "\n" + RightPath.Str() + " " +
           std::to_string(RightTop) + " " + std::to_string(RightCursor) + " " + std::to_string(RightPanel.Depth) +
           " " + std::to_string(RightCount) + "\n" + RowText(2, 1, 80) + "\n" + RowText(3, 1, 80) + "\n";
  });
  chmod((run.DriveC / "A/SHUT").c_str(), 0755);
  // The right panel's DEEP cannot be reached through SHUT, whose names cannot be read.
  EXPECT_EQ(seen, "C:\\A\\ 1 1 255 3\n"
                  "C:\\A\\ 1 1 254 3\n"
                  "║..          │            │            ║║..          │            │            ║\n"
                  "║f.txt       │            │            ║║f.txt       │            │            ║\n");
}

// A reading keeps the page top where it lies within the new count; past the count (a
// position kept for another directory) it becomes 1, the cursor staying for the drawing.
TEST(DirectoryReading, APageTopPastTheNewCountBecomesOne) {
  ProgramRun run;
  for (int i = 0; i < 30; ++i) run.File("BIG/F" + std::to_string(100 + i));
  for (int i = 0; i < 9; ++i) run.File("SMALL/S" + std::to_string(i));
  InitDos(0, nullptr);
  const struct { const char* path; uint16_t top, expected; } cases[] = {
      {"C:\\BIG\\", 31, 31},   // the last entry at the top: kept
      {"C:\\SMALL\\", 10, 10},
      {"C:\\SMALL\\", 11, 1},  // past the 10 entries
      {"C:\\Q\\", 2, 1},       // gone: the root's first page, as ever
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LeftTop = c.top;
    LeftCursor = 25;
    ReadDirectory(c.path, "L");
    EXPECT_EQ(LeftTop, c.expected);
    EXPECT_EQ(LeftCursor, c.path[3] == 'Q' ? 1 : 25);
  }
}

TEST(DirectoryReading, ALargerDirectoryShowsItsFirst1200Entries) {
  ProgramRun run;
  for (int i = 0; i < 1300; ++i) run.File("MANY/N" + std::to_string(10000 + i));
  InitDos(0, nullptr);
  ReadDirectory("C:\\MANY\\", "L");
  EXPECT_EQ(LeftCount, EntryCapacity);
  EXPECT_EQ(LeftEntries[1].Name, "..");
  EXPECT_EQ(LeftEntries[1200].Name, "N11198");
}

TEST(DirectoryReading, LowerCaseName) {
  EXPECT_EQ(LowerCaseName("README.TXT"), "readme.txt");
  EXPECT_EQ(LowerCaseName("A1_B$.C~D"), "a1_b$.c~d");
  const std::string cyrillic = "\x8F\x90\x88\x82\x85\x92.\x92\x8A";  // ПРИВЕТ.ТК in code page 866
  EXPECT_EQ(LowerCaseName(cyrillic).Str(), cyrillic);
  EXPECT_EQ(LowerCaseName("ABCDEFGHIJKLMNOP"), "abcdefghijkl");
}

TEST(DirectoryReading, BothPanelsShareOneLookUntilAKeyIsReadOrAFileIsWritten) {
  ProgramRun run;
  run.File("DATA.TXT", "12345");
  // A directory that changed within the last second is read afresh each time.
  std::filesystem::last_write_time(run.DriveC, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(5));
  InitDos(0, nullptr);
  ReadDirectory("C:\\", "L");
  run.File("DATA.TXT", "1234567890");  // rewritten from outside: the directory's stamp stays
  ReadDirectory("C:\\", "R");
  EXPECT_EQ(RightEntries[1].Size, 5);  // read in the same moment as the left panel
  run.Keys->Press('x');
  NextKey();
  ReadDirectory("C:\\", "R");
  EXPECT_EQ(RightEntries[1].Size, 10);
  DosFile file;
  AssignFile(file, "C:\\DATA.TXT");
  OpenMode = 2;
  ResetBlocks(file);
  BlockWrite(file, "abcdefghijklmnop", 16);
  CloseFile(file);
  ReadDirectory("C:\\", "L");
  EXPECT_EQ(LeftEntries[1].Size, 16);
}
