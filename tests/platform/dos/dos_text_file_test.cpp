// Text files: the reading rules (CR or CR LF ends a line, LF alone does not, byte 26 ends
// the text, numbers between blanks), writing with CR LF, and the pending-error rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "support/dos_sandbox.h"

namespace {

// One step of reading: N number, T text of capacity 5, C character, S skip line.
struct ReadCase {
  const char* Content;
  const char* Steps;
  std::vector<std::string> Expected;  // what each step gives, "#n" for a number, "'c'" for a byte
  uint16_t Error;                     // pending afterwards
};

std::string Tagged(char tag, int64_t value, const char* close = "") {
  std::string text(1, tag);
  text += std::to_string(value);
  return text += close;
}

std::string Step(DosFile& file, char step) {
  switch (step) {
    case 'N': return Tagged('#', ReadInteger(file));
    case 'T': return ReadLineText(file, 5);
    case 'C': return Tagged('\'', ReadCharacter(file), "'");
    default: SkipLine(file); return "-";
  }
}

}  // namespace

TEST(DosTextFile, ReadingRules) {
  const ReadCase cases[] = {
      {"12\r\n-7\r\n", "NSNS", {"#12", "-", "#-7", "-"}, 0},
      {"  +42  tail\r\nnext\r\n", "NST", {"#42", "-", "next"}, 0},
      {"abc\rdef\r\n", "TST", {"abc", "-", "def"}, 0},            // CR alone ends a line
      {"ab\ncd\r\nef", "TST", {"ab\ncd", "-", "ef"}, 0},          // LF alone does not
      {"abcdefgh\r\nxy\r\n", "TTST", {"abcde", "fgh", "-", "xy"}, 0},
      {"\r\n\r\n  9", "N", {"#9"}, 0},                            // line ends before a number pass
      {"ab\x1a" "cd\r\n", "TSTC", {"ab", "-", "", "'26'"}, 0},    // byte 26 ends the text
      {"", "NTC", {"#0", "", "'26'"}, 0},
      {"\r\n", "CCC", {"'13'", "'10'", "'26'"}, 0},
      {"12x\r\n5\r\n", "NSN", {"#0", "-", "#0"}, 106},            // after a bad number reads do nothing
      {"- 5", "N", {"#0"}, 106},
      {"99999999999999999999999\r\n", "N", {"#0"}, 106},
      {"70000\r\n", "N", {"#70000"}, 0},
  };
  DosSandbox box;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.Content)));
    box.File("CASE.TXT", c.Content);
    DosFile file;
    AssignFile(file, "C:\\CASE.TXT");
    ResetText(file);
    ASSERT_EQ(TakeIoError(), 0);
    std::vector<std::string> got;
    for (const char* s = c.Steps; *s; ++s) got.push_back(Step(file, *s));
    EXPECT_EQ(got, c.Expected);
    EXPECT_EQ(TakeIoError(), c.Error);
    CloseFile(file);
    EXPECT_EQ(TakeIoError(), 0);
  }
}

TEST(DosTextFile, WritesCrLfAndWritesNothingWhileAnErrorIsPending) {
  DosSandbox box;
  DosFile file;
  AssignFile(file, "C:\\OUT.TXT");
  RewriteText(file);
  WriteString(file, "one");
  WriteLineEndTo(file);
  PendingIoError = 2;
  WriteString(file, "lost");
  EXPECT_EQ(TakeIoError(), 2);
  WriteString(file, "two");
  WriteLineEndTo(file);
  CloseFile(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(box.Read("OUT.TXT"), "one\r\ntwo\r\n");
  CloseFile(file);
  EXPECT_EQ(TakeIoError(), 103);
}

// A file written whole or not at all: the target changes only at a close that stored every
// byte, keeps its permissions, is reached through a symbolic link that stays; no temporary
// file is ever left behind.
TEST(DosTextFile, WholeOrNothingReplacesTheTargetOnlyAtASuccessfulClose) {
  const std::string longText(40000, 'n');  // more than one buffer: stored before the close
  struct Case {
    const char* Label;
    const char* Name;      // DOS name written
    int64_t StoreLimit;    // -1: none
    uint16_t Code;         // at the close
    bool Replaced;
  };
  const Case cases[] = {
      {"stored whole", "C:\\STATE.TXT", -1, 0, true},
      {"the disk fills after the first buffer", "C:\\STATE.TXT", 20000, 101, false},
      {"the disk is full", "C:\\STATE.TXT", 0, 101, false},
      {"through a symbolic link", "C:\\LINK.TXT", -1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    DosSandbox box;
    box.File("state.txt", "old\r\n");
    ASSERT_EQ(chmod(box.Host("state.txt").c_str(), 0640), 0);
    std::filesystem::create_symlink("state.txt", box.Host("link.txt"));
    const std::vector<std::string> before = HostNamesIn(box.Root);
    DosFile file;
    AssignFile(file, c.Name);
    file.WholeOrNothing = true;
    RewriteText(file);
    ASSERT_EQ(TakeIoError(), 0);
    LimitStoredBytesForTests(c.StoreLimit);
    WriteString(file, longText);
    WriteLineEndTo(file);
    CloseFile(file);
    LimitStoredBytesForTests(-1);
    EXPECT_EQ(TakeIoError(), c.Code);
    EXPECT_EQ(box.Read("state.txt"), c.Replaced ? longText + "\r\n" : "old\r\n");
    struct stat info{};
    ASSERT_EQ(stat(box.Host("state.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(HostNamesIn(box.Root), before);
    EXPECT_TRUE(std::filesystem::is_symlink(box.Host("link.txt")));
  }
}

// What no text file may become is refused as before, and a file opened again before its close
// leaves only what its last opening wrote.
TEST(DosTextFile, WholeOrNothingRefusesADirectoryAndDropsAnUnfinishedTemporaryFile) {
  DosSandbox box;
  box.Dir("taken");
  DosFile file;
  AssignFile(file, "C:\\TAKEN");
  file.WholeOrNothing = true;
  RewriteText(file);
  EXPECT_EQ(TakeIoError(), 5);
  EXPECT_EQ(HostNamesIn(box.Root), (std::vector<std::string>{"home", "taken"}));

  AssignFile(file, "C:\\NEW.TXT");
  RewriteText(file);
  WriteString(file, "first");
  RewriteText(file);
  WriteString(file, "second");
  CloseFile(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(box.Read("NEW.TXT"), "second");
  EXPECT_EQ(HostNamesIn(box.Root), (std::vector<std::string>{"NEW.TXT", "home", "taken"}));
}

// A state file cut short by a signal that ends the process: its temporary file is in the same
// take-back table as a copy's, so the handler removes it and the old file stays.
TEST(DosTextFile, AWholeOrNothingFileCutShortBySignalLeavesNoTemporaryFile) {
  DosSandbox box;
  box.File("Config.Dat", "old\r\n");
  const std::vector<std::string> before = HostNamesIn(box.Root);
  DosFile file;
  AssignFile(file, "C:\\Config.Dat");
  file.WholeOrNothing = true;
  file.HostNameAsGiven = true;
  RewriteText(file);
  ASSERT_EQ(TakeIoError(), 0);
  WriteString(file, std::string(40000, 'n'));  // more than a buffer: on the disk already
  EXPECT_EQ(HostNamesIn(box.Root).size(), before.size() + 1);
  TakeBackUnfinishedFilesAtSignal();
  EXPECT_EQ(HostNamesIn(box.Root), before);
  EXPECT_EQ(box.Read("Config.Dat"), "old\r\n");
}
