// Endings cut into: more ending signals while the first one's ending takes back a copy and
// gives the terminal back, and while the one way out does; an exception through the whole
// run; signals the caller chose to ignore. Each in a forked child, on a copy written in place.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/console/terminal_signals.h"
#include "platform/dos/dos.h"
#include "platform/process_endings.h"
#include "shell/shell.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"
#include "support/pseudo_terminal.h"

namespace fs = std::filesystem;

namespace {
const std::string OldBytes = "the old bytes of a file with two links, the only copy";
constexpr size_t SourceSize = 300000;  // six blocks

// A file with two links, DST/big.bin and keep/report.txt: a copy onto it is written in
// place, after its old bytes are kept in a backup beside it.
void MakeTwoLinkTarget(const TempDrives& drives) {
  fs::create_directories(drives.Host("DST"));
  fs::create_directories(drives.Host("keep"));
  WriteHostFile(drives.Host("keep/report.txt"), OldBytes);
  chmod(drives.Host("keep/report.txt").c_str(), 0640);
  fs::create_hard_link(drives.Host("keep/report.txt"), drives.Host("DST/big.bin"));
  // The user's state directory outlives every run (a copy in place keeps its journal there),
  // so the tree before holds it as a user who copied in place before has it.
  const std::string state = drives.Home + "/state/quenvardolimbex";
  fs::create_directories(state);
  fs::permissions(drives.Home + "/state", fs::perms::owner_all);
  fs::permissions(state, fs::perms::owner_all);
}

// The signals that the ending hook sends, once, from inside the ending.
int Later[2] = {0, 0};
void SendTheLaterSignals() {
  for (int& signal : Later) {
    if (signal) raise(signal);
    signal = 0;
  }
}

std::string Described(int status) {
  if (WIFSIGNALED(status)) return std::string("died of ") + strsignal(WTERMSIG(status));
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}
}  // namespace

