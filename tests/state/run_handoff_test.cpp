// Run.dat and the hand-off: the one line a launch or a leave writes, the exit code, what
// each does to Config.Dat, failures to create the files, and a launch then a resumed start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "state/state.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
const std::string ExitLine = "_Exit_to_DOS_\r\n";
const std::string EarlierConfig = "an earlier launch wrote this\r\n";
constexpr BiosKey Enter{13, 0}, Down{0, 0x50}, Tab{9, 0}, AltX{0, 0x2D};
constexpr int KeysRanOut = -1;

// A program started afresh, its keys run out: the DOS layer and the start-up state are set.
struct Started : ProgramRun {
  Started() { EXPECT_EQ(Start(), KeysRanOut); }
  void Put(const char* name, const std::string& bytes) const {
    std::ofstream(Home / name, std::ios::binary) << bytes;
  }
  std::string Read(const char* name) const {
    std::ifstream in(Home / name, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
  }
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

TEST(RunHandoff, ARunFileThatCannotBeCreatedIsReportedOnceAndTheEndGoesOn) {
  const struct { const char* name; void (*operation)(); } cases[] = {
      {"launch", LaunchProgram}, {"leave", LeaveProgram}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started run;
    std::filesystem::create_directory(run.Home / "Run.dat");
    RunCommand = "C:\\game.exe";
    run.Press({{'x', 0}, {'y', 0}});  // a second report would take the second key
    EXPECT_EQ(EndCode(c.operation), 0);
    ASSERT_EQ(run.Keys->AtKeys.size(), 1u);
    EXPECT_EQ(run.Keys->AtKeys[0].Text(2, 2, 32), "Error 5 к файлу доступ запрещен");
    EXPECT_EQ(run.Keys->Keys.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(run.Home / "Run.dat"));
  }
}

TEST(RunHandoff, WritesThatFailOnAFullDiskAreNeverReportedAndTheLaunchEndsAsUsual) {
  Started run;
  RunCommand = "C:\\game.exe";
  run.Press({{'x', 0}});  // a report would take it
  MoveCursor(1, 10);
  LimitStoredBytesForTests(0);
  const std::optional<int> code = EndCode(LaunchProgram);
  LimitStoredBytesForTests(-1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.Keys->Keys.size(), 1u);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(CursorRow(), 11);  // the line end reached the console: no error was pending
}

TEST(RunHandoff, LaunchFromASubdirectoryThenResumeBringsBackBothPanels) {
  ProgramRun run;
  for (const char* name : {"A.TXT", "B.TXT", "GAME.EXE", "Z.TXT"}) run.File(std::string("GAMES/") + name);
  // GAMES is the root's one entry; in it "..", A.TXT, B.TXT, GAME.EXE come first.
  for (BiosKey key : {Tab, Enter, Down, Down, Down, Enter}) run.Keys->Press(key.Char, key.Scan);
  EXPECT_EQ(run.Start(), 0);
  const auto read = [&](const char* name) {
    std::ifstream in(run.Home / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read("Run.dat"), "C:\\GAMES\\game.exe\r\n");
  const uint16_t cursor = RightCursor;

  ResetProgramState();  // a new process
  EXPECT_EQ(run.Start({"/R"}), KeysRanOut);
  EXPECT_EQ(ActiveSide, 'R');
  EXPECT_EQ(RightPath, "C:\\GAMES\\");
  EXPECT_EQ(RightCursor, cursor);
  EXPECT_EQ(RightEntries[RightCursor].Name, "game.exe");
  EXPECT_EQ(LeftPath, "C:\\");

  // Leaving after the resume keeps what the launch saved.
  const std::string saved = read("Config.Dat");
  run.Keys->Press(AltX.Char, AltX.Scan);
  EXPECT_EQ(run.Continue(), 0);
  EXPECT_EQ(read("Run.dat"), ExitLine);
  EXPECT_EQ(read("Config.Dat"), saved);
}
