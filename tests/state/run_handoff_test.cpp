// Run.dat and the hand-off: the one line a launch or a leave writes, the exit code, what
// each does to Config.Dat, failures to create the files, and a launch then a resumed start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "shell/program_state.h"
#include "state/state.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
const std::string ExitLine = "_Exit_to_DOS_\r\n";
const std::string EarlierConfig = "an earlier launch wrote this\r\n";
constexpr BiosKey Enter{EnterChar, 0}, Down{0, DownScan}, Tab{TabChar, 0}, AltX{0, AltXScan};
constexpr int KeysRanOut = -1;

// A host file's bytes, or "<missing>".
std::string ReadOrMissing(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// A program started afresh, its keys run out: the DOS layer and the start-up state are set.
// Drive C: holds game.exe, the program the launches name.
struct Started : ProgramRun {
  Started() {
    File("game.exe");
    EXPECT_EQ(Start(), KeysRanOut);
  }
  void Put(const char* name, const std::string& bytes) const {
    std::ofstream(Home / name, std::ios::binary) << bytes;
  }
  std::string Read(const char* name) const { return ReadOrMissing(Home / name); }
  std::vector<std::string> Listing() const { return HostNamesIn(Home); }
  void Press(const std::vector<BiosKey>& keys) const {
    for (BiosKey key : keys) Keys->Press(key.Char, key.Scan);
  }
};

// The exit code of an operation that ends the process; nothing when it returned instead.
std::optional<int> EndCode(void (*operation)()) {
  try {
    operation();
  } catch (const ProcessEnd& end) {
    return end.Code;
  }
  return std::nullopt;
}
}  // namespace

TEST(RunHandoff, LaunchWritesTheNameAsTheOneLineSavesTheConfigAndEndsWithZero) {
  Started run;
  run.Put("Run.dat", "C:\\OLD.EXE\r\nC:\\OLDER.EXE\r\nC:\\OLDEST.EXE\r\n");
  RunCommand = "C:\\game.exe";
  LeftCursor = 5;
  EXPECT_EQ(EndCode(LaunchProgram), 0);
  EXPECT_EQ(run.Read("Run.dat"), "C:\\game.exe\r\n");
  EXPECT_EQ(run.Read("Config.Dat").substr(56), "\r\n1\r\n1\r\n5\r\n1\r\nC:\\\r\nC:\\\r\nL\r\n");
}

TEST(RunHandoff, LeavingWritesTheExitWordAndLeavesConfigAsItWas) {
  for (bool configThere : {true, false}) {
    SCOPED_TRACE(configThere);
    Started run;
    if (configThere) run.Put("Config.Dat", EarlierConfig);
    LeftCursor = 7;
    EXPECT_EQ(EndCode(LeaveProgram), 0);
    EXPECT_EQ(run.Read("Run.dat"), ExitLine);
    EXPECT_EQ(run.Read("Config.Dat"), configThere ? EarlierConfig : "<missing>");
  }
}

// The panels' rows, text and attributes; the count line (row 22) by its attributes only, as
// the free space it shows changes on a shared disk.
std::vector<std::string> PanelRows() {
  constexpr int CountRow = 22, LastPanelRow = 24;
  std::vector<std::string> rows;
  for (int row = 1; row <= LastPanelRow; ++row) rows.push_back((row == CountRow ? "" : RowText(row)) + RowAttrs(row));
  return rows;
}

// A Run.dat that cannot be made (a directory in its place) or written (a full disk) is
// reported once; the home keeps exactly what it held, no temporary file or note included.
// Leaving ends all the same, with the status that says nothing is to run; a launch launches
// nothing and gives the panels back as they were.
TEST(RunHandoff, ARunFileThatCannotBeWrittenIsReportedAndTheHomeKeepsWhatItHeld) {
  const struct { const char* name; bool launch; } operations[] = {{"launch", true}, {"leave", false}};
  const struct { const char* name; bool fullDisk; const char* report; } failures[] = {
      {"a directory in its place", false, "Error 5 к файлу доступ запрещен"},
      {"a full disk", true, "Error 101 ошибка записи на диск"},
  };
  for (const auto& operation : operations) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(operation.name) + ", " + failure.name);
      Started run;
      if (failure.fullDisk) run.Put("Run.dat", "C:\\OLD.EXE\r\n");
      else std::filesystem::create_directory(run.Home / "Run.dat");
      run.Put("Config.Dat", EarlierConfig);
      const std::vector<std::string> panels = PanelRows();
      const std::vector<std::string> before = run.Listing();
      RunCommand = "C:\\game.exe";
      run.Press({{'x', 0}, {'y', 0}});  // a second report would take the second key
      if (failure.fullDisk) LimitStoredBytesForTests(0);
      const std::optional<int> code = EndCode(operation.launch ? LaunchProgram : LeaveProgram);
      LimitStoredBytesForTests(-1);
      EXPECT_EQ(run.Keys->Keys.size(), 1u);
      ASSERT_EQ(run.Keys->AtKeys.size(), 1u);  // the screen at the report's key
      EXPECT_EQ(run.Keys->AtKeys[0].Text(2, 2, 1 + int(Cp(failure.report).size())), failure.report);
      EXPECT_EQ(run.Listing(), before);
      EXPECT_EQ(run.Read("Config.Dat"), EarlierConfig);
      if (failure.fullDisk) {
        EXPECT_EQ(run.Read("Run.dat"), "C:\\OLD.EXE\r\n");
      }
      EXPECT_EQ(PendingIoError, 0);
      EXPECT_EQ(code, operation.launch ? std::nullopt : std::optional<int>(3));
      if (operation.launch) {
        const std::vector<std::string> after = PanelRows();
        for (size_t row = 0; row < panels.size(); ++row) EXPECT_EQ(after[row], panels[row]) << "row " << row + 1;
      }
    }
  }
}