// The first ending signal mid-copy, and two more (the same kind again and another) from
// inside its ending, before the take-back has begun: they wait, the old file comes back
// whole, the terminal gets its screen and mode back, and the process dies of the first.
TEST(ProcessEndings, NoLaterSignalCutsTheTakeBackOrTheTerminalsRestoreShort) {
  struct Case {
    const char* What;
    int First;
    bool Twice;  // the first sent twice (a second Ctrl+C is what ends)
    int Second, Third;
  };
  const Case cases[] = {
      {"the shell's hang-up, the kernel's, then TERM", SIGHUP, false, SIGHUP, SIGTERM},
      {"two TERMs, then USR1", SIGTERM, false, SIGTERM, SIGUSR1},
      {"a second Ctrl+C, then TERM and HUP", SIGINT, true, SIGTERM, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RecordingBackend& recorder = FreshRecordingConsole();
    TempDrives drives;
    WriteHostFile(drives.Host("big.bin"), PatternBytes(SourceSize));
    MakeTwoLinkTarget(drives);
    const HostTree before = TreeOf(drives.Root);
    PseudoTerminal pty;
    ASSERT_GE(pty.Terminal, 0);
    const int master = pty.Master, terminal = pty.Terminal;
    const termios original = pty.Mode();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      pty.TakeAsStandardStreams();
      InstallTerminalSignals("<screen back>", original);
      termios raw = original;
      cfmakeraw(&raw);
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      Later[0] = c.Second, Later[1] = c.Third;
      AtEndingForTests(SendTheLaterSignals);
      recorder.AtBlock = [&] {
        if (recorder.Blocks.size() != 2) return;
        if (HostNamesIn(drives.Host("DST")).size() != 2) _exit(3);  // not written in place beside a backup
        raise(c.First);
        if (c.Twice) raise(c.First);
      };
      CopyFileWithProgress("C:\\BIG.BIN", "C:\\DST\\BIG.BIN");
      _exit(2);  // the signal never ended it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(Described(status), std::string("died of ") + strsignal(c.First));
    pollfd waiting{master, POLLIN, 0};
    char sent[64] = {};
    const ssize_t got = poll(&waiting, 1, 2000) == 1 ? read(master, sent, sizeof sent) : 0;
    EXPECT_EQ(std::string(sent, size_t(std::max<ssize_t>(0, got))), "<screen back>");
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(TreeOf(drives.Root), before);
  }
}

namespace {
RecordingBackend* RunBackend = nullptr;
ConsoleBackend* StartRunBackend() { return RunBackend; }
}  // namespace

// The whole run, as the program's entry point makes it, cut short mid-copy: by a failed
// allocation, or by Ctrl+C, with two ending signals sent from inside the way out. Whatever
// the copy had made is taken back (its hidden new file, or the old bytes of a file written
// in place), and the run ends with the way out's own status.
TEST(ProcessEndings, TheOneWayOutTakesBackAfterAnExceptionAndHoldsLaterSignals) {
  constexpr int FailureStatus = 1, BreakStatus = 255;
  struct Case {
    const char* What;
    bool InPlace;
    bool Exception;  // else Ctrl+C
    bool Signals;    // TERM and HUP from inside the way out
    int Status;
  };
  const Case cases[] = {
      {"a new target, a failed allocation", false, true, false, FailureStatus},
      {"in place, a failed allocation", true, true, false, FailureStatus},
      {"in place, a failed allocation, then TERM and HUP", true, true, true, FailureStatus},
      {"a new target, Ctrl+C, then TERM and HUP", false, false, true, BreakStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RecordingBackend& recorder = FreshRecordingConsole();
    TempDrives drives;
    WriteHostFile(drives.Host("big.bin"), PatternBytes(SourceSize));
    if (c.InPlace) MakeTwoLinkTarget(drives);
    else fs::create_directories(drives.Host("DST")), fs::create_directories(drives.Host("keep"));
    const HostTree before = TreeOf(drives.Root);
    constexpr int NotMidCopy = 3, NoEnd = 4;
    const int result = InChild([&] {
      InstallEndingSignals();
      AllowUnnamedFilesForTests(false);  // a new target has a hidden name that could stay
      if (c.Signals) Later[0] = SIGTERM, Later[1] = SIGHUP;
      AtEndingForTests(SendTheLaterSignals);
      // The right panel into DST, the left one active again on big.bin, F5 and its prompt taken.
      for (const BiosKey key : {BiosKey{9, 0}, BiosKey{0, 0x50}, BiosKey{13, 0}, BiosKey{9, 0}, BiosKey{0, 0x3F},
                                BiosKey{13, 0}})
        recorder.Keys.push_back(key);
      recorder.AtBlock = [&] {
        if (recorder.Blocks.size() != 2) return;
        if (HostNamesIn(drives.Host("DST")).size() != (c.InPlace ? 2u : 1u)) _exit(NotMidCopy);
        if (c.Exception) throw std::bad_alloc();
        recorder.Break = true;
      };
      RunBackend = &recorder;
      char name[] = "quenvardolimbex";
      char* argv[] = {name, nullptr};
      const int status = RunToTheEnd(1, argv, StartRunBackend);
      return status == FailureStatus || status == BreakStatus ? status : NoEnd;
    });
    EXPECT_EQ(result, c.Status);
    EXPECT_EQ(TreeOf(drives.Root), before);
  }
}

namespace {
// The signals a process ignores and blocks, as its status tells them; the C library's own two
// (32 and 33), which no program sets, left out.
std::string IgnoredAndBlocked(const std::string& statusFile) {
  constexpr unsigned long long LibraryOwn = 3ull << 31;
  std::ifstream in(statusFile);
  std::string line, found;
  while (std::getline(in, line))
    for (const char* field : {"SigIgn:", "SigBlk:"})
      if (line.rfind(field, 0) == 0) found += field + std::to_string(std::stoull(line.substr(7), nullptr, 16) & ~LibraryOwn) + " ";
  return found;
}
}  // namespace

// Signals the caller chose to ignore (nohup, trap '' USR1 HUP INT): they do not end the
// program, they are ignored again once it gives its signals back, and a program it starts
// gets them as the caller gave them, just as one the caller started itself would.
TEST(ProcessEndings, SignalsIgnoredAtStartStayIgnoredAndAStartedToolGetsThemSo) {
  TempDrives drives;
  FreshRecordingConsole();
  const std::string tool = drives.Home + "/Hiew.Exe";
  WriteHostFile(tool, "#!/bin/sh\nexec cat /proc/self/status > \"${QV_ARGUMENT_HOST:-$1}\"\n");
  fs::permissions(tool, fs::perms::owner_all);
  WriteHostFile(drives.Host("started"), "");
  WriteHostFile(drives.Host("direct"), "");
  constexpr int Alive = 0, NotIgnoredAfter = 1, RunFailed = 2;
  const int result = InChild([&] {
    for (int signal : {SIGUSR1, SIGHUP, SIGINT}) ::signal(signal, SIG_IGN);
    // The same tool started directly, for the dispositions a started program should see.
    const std::string directOut = drives.Host("direct");
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(directOut.c_str()), nullptr};
    pid_t direct = 0;
    if (posix_spawn(&direct, tool.c_str(), nullptr, nullptr, argv, environ) != 0) return RunFailed;
    waitpid(direct, nullptr, 0);
    const PseudoTerminal own;  // what the handlers give back goes there, not to the tests' terminal
    own.TakeAsStandardStreams();
    InstallTerminalSignals("", own.Mode());
    for (int signal : {SIGUSR1, SIGHUP, SIGINT}) raise(signal);
    RunProgram("Z:\\Hiew.Exe", "C:\\STARTED");
    if (SearchError != 0) return RunFailed;
    RemoveTerminalSignals();
    for (int signal : {SIGUSR1, SIGHUP, SIGINT}) {
      struct sigaction now {};
      if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) return NotIgnoredAfter;
    }
    return Alive;
  });
  EXPECT_EQ(result, Alive);
  const std::string direct = IgnoredAndBlocked(drives.Host("direct"));
  ASSERT_NE(direct, "");
  EXPECT_EQ(IgnoredAndBlocked(drives.Host("started")), direct);
}
