// The make-directory and new-file dialogs: the one-line editor over InputLine, the boxes,
// making the directory and starting the editor on the typed name.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/code_set.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"

namespace {
// The box characters take several bytes each in UTF-8, so a row of them is built from whole
// strings; std::string's count-and-char form can only repeat a single byte.
std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// A dialog row as read from columns 20 to 60: 39 inner cells and two borders, 41 in all. The
// counts of spaces in the expected rows below are what is left of those 39.
const std::string Blank = "║" + std::string(39, ' ') + "║";
const std::string Bottom = "╚" + Repeat("═", 39) + "╝";
// All 46 characters differ, so a lost, doubled or shifted one shows in a comparison.
const std::string Letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";

// Keys are queued before a dialog is called, and the recorder keeps a picture at each wait for a
// key. AtKeys[n] is therefore the screen as it stood just before key n was taken, counted from the
// last clear.
class NameDialogs : public ::testing::Test {
 protected:
  RecordingBackend& Keys = FreshRecordingConsole();
  TempDrives Drives;
  void SetUp() override {
    LeftPath = "C:\\";
    RightPath = "C:\\";
    ActiveSide = 'L';
    HomeDir = "Z:\\";
  }
  // The cast keeps code page 866 bytes above 127 from turning negative where char is signed.
  void Type(const std::string& cp866) { for (char c : cp866) Keys.Press(uint8_t(c)); }
};
}  // namespace