// The note and Run.dat are written, Config.Dat finds the disk full: that is reported,
// Config.Dat stays as the earlier launch wrote it, and the launch goes on.
TEST(RunHandoff, AConfigFileThatCannotBeWrittenIsReportedAndTheLaunchGoesOn) {
  Started run;
  run.Put("Config.Dat", EarlierConfig);
  RunCommand = "C:\\game.exe";
  run.Press({{'x', 0}, {'y', 0}});
  const std::string note = "C:\\game.exe\n" + (run.DriveC / "game.exe").string() + "\n";
  LimitStoredBytesForTests(int64_t(note.size() + std::string("C:\\game.exe\r\n").size()));
  const std::optional<int> code = EndCode(LaunchProgram);
  LimitStoredBytesForTests(-1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.Keys->Keys.size(), 1u);
  ASSERT_EQ(run.Keys->AtKeys.size(), 1u);
  EXPECT_EQ(run.Keys->AtKeys[0].Text(2, 2, 32), "Error 101 ошибка записи на диск");
  EXPECT_EQ(run.Read("Run.dat"), "C:\\game.exe\r\n");
  EXPECT_EQ(run.Read("RunHost.dat"), note);
  EXPECT_EQ(run.Read("Config.Dat"), EarlierConfig);
  EXPECT_EQ(run.Listing(), (std::vector<std::string>{"Config.Dat", "Run.dat", "RunHost.dat"}));
}

