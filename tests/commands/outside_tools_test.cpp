// The viewer and the editor: the tool of the program's own directory started on the entry
// under the cursor, a start that fails, an empty panel; and the two shipped tool scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    KeyScan = F3Scan;
    const Picture before = TakePicture();
    c.Command();
    EXPECT_EQ(ReadHostFile(log), c.Argument);
    EXPECT_EQ(KeyScan, F3Scan);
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

namespace {
// A PATH of its own for a tool script: the few commands the script itself uses, and the
// given stand-ins, each of which notes its name and arguments in LOG and ends with 0.
std::string ToolPath(const std::string& dir, const std::vector<std::string>& standIns,
                     const std::string& log) {
  fs::create_directories(dir);
  for (const char* used : {"readlink", "dirname", "tr", "tput"})
    for (const char* from : {"/usr/bin/", "/bin/"})
      if (fs::exists(std::string(from) + used) && !fs::exists(dir + "/" + used)) {
        fs::create_symlink(std::string(from) + used, dir + "/" + used);
      }
  for (const std::string& name : standIns) {
    WriteHostFile(dir + "/" + name, "#!/bin/sh\necho " + name + " \"$@\" >>'" + log + "'\n");
    fs::permissions(dir + "/" + name, fs::perms::owner_all);
  }
  return dir;
}
}  // namespace

// Unset settings, or ones that name no installed program, give way to the next in Debian's
// order: the settings, sensible-pager or pager (sensible-editor or editor), then less and
// more (vi).
TEST(ToolScripts, StartTheFirstInstalledOfDebiansOrder) {
  const fs::path tools = QV_TOOLS_DIR;
  ASSERT_TRUE(fs::exists("qvpath")) << "run from the build directory";
  TempDrives drives;
  WriteHostFile(drives.Host("NOTE.TXT"), "");
  const std::string log = drives.Root + "/log";
  const struct {
    const char* Script;
    std::vector<std::string> Installed;
    std::string Env, Ran;
  } cases[] = {
      {"Hiew.Exe", {"sensible-pager", "pager", "less"}, "", "sensible-pager"},
      {"Hiew.Exe", {"pager", "less", "more"}, "PAGER=/no/such/pager", "pager"},
      {"Hiew.Exe", {"less", "more"}, "", "less"},
      {"Hiew.Exe", {"more"}, "QV_VIEWER=nosuchviewer", "more"},
      {"Hiew.Exe", {"mine", "less"}, "PAGER=mine", "mine"},
      {"Edit.com", {"sensible-editor", "editor", "vi"}, "", "sensible-editor"},
      {"Edit.com", {"editor", "vi"}, "VISUAL=/no/such/vi EDITOR=nosuchedit", "editor"},
      {"Edit.com", {"vi"}, "", "vi"},
      {"Edit.com", {"mine", "vi"}, "VISUAL=' ' EDITOR=mine", "mine"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Script) + " " + c.Env);
    fs::remove(log);
    const std::string path = ToolPath(drives.Root + "/bin" + std::to_string(n++), c.Installed, log);
    const std::string command = "env -u QV_VIEWER -u QV_EDITOR -u PAGER -u VISUAL -u EDITOR PATH='" + path +
                                "' " + c.Env + " QV_QVPATH=" + fs::absolute("qvpath").string() + " '" +
                                (tools / c.Script).string() + "' 'C:\\NOTE.TXT' </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadHostFile(log), c.Ran + " " + drives.Host("NOTE.TXT") + "\n");
  }
}

// A tool that cannot be started, or that ends at once with the shell's status for that, is
// named in one line with the setting that gave it (or each one looked for, when none is
// installed), and Enter is awaited; a tool that fails otherwise keeps what it said above
// that line. The script ends with the tool's status.
TEST(ToolScripts, SayWhatCouldNotBeStartedOrFailedAndWaitForEnter) {
  const fs::path tools = QV_TOOLS_DIR;
  ASSERT_TRUE(fs::exists("qvpath")) << "run from the build directory";
  TempDrives drives;
  WriteHostFile(drives.Host("NOTE.TXT"), "");
  const std::string ends127 = drives.Root + "/ends127", fails = drives.Root + "/fails",
                    out = drives.Root + "/out";
  WriteHostFile(ends127, "#!/bin/sh\nexit 127\n");
  WriteHostFile(fails, "#!/bin/sh\necho \"$1 is a directory\" >&2\nexit 1\n");
  fs::permissions(ends127, fs::perms::owner_all);
  fs::permissions(fails, fs::perms::owner_all);
  const std::string path = ToolPath(drives.Root + "/bin", {}, drives.Root + "/log");
  const std::string prompt = "Press Enter to go back to Quenvardolimbex. ";
  const struct {
    const char* Script;
    std::string Env, Said;
    int Status;
  } cases[] = {
      {"Edit.com", "QV_EDITOR=nosuchedit VISUAL=/no/such/vi",
       "Edit.com: cannot start an editor: none of QV_EDITOR (nosuchedit), VISUAL (/no/such/vi), "
       "sensible-editor, editor, vi is installed\n", 127},
      {"Hiew.Exe", "", "Hiew.Exe: cannot start a viewer: none of sensible-pager, pager, less, more is installed\n", 127},
      {"Hiew.Exe", "QV_VIEWER=" + ends127,
       "Hiew.Exe: cannot start the viewer " + ends127 + " (QV_VIEWER): it ended with status 127\n", 127},
      {"Hiew.Exe", "PAGER=" + fails,
       drives.Host("NOTE.TXT") + " is a directory\n\nHiew.Exe: the viewer " + fails + " ended with status 1\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Env);
    const std::string command = "printf '\\n' | env -u QV_VIEWER -u QV_EDITOR -u PAGER -u VISUAL -u EDITOR PATH='" +
                                path + "' " + c.Env + " QV_QVPATH=" + fs::absolute("qvpath").string() + " '" +
                                (tools / c.Script).string() + "' 'C:\\NOTE.TXT' 2>'" + out + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.Status) << status;
    EXPECT_EQ(ReadHostFile(out), c.Said + prompt);
  }
}