TEST_F(NameDialogs, TheLineEditorKeepsFortyCharactersAndBlanksThirtyCellsOnBackspace) {
  struct Case {
    const char* What;
    std::vector<BiosKey> Keys;
    std::string Line;             // InputLine after Esc, code page 866
    std::string Field, NextRow;   // rows 12 and 13, columns 20 to 60, as seen at the Esc
  };
  const std::string forty = Letters.substr(0, 40);
  std::vector<BiosKey> fortyOne;
  for (char c : forty + "Z") fortyOne.push_back({uint8_t(c), 0});
  std::vector<BiosKey> thirtyFiveBackTwice;
  for (char c : Letters.substr(0, 35)) thirtyFiveBackTwice.push_back({uint8_t(c), 0});
  thirtyFiveBackTwice.push_back({8, 0});
  thirtyFiveBackTwice.push_back({8, 0});
  const Case cases[] = {
      {"typed", {{'a', 0}, {'b', 0}, {'c', 0}}, "abc", "║ abc" + std::string(35, ' ') + "║", Bottom},
      {"Cyrillic and code 127", {{0xA4, 0}, {0xAE, 0}, {0xAC, 0}, {127, 0}}, Cp("дом⌂"),
       "║ дом⌂" + std::string(34, ' ') + "║", Bottom},
      {"ignored keys", {{'a', 0}, {5, 0}, {TabChar, 0}, {0, F1Scan}, {0, UpScan}, {'b', 0}}, "ab",
       "║ ab" + std::string(36, ' ') + "║", Bottom},
      // The 39th character lands on the right border, the 40th on the bottom border.
      {"41st dropped", fortyOne, forty, "║ " + forty.substr(0, 39), forty.substr(39) + Repeat("═", 39) + "╝"},
      {"Backspace on an empty line", {{8, 0}}, "", Blank, Bottom},
      // The blanking covers 30 cells: the two deleted characters stay on the screen.
      {"Backspace past 30", thirtyFiveBackTwice, Letters.substr(0, 33),
       "║ " + Letters.substr(0, 35) + "   ║", Bottom},
      {"Backspace then typed", {{'a', 0}, {'b', 0}, {8, 0}, {'c', 0}}, "ac",
       "║ ac" + std::string(36, ' ') + "║", Bottom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    InputLine.Clear();
    Keys.AtKeys.clear();
    for (const BiosKey& key : c.Keys) Keys.Press(key.Char, key.Scan);
    Keys.Press(EscChar);
    const Picture before = TakePicture();
    MakeDirectoryDialog();
    EXPECT_EQ(InputLine, c.Line);
    EXPECT_EQ(KeyChar, 27);
    const Picture& atEsc = Keys.AtKeys.back();
    EXPECT_EQ(atEsc.Text(11, 20, 60), "╔Создание каталога" + Repeat("═", 22) + "╗");
    EXPECT_EQ(atEsc.Text(12, 20, 60), c.Field);
    EXPECT_EQ(atEsc.Text(13, 20, 60), c.NextRow);
    EXPECT_EQ(atEsc.Colours(12, 20, 60), Attrs(0x3F, 41));
    EXPECT_EQ(atEsc.Text(14, 20, 60), before.Text(14, 20, 60));  // the last row is left alone
    EXPECT_EQ(ConsoleWindow.X1, 1);
    EXPECT_EQ(ConsoleWindow.Y2, 25);
  }
}

TEST_F(NameDialogs, TextKeptAfterEscIsHiddenUntilTheNextCharacterShowsItWithThatCharacter) {
  Type("abc");
  Keys.Press(EscChar);
  MakeDirectoryDialog();
  Keys.AtKeys.clear();
  Type("z");
  Keys.Press(EscChar);
  NewFileDialog();
  ASSERT_EQ(Keys.AtKeys.size(), 2u);
  EXPECT_EQ(Keys.AtKeys[0].Text(12, 20, 60), Blank);
  EXPECT_EQ(Keys.AtKeys[1].Text(11, 20, 60), "╔Создание файла" + Repeat("═", 25) + "╗");
  EXPECT_EQ(Keys.AtKeys[1].Text(12, 20, 60), "║ abcz" + std::string(34, ' ') + "║");
  EXPECT_EQ(InputLine, "abcz");
}

TEST_F(NameDialogs, EnterMakesTheDirectoryAndAnExistingNameIsReported) {
  std::filesystem::create_directory(Drives.Host("SUB"));
  LeftPath = "C:\\SUB\\";
  Type("NEWDIR");
  Keys.Press(EnterChar);
  MakeDirectoryDialog();
  EXPECT_TRUE(std::filesystem::is_directory(Drives.Host("SUB/NEWDIR")));
  EXPECT_TRUE(InputLine.Empty());
  EXPECT_EQ(KeyChar, 1);

  Keys.AtKeys.clear();
  Type("newdir");
  Keys.Press(EnterChar);
  Keys.Press('x');  // ends the report's wait
  MakeDirectoryDialog();
  ASSERT_EQ(Keys.AtKeys.size(), 8u);
  EXPECT_EQ(Keys.AtKeys[7].Text(12, 20, 60), "║Error 5 к файлу доступ запрещен" + std::string(8, ' ') + "║");
  EXPECT_EQ(Keys.AtKeys[7].Text(13, 20, 60), "  PRESS ANY KEY (not RESET) " + Repeat("═", 12) + "╝");
  EXPECT_TRUE(InputLine.Empty());
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(NameDialogs, TheNewFileDialogStartsTheEditorOnThePathAndTheTypedName) {
  const std::string log = Drives.LoggingTool("Edit.com");
  std::filesystem::create_directory(Drives.Host("DOCS"));
  LeftPath = "C:\\DOCS\\";
  Type(Cp("ПИСЬМО.TXT"));
  Keys.Press(EnterChar);
  NewFileDialog();
  EXPECT_EQ(ReadHostFile(log), Cp("C:\\DOCS\\ПИСЬМО.TXT"));
  EXPECT_TRUE(InputLine.Empty());
  EXPECT_EQ(KeyChar, 1);
}

// A typed name is made as written, but never where that spelling is a file the directory
// shows under another name: D/makefile shows as makefi~1 beside D/Makefile, which another
// program then removes. Typed "makefile", neither dialog reaches D/makefile (Error 5); typed
// "MAKEFILE", a directory of that spelling is made.
TEST_F(NameDialogs, ATypedNameNeverReachesAFileShownUnderAnotherName) {
  const std::string log = Drives.LoggingTool("Edit.com");
  std::filesystem::create_directory(Drives.Host("D"));
  WriteHostFile(Drives.Host("D/Makefile"), "gone");
  WriteHostFile(Drives.Host("D/makefile"), "the other file");
  LeftPath = "C:\\D\\";
  ASSERT_EQ(NamesOf(ListDos("C:\\D\\MAKEFI*.*")), (std::vector<std::string>{"MAKEFILE", "MAKEFI~1"}));
  std::filesystem::remove(Drives.Host("D/Makefile"));
  const std::string refused = "║Error 5 к файлу доступ запрещен" + std::string(8, ' ') + "║";
  for (void (*dialog)() : {MakeDirectoryDialog, NewFileDialog}) {
    Keys.AtKeys.clear();
    Type("makefile");
    Keys.Press(EnterChar);
    Keys.Press('x');  // ends the report's wait
    dialog();
    ASSERT_FALSE(Keys.AtKeys.empty());
    EXPECT_EQ(Keys.AtKeys.back().Text(12, 20, 60), refused);
    EXPECT_EQ(PendingIoError, 0);
  }
  EXPECT_FALSE(HostExists(log));
  EXPECT_EQ(ContentsOf(Drives.Host("D")), (std::map<std::string, std::string>{{"makefile", "the other file"}}));
  Type("MAKEFILE");
  Keys.Press(EnterChar);
  MakeDirectoryDialog();
  EXPECT_TRUE(std::filesystem::is_directory(Drives.Host("D/MAKEFILE")));
}

TEST_F(NameDialogs, AnEditorThatCannotStartIsReportedInTheDialog) {
  Type("a.txt");
  Keys.Press(EnterChar);
  Keys.Press('x');
  NewFileDialog();
  const Picture& atReport = Keys.AtKeys.back();
  EXPECT_EQ(atReport.Text(12, 20, 60), "║Error 2 файл не найден" + std::string(17, ' ') + "║");
  EXPECT_TRUE(Keys.Keys.empty());
}

// A point or blank at a name's end is no part of it, in every code set: F7 "дом." makes
// "дом", and "дом" after it is taken (Error 5), as is "ДОМ ."; a name of only points is
// none (Error 3). Shift+F4 "письмо.txt." hands the editor the host file "письмо.txt", which
// "ПИСЬМО.TXT" then reaches again. Each time the whole directory is compared.
TEST_F(NameDialogs, APointAtTheEndIsNoPartOfAMadeName) {
  const std::string tool = Drives.Home + "/Edit.com";
  WriteHostFile(tool, "#!/bin/sh\nprintf '%s' \"$QV_ARGUMENT_HOST\" >\"$QV_ARGUMENT_HOST.log\"\n"
                      "printf made >\"$QV_ARGUMENT_HOST\"\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const auto report = [](int code, const std::string& text) {
    return "║Error " + std::to_string(code) + " " + text + std::string(size_t(39 - 8 - Cp(text).size()), ' ') + "║";
  };
  int n = 0;
  for (const char* set : {"UTF-8", "KOI8-R", "CP1251", "ISO-8859-5", "IBM866"}) {
    SCOPED_TRACE(set);
    ScopedCodeSet taken(set);
    const std::string dir = "S" + std::to_string(++n);
    std::filesystem::create_directory(Drives.Host(dir));
    LeftPath = ("C:\\" + dir + "\\").c_str();
    const std::string home = Cp866ToHost(Cp("дом")), letter = Cp866ToHost(Cp("письмо.txt"));
    const std::map<std::string, std::string> made = {{home + "/", ""}};
    const struct {
      void (*Dialog)();
      std::string Typed;
      int Error;  // 0: done
      std::map<std::string, std::string> After;
    } steps[] = {
        {MakeDirectoryDialog, "дом.", 0, made},
        {MakeDirectoryDialog, "дом", 5, made},
        {MakeDirectoryDialog, "ДОМ .", 5, made},
        {MakeDirectoryDialog, "...", 3, made},
        {MakeDirectoryDialog, " ", 3, made},
        {NewFileDialog, "письмо.txt.", 0, {{home + "/", ""}, {letter, "made"}, {letter + ".log", ""}}},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.Typed);
      Keys.AtKeys.clear();
      Type(Cp(step.Typed));
      Keys.Press(13);
      if (step.Error) Keys.Press('x');  // ends the report's wait
      step.Dialog();
      if (step.Error) {
        ASSERT_FALSE(Keys.AtKeys.empty());
        EXPECT_EQ(Keys.AtKeys.back().Text(12, 20, 60),
                  report(step.Error, step.Error == 5 ? "к файлу доступ запрещен" : "путь не найден"));
      }
      EXPECT_EQ(PendingIoError, 0);
      std::map<std::string, std::string> now = ContentsOf(Drives.Host(dir));
      if (now.count(letter + ".log")) now[letter + ".log"] = "";
      EXPECT_EQ(now, step.After);
    }
    const std::string letterHost = Drives.Host(dir + "/" + letter);
    EXPECT_EQ(ReadHostFile(letterHost + ".log"), letterHost);
    std::filesystem::remove(letterHost + ".log");
    Type(Cp("ПИСЬМО.TXT"));
    Keys.Press(13);
    NewFileDialog();
    EXPECT_EQ(ReadHostFile(letterHost + ".log"), letterHost);
  }
}