// The note of the host file cannot be written (a full disk, a drive not mapped, a program
// that is not there), or it can
// but Run.dat cannot: the failure is reported once and nothing is launched. The panels are
// back as they were; the home holds what it held: an older note, and no Run.dat, no note of
// this launch, no temporary file.
TEST(RunHandoff, ALaunchWhoseNoteCannotBeWrittenIsNotCarriedOut) {
  const struct {
    const char* name;
    const char* command;
    int64_t bytes;   // what the disk takes (-1: no limit)
    bool runDirectory;  // a directory in Run.dat's place
    const char* report;
  } cases[] = {
      {"a full disk", "C:\\game.exe", 0, false, "Error 101 ошибка записи на диск"},
      {"a drive not mapped", "Q:\\game.exe", -1, false, "Error 3 путь не найден"},
      {"a program that is not there", "C:\\gone.exe", -1, false, "Error 2 файл не найден"},
      {"Run.dat cannot be made", "C:\\game.exe", -1, true, "Error 5 к файлу доступ запрещен"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started run;
    run.Put("Config.Dat", EarlierConfig);
    if (c.runDirectory) std::filesystem::create_directory(run.Home / "Run.dat");
    else run.Put("RunHost.dat", "an older note\n");
    const std::vector<std::string> panels = PanelRows();
    const std::vector<std::string> before = run.Listing();
    RunCommand = c.command;
    run.Press({{'x', 0}, {'y', 0}});
    LimitStoredBytesForTests(c.bytes);
    const std::optional<int> code = EndCode(LaunchProgram);
    LimitStoredBytesForTests(-1);
    EXPECT_EQ(code, std::nullopt);
    EXPECT_EQ(run.Keys->Keys.size(), 1u);
    ASSERT_EQ(run.Keys->AtKeys.size(), 1u);
    EXPECT_EQ(run.Keys->AtKeys[0].Text(2, 2, 1 + int(Cp(c.report).size())), c.report);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(run.Listing(), before);
    EXPECT_EQ(run.Read("RunHost.dat"), c.runDirectory ? "<missing>" : "an older note\n");
    EXPECT_EQ(run.Read("Config.Dat"), EarlierConfig);
    const std::vector<std::string> after = PanelRows();
    for (size_t row = 0; row < panels.size(); ++row) EXPECT_EQ(after[row], panels[row]) << "row " << row + 1;
  }
}

// As an ordinary user whose own directory may not be written: the note is refused (Error 5),
// reported once, and nothing is launched; the directory keeps what it held.
TEST(RunHandoff, ALaunchInAHomeTheUserMayNotWriteIsNotCarriedOut) {
  namespace fs = std::filesystem;
  Started run;
  run.Put("Config.Dat", EarlierConfig);
  fs::permissions(run.DriveC, fs::perms(0755));  // the temporary directory above both is the machine's: left alone
  fs::permissions(run.Home, fs::perms(0555));
  const std::vector<std::string> before = run.Listing();
  RunCommand = "C:\\game.exe";
  run.Press({{'x', 0}, {'y', 0}});
  const std::string report = "Error 5 к файлу доступ запрещен";
  const int result = InChildAsNobody([&] {
    if (EndCode(LaunchProgram)) return 1;  // launched
    if (run.Keys->Keys.size() != 1 || run.Keys->AtKeys.size() != 1) return 2;
    return run.Keys->AtKeys[0].Text(2, 2, 1 + int(Cp(report).size())) == report ? 0 : 3;
  });
  fs::permissions(run.Home, fs::perms(0755));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(run.Listing(), before);
  EXPECT_EQ(run.Read("Config.Dat"), EarlierConfig);
}

TEST(RunHandoff, LaunchFromASubdirectoryThenResumeBringsBackBothPanels) {
  ProgramRun run;
  for (const char* name : {"A.TXT", "B.TXT", "GAME.EXE", "Z.TXT"}) run.File(std::string("GAMES/") + name);
  // GAMES is the root's one entry; in it "..", A.TXT, B.TXT, GAME.EXE come first.
  for (BiosKey key : {Tab, Enter, Down, Down, Down, Enter}) run.Keys->Press(key.Char, key.Scan);
  EXPECT_EQ(run.Start(), 0);
  EXPECT_EQ(ReadOrMissing(run.Home / "Run.dat"), "C:\\GAMES\\game.exe\r\n");
  const uint16_t cursor = RightCursor;

  ResetProgramState();  // a new process
  EXPECT_EQ(run.Start({"/R"}), KeysRanOut);
  EXPECT_EQ(ActiveSide, 'R');
  EXPECT_EQ(RightPath, "C:\\GAMES\\");
  EXPECT_EQ(RightCursor, cursor);
  EXPECT_EQ(RightEntries[RightCursor].Name, "game.exe");
  EXPECT_EQ(LeftPath, "C:\\");

  // Leaving after the resume keeps what the launch saved.
  const std::string saved = ReadOrMissing(run.Home / "Config.Dat");
  run.Keys->Press(AltX.Char, AltX.Scan);
  EXPECT_EQ(run.Continue(), 0);
  EXPECT_EQ(ReadOrMissing(run.Home / "Run.dat"), ExitLine);
  EXPECT_EQ(ReadOrMissing(run.Home / "Config.Dat"), saved);
}

// The state files are the home's own Run.dat, Config.Dat and RunHost.dat, also beside files
// that share their DOS names: "RUN.DAT" sorts first and takes the name RUN.DAT itself. Those
// keep every byte, the wrapper finds the launch's line under the name it reads, and a resumed
// start reads what the launch saved.
TEST(RunHandoff, TheStateFilesAreTheirOwnNamesBesideFilesThatShareTheirDosNames) {
  const std::vector<std::string> neighbours = {"CONFIG.DAT", "RUN.DAT", "RUNHOST.DAT"};
  const auto neighboursKept = [&](const ProgramRun& run) {
    for (const std::string& name : neighbours) EXPECT_EQ(ReadOrMissing(run.Home / name), "the user's own " + name) << name;
  };
  ProgramRun run;
  run.File("game.exe");
  for (const std::string& name : neighbours) std::ofstream(run.Home / name, std::ios::binary) << "the user's own " + name;
  std::ofstream(run.Home / "RunHost.dat", std::ios::binary) << "an older note\n";
  EXPECT_EQ(run.Start(), KeysRanOut);
  RunCommand = "C:\\game.exe";
  ActiveSide = 'R';
  EXPECT_EQ(EndCode(LaunchProgram), 0);
  neighboursKept(run);
  EXPECT_EQ(ReadOrMissing(run.Home / "Run.dat"), std::string(RunCommand) + "\r\n");
  EXPECT_EQ(ReadOrMissing(run.Home / "RunHost.dat"), "C:\\game.exe\n" + (run.DriveC / "game.exe").string() + "\n");

  ResetProgramState();  // a new process
  EXPECT_EQ(run.Start({"/R"}), KeysRanOut);
  EXPECT_EQ(ActiveSide, 'R');
  neighboursKept(run);
}
