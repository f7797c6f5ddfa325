// The copy command: the prompt in both forms, the answers at it, single and group copies
// into the other panel's directory, and an empty panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "support/dos_sandbox.h"

namespace {
std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

void Fill(PanelState& panel, std::initializer_list<const char*> names) {
  panel.Count = 0;
  for (const char* name : names) {
    PanelEntry& entry = panel.Entries[++panel.Count];
    entry = PanelEntry{};
    entry.Attr = AttrArchive;
    entry.Name = name;
  }
  panel.Top = panel.Cursor = 1;
}

class CopyCommandTest : public ::testing::Test {
 protected:
  RecordingBackend& Keys = FreshRecordingConsole();
  TempDrives Drives;
  void SetUp() override {
    std::filesystem::create_directory(Drives.Host("OUT"));
    LeftPath = "C:\\";
    RightPath = "C:\\OUT\\";
    ActiveSide = 'L';
  }
};
}  // namespace

TEST_F(CopyCommandTest, PromptNamesTheEntryOrTheMarkedCountAndShowsTheOtherPath) {
  struct Case { std::vector<int> Marked; std::string Prompt; };
  const Case cases[] = {
      {{}, " Копировать b.txt в "},
      {{2, 5}, " Копировать 2 файлов и(или) каталогов в "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Prompt);
    Fill(LeftPanel, {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    LeftCursor = 2;
    for (int i : c.Marked) LeftEntries[size_t(i)].Marked = 1;
    Fill(RightPanel, {"x.txt"});
    RightEntries[1].Marked = 1;  // the other panel's marks choose nothing
    Keys.AtKeys.clear();
    Keys.Press(EscChar);
    const Picture before = TakePicture();
    CopyCommand();
    ASSERT_EQ(Keys.AtKeys.size(), 1u);
    const Picture& at = Keys.AtKeys[0];
    const std::string blank = "║" + std::string(64, ' ') + "║";
    const std::vector<std::string> rows = {
        "╔ К О П И Р О В А Н И Е " + Repeat("═", 41) + "╗",
        "║ " + c.Prompt + std::string(size_t(63 - Cp(c.Prompt).size()), ' ') + "║",
        "║ C:\\OUT\\" + std::string(56, ' ') + "║",
        blank, blank, blank, blank,
        "╚" + Repeat("═", 64) + "╝",
        before.Text(16, 8, 73),  // the window's last row stays as it was
    };
    for (int row = 8; row <= 16; ++row) EXPECT_EQ(at.Text(row, 8, 73), rows[size_t(row - 8)]) << row;
    EXPECT_EQ(at.Colours(9, 8, 73), Attrs(0x7F, 66));
    // The field: the path in black on cyan, the rest of its 62 cells in the dialog's white.
    EXPECT_EQ(at.Colours(10, 8, 73), "7F7F" + Attrs(0x30, 7) + Attrs(0x3F, 55) + "7F7F");
    EXPECT_EQ(at.Colours(16, 8, 73), before.Colours(16, 8, 73));
    EXPECT_EQ(RightEntries[1].Marked, 1);
  }
}

TEST_F(CopyCommandTest, ALongDestinationIsWrittenWholeAndWrapsAtTheWindowEdge) {
  const std::string deep = "C:\\" + std::string(60, 'D') + "\\EEEEEEE\\";  // 72 characters
  RightPath = deep;
  Fill(LeftPanel, {"a.txt"});
  Keys.Press(EscChar);
  CopyCommand();
  const Picture& at = Keys.AtKeys.at(0);
  EXPECT_EQ(at.Text(10, 8, 73), "║ " + deep.substr(0, 64));
  EXPECT_EQ(at.Text(11, 8, 73), deep.substr(64) + std::string(57, ' ') + "║");
  EXPECT_EQ(at.Colours(11, 8, 15), Attrs(0x30, 8));
}

TEST_F(CopyCommandTest, AnyAnswerButEnterCopiesNothingYetClearsTheMarksAndRebuilds) {
  WriteHostFile(Drives.Host("A.TXT"), "alpha");
  struct Case { uint8_t Char, Scan; };
  const Case answers[] = {{EscChar, 0}, {0, DownScan}, {'y', 0}, {0, ShiftF4Scan}};
  for (const Case& answer : answers) {
    SCOPED_TRACE(int(answer.Char) * 256 + answer.Scan);
    Fill(LeftPanel, {"a.txt", "b.txt"});
    LeftEntries[1].Marked = 1;
    Keys.Press(answer.Char, answer.Scan);
    CopyCommand();
    EXPECT_FALSE(HostExists(Drives.Host("OUT/A.TXT")));
    EXPECT_EQ(KeyChar, answer.Char);
    EXPECT_EQ(KeyScan, answer.Scan);
    EXPECT_EQ(LeftEntries[1].Marked, 0);
    EXPECT_EQ(ConsoleWindow.X1, 1);
    EXPECT_EQ(ConsoleWindow.Y2, 25);
  }
}

TEST_F(CopyCommandTest, EnterCopiesTheEntryUnderTheCursorOrTheMarkedGroupInOrder) {
  const std::string a = PatternBytes(120001), b = "bravo", c = PatternBytes(3), d = "delta";
  WriteHostFile(Drives.Host("A.DAT"), a);
  WriteHostFile(Drives.Host("B.DAT"), b);
  WriteHostFile(Drives.Host("C.DAT"), c);
  WriteHostFile(Drives.Host("D.DAT"), d);

  // The names are lower case as the panel shows them; a new target keeps its source's host
  // name.
  Fill(LeftPanel, {"a.dat", "b.dat", "c.dat"});
  LeftCursor = 1;
  Keys.Press(EnterChar);
  CopyCommand();
  EXPECT_EQ(ReadHostFile(Drives.Host("OUT/A.DAT")), a);
  EXPECT_FALSE(HostExists(Drives.Host("OUT/B.DAT")));

  // A mark past the count is passed over: of marks 2 and 4 in three entries only 2 is copied.
  Fill(LeftPanel, {"a.dat", "b.dat", "c.dat", "d.dat"});
  LeftEntries[2].Marked = LeftEntries[4].Marked = 1;
  LeftCount = 3;
  Keys.Blocks.clear();
  Keys.Press(EnterChar);
  CopyCommand();
  EXPECT_EQ(ReadHostFile(Drives.Host("OUT/B.DAT")), b);
  EXPECT_FALSE(HostExists(Drives.Host("OUT/C.DAT")));
  EXPECT_FALSE(HostExists(Drives.Host("OUT/D.DAT")));

  Fill(LeftPanel, {"a.dat", "b.dat", "c.dat", "d.dat"});
  LeftEntries[4].Marked = LeftEntries[2].Marked = 1;
  Keys.Blocks.clear();
  Keys.Press(EnterChar);
  CopyCommand();
  ASSERT_EQ(Keys.Blocks.size(), 2u);
  EXPECT_EQ(Keys.Blocks[0].Text(19, 21, 32), "Всего 5 байт");  // b.dat first, then d.dat
  EXPECT_EQ(ReadHostFile(Drives.Host("OUT/D.DAT")), d);
  EXPECT_EQ(KeyChar, 13);
}

TEST_F(CopyCommandTest, AnEmptyPanelOffersNothingAndCopiesNothing) {
  WriteHostFile(Drives.Host("OLD.TXT"), "stale");
  Fill(LeftPanel, {"old.txt"});
  LeftCount = 0;  // slot 1 still holds a name from an earlier reading
  Keys.Press(EnterChar);
  CopyCommand();
  EXPECT_EQ(Keys.Keys.size(), 1u);  // no prompt read a key
  EXPECT_FALSE(HostExists(Drives.Host("OUT/OLD.TXT")));
  EXPECT_EQ(RowText(8), std::string(80, ' '));
}

TEST_F(CopyCommandTest, ShiftF4AtThePromptOpensTheNewFileDialogInTheSamePass) {
  Fill(LeftPanel, {"a.txt"});
  Keys.PressExtended(F5Scan);
  Keys.PressExtended(ShiftF4Scan);  // at the prompt
  Keys.Press(EscChar);              // in the new-file dialog
  EXPECT_THROW(CommandLoop(), NoMoreKeys);
  ASSERT_EQ(Keys.AtKeys.size(), 3u);
  EXPECT_EQ(Keys.AtKeys[1].Text(8, 8, 31), "╔ К О П И Р О В А Н И Е ");
  EXPECT_EQ(Keys.AtKeys[2].Text(11, 20, 60), "╔Создание файла" + Repeat("═", 25) + "╗");
}

// One F5 is one set of copies: each directory is looked at once for the whole set, not once
// a file; what another program changes meanwhile is met by the file calls: a source it
// removed is not found (2), a target's name it took is refused at the link (5) and its file
// stays, and every other file is copied whole.
TEST_F(CopyCommandTest, ASetLooksAtEachDirectoryOnceAndMeetsChangesMadeMeanwhile) {
  constexpr int Files = 40;
  Fill(LeftPanel, {});
  std::vector<std::string> names;
  for (int i = 0; i < Files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.dat", 100 + i);
    names.push_back(name);
    WriteHostFile(Drives.Host(name), PatternBytes(size_t(1000 + i)));
    PanelEntry& entry = LeftPanel.Entries[++LeftPanel.Count];
    entry = PanelEntry{};
    entry.Attr = AttrArchive;
    entry.Name = names.back();
    entry.Marked = 1;
  }
  // While the first file is copied another program removes a later source and puts a file
  // under a later target's name: that one is never replaced. (The workers would have copied
  // them all by then.)
  AllowCopyWorkersForTests(false);
  const std::string gone = names[Files / 2], taken = names[Files / 4];
  Keys.AtBlock = [&] {
    std::filesystem::remove(Drives.Host(gone));
    if (!HostExists(Drives.Host("OUT/" + taken))) WriteHostFile(Drives.Host("OUT/" + taken), "theirs");
  };
  Keys.Press(13);
  Keys.Press('x');  // the report of the name taken meanwhile
  Keys.Press('y');  // the report of the file removed meanwhile
  const int64_t looks = DirectoryLooksForTests();
  CopyCommand();
  Keys.AtBlock = nullptr;
  AllowCopyWorkersForTests(true);
  // The set's own looks: the drive's root, the source and the target directory, a few times
  // in all (the panels read anew afterwards look again on their own), never a few a file.
  EXPECT_LT(DirectoryLooksForTests() - looks, Files / 2);
  ASSERT_EQ(Keys.AtKeys.size(), 3u);
  EXPECT_EQ(Keys.AtKeys[1].Text(5, 18, 62), "║Error 5 к файлу доступ запрещен" + std::string(12, ' ') + "║");
  EXPECT_EQ(Keys.AtKeys[2].Text(5, 18, 62), "║Error 2 файл не найден" + std::string(21, ' ') + "║");
  EXPECT_EQ(ReadHostFile(Drives.Host("OUT/" + taken)), "theirs");
  EXPECT_EQ(HostNamesIn(Drives.Host("OUT")).size(), size_t(Files - 1));  // nothing half-made beside them
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    if (name == gone) {
      EXPECT_FALSE(HostExists(Drives.Host("OUT/" + name)));
    } else if (name != taken) {
      EXPECT_EQ(ReadHostFile(Drives.Host("OUT/" + name)), PatternBytes(900 + std::stoul(name.substr(1, 3))));
    }
  }
}
