// The viewer and the editor: the tool of the program's own directory started on the entry
// under the cursor, a start that fails, an empty panel; and the two shipped tool scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"

namespace fs = std::filesystem;

namespace {
class OutsideTools : public ::testing::Test {
 protected:
  RecordingBackend& Keys = FreshRecordingConsole();
  TempDrives Drives;
  void SetUp() override {
    fs::create_directories(Drives.Host("DOCS"));
    WriteHostFile(Drives.Host("DOCS/notes.txt"), "");
    HomeDir = "Z:\\";
    ActiveSide = 'R';
    RightPath = "C:\\DOCS\\";
    RightCount = 2;
    RightEntries[1].Name = "..";
    RightEntries[2].Name = "notes.txt";
    RightCursor = 2;
  }
};
}  // namespace

TEST_F(OutsideTools, F3AndF4StartTheirToolOnTheEntryUnderTheCursor) {
  struct Case { void (*Command)(); const char* Tool; uint16_t Cursor; const char* Argument; };
  const Case cases[] = {
      {ViewFile, "Hiew.Exe", 2, "C:\\DOCS\\notes.txt"},
      {EditFile, "Edit.com", 2, "C:\\DOCS\\notes.txt"},
      {ViewFile, "Hiew.Exe", 1, "C:\\DOCS\\.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Argument);
    const std::string log = Drives.LoggingTool(c.Tool);
    fs::remove(log);
    RightCursor = c.Cursor;
    KeyChar = 0;
    KeyScan = 0x3D;
    const Picture before = TakePicture();
    c.Command();
    EXPECT_EQ(ReadHostFile(log), c.Argument);
    EXPECT_EQ(KeyScan, 0x3D);
    EXPECT_EQ(TakePicture().Cells, before.Cells);  // nothing is drawn afterwards
  }
}

TEST_F(OutsideTools, AToolThatCannotStartIsReportedWithItsCodeAndText) {
  Drives.LoggingTool("Edit.com", false);  // Hiew.Exe is missing, Edit.com not executable
  struct Case { void (*Command)(); std::string Report; };
  const Case cases[] = {
      {ViewFile, " Error 2 файл не найден"},
      {EditFile, " Error 5 к файлу доступ запрещен"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Report);
    RecordingBackend& keys = FreshRecordingConsole();
    keys.Press('x');
    SetUp();
    c.Command();
    ASSERT_EQ(keys.AtKeys.size(), 1u);
    EXPECT_EQ(keys.AtKeys[0].Text(2).substr(0, c.Report.size()), c.Report);
    EXPECT_EQ(keys.AtKeys[0].Text(3).substr(0, 28), "  PRESS ANY KEY (not RESET) ");
    EXPECT_EQ(PendingIoError, 0);
  }
}

// The panel shows makefile for DOCS/Makefile, and DOCS/makefile under an alias; another
// program removes DOCS/Makefile. F3 and F4 on makefile report the name not found, and no
// tool is started, on the other file or on any.
TEST_F(OutsideTools, ANameWhoseFileHasGoneStartsNoTool) {
  WriteHostFile(Drives.Host("DOCS/makefile"), "the other file");
  const std::string view = Drives.LoggingTool("Hiew.Exe"), edit = Drives.LoggingTool("Edit.com");
  const std::string report = " Error 2 файл не найден";
  for (void (*command)() : {ViewFile, EditFile}) {
    RecordingBackend& keys = FreshRecordingConsole();
    keys.Press('x');
    SetUp();
    WriteHostFile(Drives.Host("DOCS/Makefile"), "gone");
    ReadDirectory(RightPath, "R");
    ASSERT_EQ(RightCount, 4);  // "..", MAKEFILE, MAKEFI~1, NOTES.TXT
    ASSERT_EQ(RightEntries[2].Name, "MAKEFILE");
    RightEntries[2].Name = "makefile";  // as the drawing leaves a file's name
    RightCursor = 2;
    fs::remove(Drives.Host("DOCS/Makefile"));
    command();
    ASSERT_EQ(keys.AtKeys.size(), 1u);
    EXPECT_EQ(keys.AtKeys[0].Text(2).substr(0, report.size()), report);
    EXPECT_EQ(PendingIoError, 0);
  }
  EXPECT_FALSE(HostExists(view));
  EXPECT_FALSE(HostExists(edit));
}

TEST_F(OutsideTools, AnEmptyPanelStartsNothingAndF8DoesNothing) {
  const std::string view = Drives.LoggingTool("Hiew.Exe"), edit = Drives.LoggingTool("Edit.com");
  RightCount = 0;  // the cursor's slot still names notes.txt
  const Picture before = TakePicture();
  ViewFile();
  EditFile();
  NothingCommand();
  EXPECT_FALSE(HostExists(view));
  EXPECT_FALSE(HostExists(edit));
  EXPECT_EQ(TakePicture().Cells, before.Cells);
}

// The shipped scripts, run from the source tree, with the qvpath of this build (ctest runs in
// the build directory).
TEST(ToolScripts, StartTheSettingSplitIntoWordsOnTheHostPathQuotedWhole) {
  const fs::path tools = QV_TOOLS_DIR;
  ASSERT_TRUE(fs::exists(tools / "Hiew.Exe"));
  ASSERT_TRUE(fs::exists("qvpath")) << "run from the build directory";
  TempDrives drives;
  const std::string name = "a b $(touch x) `y` *.txt";
  fs::create_directory(drives.Host("DIR"));
  WriteHostFile(drives.Host("DIR/" + name), "");
  const std::string out = drives.Root + "/out";
  // The DOS path is the alias that a listing gives the odd name; qvpath maps it back.
  std::string alias;
  for (FirstEntry("C:\\DIR\\*.*", 0x37); SearchError == 0; NextEntry())
    if (SearchRecord.Name[0] != '.') alias = SearchRecord.Name;
  ASSERT_FALSE(alias.empty());
  struct Case { const char* Script; const char* Setting; std::string Env; };
  const Case cases[] = {
      {"Hiew.Exe", "QV_VIEWER", "PAGER=false"},
      {"Edit.com", "QV_EDITOR", "VISUAL=false EDITOR=false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Script);
    const std::string command = "cd '" + drives.Root + "' && env " + c.Env + " QV_QVPATH=" +
                                fs::absolute("qvpath").string() + " " + c.Setting +
                                "=\"printf <%s>\\\\n\" '" + (tools / c.Script).string() +
                                "' 'C:\\DIR\\" + alias + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string want = "<";
    want += drives.Host("DIR/" + name);
    want += ">\n";
    EXPECT_EQ(ReadHostFile(out), want);
    EXPECT_FALSE(HostExists(drives.Root + "/x"));
  }
}

// A tool that cannot be started, or that ends at once with the shell's status for that, is
// named in one line with the setting that gave it, and Enter is awaited; the script ends
// with that status.
TEST(ToolScripts, SayWhatCouldNotBeStartedAndWaitForEnter) {
  const fs::path tools = QV_TOOLS_DIR;
  ASSERT_TRUE(fs::exists("qvpath")) << "run from the build directory";
  TempDrives drives;
  WriteHostFile(drives.Host("NOTE.TXT"), "");
  const std::string ends127 = drives.Root + "/ends127", out = drives.Root + "/out";
  WriteHostFile(ends127, "#!/bin/sh\nexit 127\n");
  fs::permissions(ends127, fs::perms::owner_all);
  const std::string prompt = "Press Enter to go back to Quenvardolimbex. ";
  const struct {
    const char* Script;
    std::string Env, Said;
  } cases[] = {
      {"Edit.com", "QV_EDITOR=nosuchedit", "Edit.com: cannot start the editor nosuchedit (QV_EDITOR): no such program\n"},
      {"Edit.com", "QV_EDITOR= VISUAL=/no/such/vi", "Edit.com: cannot start the editor /no/such/vi (VISUAL): no such program\n"},
      {"Hiew.Exe", "QV_VIEWER=" + ends127, "Hiew.Exe: cannot start the viewer " + ends127 + " (QV_VIEWER): it ended with status 127\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Env);
    const std::string command = "printf '\\n' | env -u PAGER -u EDITOR " + c.Env + " QV_QVPATH=" +
                                fs::absolute("qvpath").string() + " '" + (tools / c.Script).string() +
                                "' 'C:\\NOTE.TXT' 2>'" + out + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
    EXPECT_EQ(ReadHostFile(out), c.Said + prompt);
  }
}
