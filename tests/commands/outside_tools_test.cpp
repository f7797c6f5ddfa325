// The viewer and the editor: the tool of the program's own directory started on the entry
// under the cursor, a start that fails, an empty panel; and the two shipped tool scripts.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

namespace {
// A PATH of its own for a tool script: the few commands the script itself uses, and the
// given stand-ins, each of which notes its name and arguments in LOG and ends with 0.
std::string ToolPath(const std::string& dir, const std::vector<std::string>& standIns,
                     const std::string& log) {
  fs::create_directories(dir);
  for (const char* used : {"readlink", "dirname", "tr", "tput", "stty"})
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

// Unset settings, or ones that name no program that can be started, give way to the next in
// Debian's order: PAGER (VISUAL, then EDITOR), sensible-pager or pager (sensible-editor or
// editor), then less and more (vi). A file without the execute bit is no program, in PATH
// ($BIN holds a file "plain" of mode 0644) or named by its path. The host file that the
// program handed over (QV_ARGUMENT_HOST) is taken only for the DOS path it was handed over
// for (QV_ARGUMENT_DOS).
TEST(ToolScripts, StartTheFirstInstalledOfDebiansOrder) {
  const fs::path tools = QV_TOOLS_DIR;
  ASSERT_TRUE(fs::exists("qvpath")) << "run from the build directory";
  TempDrives drives;
  WriteHostFile(drives.Host("NOTE.TXT"), "");
  WriteHostFile(drives.Host("handed"), "");
  const std::string log = drives.Root + "/log", handed = drives.Host("handed");
  const std::string onNote = "QV_ARGUMENT_HOST=$HANDED QV_ARGUMENT_DOS='C:\\NOTE.TXT' ",
                    onOther = "QV_ARGUMENT_HOST=$HANDED QV_ARGUMENT_DOS='C:\\OTHER.TXT' ";
  const struct {
    const char* Script;
    std::vector<std::string> Installed;
    std::string Env, Ran, File = "NOTE.TXT";
  } cases[] = {
      {"Hiew.Exe", {"sensible-pager", "pager", "less"}, "", "sensible-pager"},
      {"Hiew.Exe", {"pager", "less", "more"}, "PAGER=/no/such/pager", "pager"},
      {"Hiew.Exe", {"less", "more"}, "", "less"},
      {"Hiew.Exe", {"mine", "less"}, "PAGER=mine", "mine"},
      {"Hiew.Exe", {"less"}, "PAGER=plain", "less"},
      {"Hiew.Exe", {"less"}, "PAGER=$BIN/plain", "less"},
      {"Hiew.Exe", {"less"}, onNote, "less", "handed"},
      {"Hiew.Exe", {"less"}, onOther, "less"},
      {"Edit.com", {"sensible-editor", "editor", "vi"}, "", "sensible-editor"},
      {"Edit.com", {"editor", "vi"}, "VISUAL=/no/such/vi EDITOR=nosuchedit", "editor"},
      {"Edit.com", {"vi"}, "", "vi"},
      {"Edit.com", {"mine", "vi"}, "VISUAL=' ' EDITOR=mine", "mine"},
      {"Edit.com", {"visual", "mine", "vi"}, "VISUAL=visual EDITOR=mine", "visual"},
      {"Edit.com", {"mine", "vi"}, "VISUAL=plain EDITOR=mine", "mine"},
      {"Edit.com", {"vi"}, "VISUAL=$BIN/plain EDITOR=$BIN/plain", "vi"},
      {"Edit.com", {"vi"}, onNote, "vi", "handed"},
      {"Edit.com", {"vi"}, onOther, "vi"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Script) + " " + c.Env);
    fs::remove(log);
    const std::string path = ToolPath(drives.Root + "/bin" + std::to_string(n++), c.Installed, log);
    WriteHostFile(path + "/plain", "#!/bin/sh\necho plain \"$@\" >>'" + log + "'\n");
    fs::permissions(path + "/plain", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
    const std::string command = "BIN='" + path + "' HANDED='" + handed +
                                "'; env -u QV_VIEWER -u QV_EDITOR -u PAGER -u VISUAL -u EDITOR PATH=\"$BIN\" " +
                                c.Env + " QV_QVPATH=" + fs::absolute("qvpath").string() + " '" +
                                (tools / c.Script).string() + "' 'C:\\NOTE.TXT' </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadHostFile(log), c.Ran + " " + drives.Host(c.File) + "\n");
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
  const std::string plain = drives.Host("NOTE.TXT");  // not executable
  const std::string path = ToolPath(drives.Root + "/bin", {}, drives.Root + "/log");
  const std::string prompt = "Press Enter to go back to Quenvardolimbex. ";
  const struct {
    const char* Script;
    std::string Env, Said;
    int Status;
  } cases[] = {
      {"Edit.com", "VISUAL=/no/such/vi EDITOR=nosuchedit",
       "Edit.com: cannot start an editor: none of VISUAL (/no/such/vi), EDITOR (nosuchedit), "
       "sensible-editor, editor, vi is installed\n", 127},
      // The user's own setting for the tool is said, and nothing starts in its place.
      {"Edit.com", "QV_EDITOR=nosuchedit VISUAL=" + fails,
       "Edit.com: cannot start the editor nosuchedit (QV_EDITOR): no program of that name is in PATH\n", 127},
      {"Hiew.Exe", "QV_VIEWER='/no/such/viewer -r' PAGER=" + fails,
       "Hiew.Exe: cannot start the viewer /no/such/viewer (QV_VIEWER): there is no such file\n", 127},
      {"Edit.com", "QV_EDITOR=" + plain + " EDITOR=" + fails,
       "Edit.com: cannot start the editor " + plain + " (QV_EDITOR): it is not an executable file\n", 126},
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

namespace {
// What a script showed on a terminal of its own once its prompt was up, where keys were typed
// and then Enter; the terminal's mode while the prompt waited; the script's exit status.
struct Prompted {
  bool Prompt = false, Echo = true, Canonical = false;
  std::string After;
  int Status = -1;
};

// Runs COMMAND (sh -c) on a new pty; once PROMPT has shown, types KEYS, then Enter, and reads
// what follows until the script has ended and closed the terminal.
Prompted TypeAtPrompt(const std::string& command, const std::string& prompt, const std::string& keys) {
  Prompted result;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return result;
  std::string out;
  constexpr int WaitMs = 20000;  // a bound for a stuck script, not a timing of it
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, WaitMs) <= 0) break;
    char buffer[512];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO: the script and everything it started closed the terminal
    out.append(buffer, size_t(got));
    if (!result.Prompt && out.find(prompt) != std::string::npos) {
      result.Prompt = true;
      termios mode{};
      tcgetattr(master, &mode);
      result.Echo = (mode.c_lflag & ECHO) != 0;
      result.Canonical = (mode.c_lflag & ICANON) != 0;
      const std::string typed = keys + "\r";
      (void)!write(master, typed.data(), typed.size());
      out.erase(0, out.find(prompt) + prompt.size());
    }
  }
  if (result.Prompt) result.After = out;
  close(master);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  return result;
}
}  // namespace

// Each prompt that waits for Enter, in the tool scripts, the DOS runner and the wrapper: the
// keys typed at it (a letter, F3's and Up's sequences) are not shown, and only Enter ends it.
TEST(ToolScripts, APromptForEnterShowsNothingTypedAndEndsAtEnter) {
  const fs::path tools = QV_TOOLS_DIR;
  ASSERT_TRUE(fs::exists("qvpath")) << "run from the build directory";
  TempDrives drives;
  WriteHostFile(drives.Host("NOTE.TXT"), "");
  WriteHostFile(drives.Host("GAME.COM"), "");
  const std::string fails = drives.Root + "/fails";
  WriteHostFile(fails, "#!/bin/sh\nexit 1\n");
  fs::permissions(fails, fs::perms::owner_all);
  // A tree that the wrapper takes for a built source tree: its program leaves a Run.dat line
  // that names no mapped drive, so the wrapper says so and waits; started again, it leaves.
  const std::string tree = drives.Root + "/tree";
  for (const char* dir : {"/build", "/tools", "/src", "/dev", "/home"}) fs::create_directories(tree + dir);
  fs::copy_file(tools / "../qv", tree + "/qv");
  fs::copy_file(tools / "record-run", tree + "/tools/record-run");
  fs::copy_file(tools / "run-dos", tree + "/tools/run-dos");
  WriteHostFile(tree + "/dev/setup", "#!/bin/sh\n");
  WriteHostFile(tree + "/build/qvpath", "#!/bin/sh\nexit 1\n");
  WriteHostFile(tree + "/build/quenvardolimbex",
                "#!/bin/sh\nif [ \"${1:-}\" = /R ]; then printf '_Exit_to_DOS_\\r\\n'; else printf 'Q:\\\\X.EXE\\r\\n'; fi "
                ">\"$QV_HOME/Run.dat\"\n");
  for (const char* program : {"/dev/setup", "/build/qvpath", "/build/quenvardolimbex"})
    fs::permissions(tree + program, fs::perms::owner_all);
  WriteHostFile(tree + "/CMakeLists.txt", "");
  const std::string old = "touch -d 2000-01-01 '" + tree + "/CMakeLists.txt' '" + tree + "/src'; ";
  const std::string env = "env -u QV_VIEWER -u QV_EDITOR -u PAGER -u VISUAL -u EDITOR -u DISPLAY -u WAYLAND_DISPLAY "
                          "TERM=xterm QV_QVPATH=" + fs::absolute("qvpath").string() + " ";
  const struct {
    const char* Name;
    std::string Command;
    int Status;
  } cases[] = {
      {"Hiew.Exe", env + "PAGER=" + fails + " '" + (tools / "Hiew.Exe").string() + "' 'C:\\NOTE.TXT'", 1},
      {"Edit.com", env + "QV_EDITOR=/no/such/editor '" + (tools / "Edit.com").string() + "' 'C:\\NOTE.TXT'", 127},
      {"run-dos", env + "QV_HOME='" + drives.Root + "' '" + (tools / "run-dos").string() + "' '" +
                      drives.Host("GAME.COM") + "'", 1},
      {"qv", old + env + "QV_HOME='" + tree + "/home' '" + tree + "/qv'", 0},
  };
  const std::string prompt = "Press Enter to go back to Quenvardolimbex. ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Prompted run = TypeAtPrompt(c.Command, prompt, "q\033OR\033[A");
    ASSERT_TRUE(run.Prompt) << c.Command;
    EXPECT_FALSE(run.Echo);
    EXPECT_TRUE(run.Canonical);  // a line: it ends at Enter, whatever came before
    EXPECT_EQ(run.After.substr(0, 2), "\r\n");
    EXPECT_EQ(run.After.find('q'), std::string::npos) << run.After;  // echoed: q^[OR^[[A
    EXPECT_EQ(run.After.find("OR"), std::string::npos) << run.After;
    EXPECT_EQ(run.Status, c.Status);
  }
}
