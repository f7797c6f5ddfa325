// Small files of a marked set copied by the worker threads: the same copies and the same
// reports in mark order as one after another, and whatever ends the program, each target
// whole under its name or absent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "panels/panels.h"
#include "platform/console/terminal_signals.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "shell/program_state.h"
#include "support/dos_child.h"
#include "support/host_tree.h"
#include "support/pseudo_terminal.h"

namespace {
constexpr uint8_t EnterKey = 13;
std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}
const std::string NotFound = "║Error 2 файл не найден" + std::string(21, ' ') + "║";
const std::string DiskFull = "║Error 101 ошибка записи на диск" + std::string(12, ' ') + "║";

class CopyWorkers : public ::testing::Test {
 protected:
  RecordingBackend& Keys = FreshRecordingConsole();
  TempDrives Drives;
  std::string Source = Drives.Host("SRC"), Target = Drives.Host("OUT");
  void SetUp() override {
    std::filesystem::create_directory(Source);
    std::filesystem::create_directory(Target);
    LeftPath = "C:\\SRC\\";
    RightPath = "C:\\OUT\\";
    ActiveSide = 'L';
    LeftPanel.Count = 0;
    LeftPanel.Top = LeftPanel.Cursor = 1;
  }
  // Small files f100.dat on, each of bytes of its own, marked in the left panel.
  std::vector<std::string> SmallFiles(int count, size_t size = 1500) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.dat", 100 + i);
      WriteHostFile(Source + "/" + name, PatternBytes(size + size_t(i)).substr(size_t(i)));
      Mark(name);
      names.push_back(name);
    }
    return names;
  }
  void Mark(const std::string& name) {
    PanelEntry& entry = LeftPanel.Entries[++LeftPanel.Count];
    entry = PanelEntry{};
    entry.Attr = AttrArchive;
    entry.Name = name;
    entry.Marked = 1;
  }
  // Every file in the target whole and identical to its source (bytes, mode, owner,
  // attributes; inode flags are the file system's, which may differ), and nothing else
  // there; "" when so, else what is wrong.
  std::string WholeOrAbsent() const {
    const HostTree sources = TreeOf(Source);
    for (auto [name, entry] : TreeOf(Target)) {
      if (name == "./") continue;
      const auto source = sources.find(name);
      if (source == sources.end()) return name + " is no copy";
      entry.Flags = source->second.Flags;
      if (!(source->second == entry)) return name + " differs from its source";
    }
    return "";
  }
};

// The copy as a child with the program's signal handling, ended by signal or Ctrl+C after a
// few files; the parent then looks at the whole tree.
int EndedMidSet(RecordingBackend& keys, int signal) {
  const pid_t child = fork();
  if (child == 0) {
    const PseudoTerminal own;  // what the handlers give back goes there, not to the tests' terminal
    own.TakeAsStandardStreams();
    InstallTerminalSignals("", own.Mode());
    keys.AtBlock = [&] {
      if (keys.Blocks.size() != 5) return;
      if (signal == SIGINT) keys.Break = true;  // Ctrl+C, seen at the next look
      else raise(signal);
    };
    keys.Press(EnterKey);
    try {
      CopyCommand();
    } catch (const ProcessEnd& end) {
      _exit(end.Code);
    }
    _exit(0);  // never ended: the set ran whole
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}
}  // namespace

// Beside small files the workers copy, the set holds what they leave to the usual way: a big
// file, a sparse one, a target there already, a source gone, a directory. Reports come in
// mark order, each copy is its source's bytes and mode, and the replaced target is replaced.
TEST_F(CopyWorkers, CopyWhatTheyCanAndLeaveTheRestWithItsReportsInMarkOrder) {
  const std::vector<std::string> small = SmallFiles(30);
  ASSERT_EQ(chmod((Source + "/f101.dat").c_str(), 0640), 0);
  WriteHostFile(Source + "/big.dat", PatternBytes(3 << 20));
  Mark("big.dat");
  {
    WriteHostFile(Source + "/holes.dat", "");
    std::filesystem::resize_file(Source + "/holes.dat", 300000);
    std::FILE* f = std::fopen((Source + "/holes.dat").c_str(), "r+b");
    std::fseek(f, 200000, SEEK_SET);
    std::fputs("data amid holes", f);
    std::fclose(f);
  }
  Mark("holes.dat");
  WriteHostFile(Source + "/there.dat", "the new bytes");
  WriteHostFile(Target + "/there.dat", "the old ones, longer");
  Mark("there.dat");
  Mark("gone.dat");
  std::filesystem::create_directory(Source + "/dir.dat");
  Mark("dir.dat");
  WriteHostFile(Source + "/last.dat", "the last");
  Mark("last.dat");
  FirstEntry("C:\\OUT\\*.*", 0x37);  // the target's table, holding there.dat
  Keys.Press(EnterKey);
  Keys.Press('x');  // the report of gone.dat
  const int64_t ahead = FilesCopiedAheadForTests();
  CopyCommand();
  EXPECT_GE(FilesCopiedAheadForTests() - ahead, int64_t(small.size()));
  ASSERT_EQ(Keys.AtKeys.size(), 2u);
  EXPECT_EQ(Keys.AtKeys[1].Text(5, 18, 62), NotFound);
  std::map<std::string, std::string> want = ContentsOf(Source);
  want.erase("dir.dat/");
  EXPECT_EQ(ContentsOf(Target), want);
  struct stat info{};
  ASSERT_EQ(stat((Target + "/f101.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u & ~0022u);
  ASSERT_EQ(stat((Target + "/holes.dat").c_str(), &info), 0);
  EXPECT_LT(info.st_blocks * 512, 300000);  // its holes kept
  // The window at the end is last.dat's.
  EXPECT_EQ(Keys.Blocks.back().Text(19, 18, 62), "╚══Всего 8 байт " + Repeat("═", 28) + "╝");
}

// SIGKILL, SIGTERM, the terminal closed (SIGHUP) and Ctrl+C in the middle of a set (at the
// fifth file's window; how far the workers got by then is the machine's): what they were at
// goes with them, and every file there is whole.
TEST_F(CopyWorkers, EveryEndingLeavesEachTargetWholeOrAbsent) {
  SmallFiles(300, 200000);
  struct Case { int Signal, Status; };
  for (const Case c : {Case{SIGKILL, 1000 + SIGKILL}, Case{SIGTERM, 1000 + SIGTERM}, Case{SIGHUP, 1000 + SIGHUP},
                       Case{SIGINT, 255}}) {
    SCOPED_TRACE(c.Signal);
    std::filesystem::remove_all(Target);
    std::filesystem::create_directory(Target);
    EXPECT_EQ(EndedMidSet(Keys, c.Signal), c.Status);
    EXPECT_EQ(WholeOrAbsent(), "");
  }
}

// A disk that fills up: each file that does not fit is reported in its turn and absent, the
// others whole. Under a file-size limit no worker copies, and a file past it is reported.
TEST_F(CopyWorkers, AFullDiskOrAFileSizeLimitLeavesEachTargetWholeOrAbsent) {
  SmallFiles(40, 3000);
  const int full = InChildWithMount(Target.c_str(), "size=64k", [&] {
    for (int i = 0; i < 40; ++i) Keys.Press(i == 0 ? EnterKey : 'x');
    try {
      CopyCommand();
    } catch (const NoMoreKeys&) {
      return 3;
    }
    if (Keys.AtKeys.size() < 2 || Keys.AtKeys[1].Text(5, 18, 62) != DiskFull) return 1;
    return WholeOrAbsent().empty() && !ContentsOf(Target).empty() ? 0 : 2;
  });
  if (full != MountNotPermitted) {
    EXPECT_EQ(full, 0);
  }

  std::filesystem::remove_all(Target);
  std::filesystem::create_directory(Target);
  WriteHostFile(Source + "/f100.dat", PatternBytes(9000));  // past the limit below
  const int limited = InChild([&] {
    const PseudoTerminal own;  // what the handlers give back goes there, not to the tests' terminal
    own.TakeAsStandardStreams();
    InstallTerminalSignals("", own.Mode());  // SIGXFSZ caught: the write past the limit fails
    const rlimit limit{8192, 8192};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    const int64_t ahead = FilesCopiedAheadForTests();
    Keys.Press(EnterKey);
    Keys.Press('x');
    CopyCommand();
    if (FilesCopiedAheadForTests() != ahead) return 1;
    if (Keys.AtKeys.size() != 2 || ContentsOf(Target).size() != 39) return 2;
    return WholeOrAbsent().empty() ? 0 : 3;
  });
  EXPECT_EQ(limited, 0);
}
