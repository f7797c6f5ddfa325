// Copies written in place (a file of two links): the file holds exactly the new bytes when
// whole and exactly the old file when not; each sync on the way is looked at; a file that is
// not the one looked at, or whose old bytes cannot be kept or noted, is never touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/console/terminal_signals.h"
#include "platform/dos/dos.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"

namespace fs = std::filesystem;

namespace {
const std::string Old = "old bytes of a file that has two links, longer than the new ones";
const std::string WriteFault = "║Error 101 ошибка записи на диск" + std::string(12, ' ') + "║";
const std::string AccessDenied = "║Error 5 к файлу доступ запрещен" + std::string(12, ' ') + "║";
const std::string TooManyFiles = "║Error 4 слишком много открытых файлов" + std::string(6, ' ') + "║";

// The tree with the bytes of the files named changed.
HostTree WithBytes(HostTree tree, std::initializer_list<const char*> names, const std::string& bytes) {
  for (const char* name : names) tree[name].Bytes = bytes;
  return tree;
}

class CopyInPlace : public ::testing::Test {
 protected:
  RecordingBackend& Recorder = FreshRecordingConsole();
  TempDrives Drives;
  const std::string Dir = Drives.Host("T");

  // T/DST/big.bin and T/keep/old.txt are one file of two links, so a copy onto it is
  // written in place.
  void SetUp() override {
    fs::create_directories(Dir + "/DST");
    fs::create_directories(Dir + "/keep");
    WriteHostFile(Dir + "/keep/old.txt", Old);
    chmod((Dir + "/keep/old.txt").c_str(), 0640);
    fs::create_hard_link(Dir + "/keep/old.txt", Dir + "/DST/big.bin");
  }
  void TearDown() override {
    FailNextSyncForTests(0);
    FailNextCloseForTests(0);
    BeforeOpeningInPlaceForTests({});
    LimitTakeBackRoomForTests(-1);
    AllowKernelCopyForTests(true);
    AllowUnnamedFilesForTests(true);
    LimitStoredBytesForTests(-1);
  }
  // The reports the copy waited at, each its whole line.
  std::vector<std::string> Reports() const {
    std::vector<std::string> reports;
    for (const Picture& at : Recorder.AtKeys) reports.push_back(at.Text(5, 18, 62));
    return reports;
  }
  void Copy(const std::string& bytes) {
    WriteHostFile(Drives.Host("src.bin"), bytes);
    Recorder.Press('x');
    Recorder.Press('x');
    CopyFileWithProgress("C:\\SRC.BIN", "C:\\T\\DST\\BIG.BIN");
  }
};
}  // namespace

// A shorter source over a longer file: both its names hold exactly the new bytes, in the
// kernel's copy and through the buffer.
TEST_F(CopyInPlace, AShortSourceLeavesExactlyItsBytesUnderBothNames) {
  for (const bool kernel : {true, false}) {
    SCOPED_TRACE(kernel);
    WriteHostFile(Dir + "/keep/old.txt", Old);
    const HostTree before = TreeOf(Dir);
    AllowKernelCopyForTests(kernel);
    Copy("short");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    EXPECT_EQ(TreeOf(Dir), WithBytes(before, {"DST/big.bin", "keep/old.txt"}, "short"));
  }
}

// Each sync on the way: the backup's before the file is emptied (the file is never touched),
// the file's before its backup goes, and the write-back's when the copy is cut short (the
// backup stays, with the old bytes). Each failure is reported.
TEST_F(CopyInPlace, EverySyncThatFailsIsReportedAndTheOldBytesAreNeverLost) {
  const std::string bytes = PatternBytes(120000);
  struct Case {
    const char* What;
    int Passing;   // syncs that pass before the one that fails
    bool CutShort;  // the disk fills in the middle of the copy
    std::vector<std::string> Reports;
    bool BackupStays;
  };
  const Case cases[] = {
      {"the backup's sync", 0, false, {WriteFault}, false},
      {"the file's sync before its backup goes", 1, false, {WriteFault}, false},
      {"the write-back's sync", 1, true, {WriteFault, WriteFault}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    SetUp();
    const HostTree before = TreeOf(Dir);
    Recorder.AtKeys.clear();
    FailNextSyncForTests(EIO, c.Passing);
    if (c.CutShort) LimitStoredBytesForTests(int64_t(Old.size()) + 70000);
    Copy(bytes);
    LimitStoredBytesForTests(-1);
    EXPECT_EQ(Reports(), c.Reports);
    HostTree after = TreeOf(Dir);
    std::string backup;
    for (const auto& [name, line] : after)
      if (!before.count(name)) backup = name;
    if (c.BackupStays) {
      ASSERT_FALSE(backup.empty());
      EXPECT_EQ(after[backup].Bytes, Old);
      after.erase(backup);
    }
    EXPECT_EQ(after, before);
  }
}

// Another program saves over the name between the copy's look at the file and its open: the
// copy is refused (5), and the newcomer and the old file's other link stay as they are.
TEST_F(CopyInPlace, AFileSavedOverTheNameMeanwhileIsRefusedAndLeftAlone) {
  BeforeOpeningInPlaceForTests([&] {
    WriteHostFile(Dir + "/DST/.saving", "the newcomer's bytes");
    fs::rename(Dir + "/DST/.saving", Dir + "/DST/big.bin");
  });
  Copy(PatternBytes(1000));
  BeforeOpeningInPlaceForTests({});
  EXPECT_EQ(Reports(), std::vector<std::string>{AccessDenied});
  const HostTree after = TreeOf(Dir);
  EXPECT_EQ(after.size(), 5u);  // T itself, its two folders and the two files, nothing beside them
  EXPECT_EQ(ReadHostFile(Dir + "/DST/big.bin"), "the newcomer's bytes");
  EXPECT_EQ(ReadHostFile(Dir + "/keep/old.txt"), Old);
}

// With no room in the take-back table, a made file that no ending could take back is not
// made: a file to be written in place is refused before it is touched, and so is a new target
// that needs a hidden name.
TEST_F(CopyInPlace, AFullTakeBackTableRefusesTheCopyBeforeAnythingIsTouched) {
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace);
    Recorder.AtKeys.clear();
    if (!inPlace) {
      fs::remove(Dir + "/DST/big.bin");
      AllowUnnamedFilesForTests(false);
    }
    const HostTree before = TreeOf(Dir);
    LimitTakeBackRoomForTests(0);
    Copy(PatternBytes(1000));
    LimitTakeBackRoomForTests(-1);
    EXPECT_EQ(Reports(), std::vector<std::string>{TooManyFiles});
    EXPECT_EQ(TreeOf(Dir), before);
  }
}

// A close that reports EINTR has closed the file all the same: a new target takes its name,
// whole, made without a name or under a hidden one.
TEST_F(CopyInPlace, ACloseInterruptedBySignalStillGivesANewTargetItsName) {
  const std::string bytes = PatternBytes(70000);
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed);
    fs::remove_all(Dir + "/DST");
    fs::create_directory(Dir + "/DST");
    Recorder.AtKeys.clear();
    AllowUnnamedFilesForTests(unnamed);
    FailNextCloseForTests(EINTR);
    Copy(bytes);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    EXPECT_EQ(ContentsOf(Dir + "/DST"), (std::map<std::string, std::string>{{"BIG.BIN", bytes}}));
  }
}

// A copy cut short, by a full disk or by SIGTERM, gives the old file back exactly: its bytes,
// its owner, its mode with the set-id bits (which the kernel clears as a user writes) and its
// file capability (which it removes at any write), as a user and as root.
TEST_F(CopyInPlace, ACopyCutShortGivesBackTheSetIdBitsAndTheCapability) {
  if (geteuid() != 0) GTEST_SKIP() << "the fixture needs root for owners and capabilities";
  WriteHostFile(Drives.Host("src.bin"), PatternBytes(300000));
  chmod(Drives.Root.c_str(), 0755);
  constexpr uid_t Nobody = 65534;
  const std::string userState = Drives.Home + "/user-state";  // the user's own journal
  fs::create_directory(userState);
  ASSERT_EQ(chown(userState.c_str(), Nobody, Nobody), 0);
  struct Case { const char* What; bool AsUser; mode_t Mode; const char* Capability; };
  const Case cases[] = {
      {"the user's own set-id program", true, 06755, nullptr},
      {"root's program with a capability", false, 0755, "cap_net_raw+ep"},
  };
  for (const Case& c : cases)
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(std::string(c.What) + (bySignal ? ", SIGTERM" : ", a full disk"));
    fs::remove_all(Dir);
    SetUp();
    const uid_t owner = c.AsUser ? Nobody : 0;
    for (const char* path : {"/DST", "/keep/old.txt"}) ASSERT_EQ(chown((Dir + path).c_str(), owner, owner), 0);
    chmod((Dir + "/DST/big.bin").c_str(), c.Mode);
    if (c.Capability) {
      ASSERT_EQ(system(("setcap " + std::string(c.Capability) + " " + Dir + "/DST/big.bin").c_str()), 0);
    }
    const HostTree before = TreeOf(Dir);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.AsUser && (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)) _exit(2);
      if (c.AsUser) setenv("XDG_STATE_HOME", userState.c_str(), 1);
      const int null = open("/dev/null", O_RDWR);  // no terminal of the caller's is touched
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      if (bySignal) InstallTerminalSignals("", termios{});
      else LimitStoredBytesForTests(int64_t(Old.size()) + 70000);
      int blocks = 0;
      Recorder.AtBlock = [&] {
        if (bySignal && ++blocks == 2) raise(SIGTERM);
      };
      Recorder.Press('x');
      CopyFileWithProgress("C:\\SRC.BIN", "C:\\T\\DST\\BIG.BIN");
      _exit(!bySignal && Reports() == std::vector<std::string>{WriteFault} && PendingIoError == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (bySignal) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(TreeOf(Dir), before);
    // Taken back: the journal's entry has gone with the backup.
    EXPECT_EQ(HostNamesIn((c.AsUser ? userState : Drives.Home + "/state") + "/quenvardolimbex"),
              std::vector<std::string>{});
  }
}

namespace {
// What SayCopiesCutShort writes on stderr.
std::string SaidOnStderr() {
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  FILE* said = tmpfile();
  dup2(fileno(said), STDERR_FILENO);
  SayCopiesCutShort();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  rewind(said);
  std::string text;
  for (int c; (c = fgetc(said)) != EOF;) text += char(c);
  fclose(said);
  return text;
}
}  // namespace

// SIGKILL, which no code sees, in the middle of a copy written in place leaves the file cut
// short and an entry in the journal; a copy still running holds its entry, which nothing
// says. The next start says the entry once, a line that names the file and the backup as
// shell words showing no control byte, and whose command gives the file back; once the
// backup has gone, so does the entry.
TEST_F(CopyInPlace, AnEntryLeftBySigkillIsSaidOnceWithTheCommandThatPutsTheFileBack) {
  const std::string odd = "o'dd\x1b]2;x\a\n";  // a quote, a title-setting sequence, a line end
  fs::rename(Dir + "/DST", Dir + "/" + odd);
  const std::vector<ListedEntry> listed = ListDos("C:\\T\\O*.*");
  ASSERT_EQ(listed.size(), 1u);
  const std::string state = Drives.Home + "/state/quenvardolimbex";
  const HostTree before = TreeOf(Dir);
  WriteHostFile(Drives.Host("src.bin"), PatternBytes(300000));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int blocks = 0;
    bool quiet = true;
    Recorder.AtBlock = [&] {
      if (++blocks == 1) quiet = SaidOnStderr().empty() && HostNamesIn(state).size() == 1;
      if (blocks == 2) raise(quiet ? SIGKILL : SIGTERM);
    };
    CopyFileWithProgress("C:\\SRC.BIN", "C:\\T\\" + listed[0].Name + "\\BIG.BIN");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_NE(TreeOf(Dir), before);
  std::string backup;
  for (const std::string& name : HostNamesIn(Dir + "/" + odd))
    if (name.rfind(".big.bin.", 0) == 0) backup = name;
  ASSERT_FALSE(backup.empty());
  const std::string quoted = "$'" + Dir + "/o\\'dd\\x1b]2;x\\x07\\x0a/";
  const std::string line = SaidOnStderr();
  const size_t begun = line.find(" begun "), cut = line.find(" was cut short");
  ASSERT_NE(begun, std::string::npos);
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(line.substr(0, begun) + line.substr(cut),
            "quenvardolimbex: the copy onto " + quoted + "big.bin' was cut short; its old bytes are in " + quoted +
                backup + "'; to put them back: cp -- " + quoted + backup + "' " + quoted + "big.bin' && rm -- " +
                quoted + backup + "'\n");
  EXPECT_EQ(SaidOnStderr(), "");
  const std::string command = line.substr(line.find("to put them back: ") + 18);
  ASSERT_EQ(system(("bash -c \"$(cat <<'COMMAND'\n" + command + "COMMAND\n)\"").c_str()), 0);
  EXPECT_EQ(TreeOf(Dir), before);
  EXPECT_EQ(SaidOnStderr(), "");
  EXPECT_EQ(HostNamesIn(state), std::vector<std::string>{});
}

// A whole copy onto a program that grants a privilege keeps what cp keeps: new bytes never
// inherit a file capability, nor, from a user, the set-id bits. The kernel drops them as the
// bytes are written, into a new file that took them from the old one as into the old file.
TEST_F(CopyInPlace, AWholeCopyOntoAPrivilegedProgramKeepsWhatCpKeeps) {
  if (geteuid() != 0) GTEST_SKIP() << "the fixture needs root for owners and capabilities";
  const std::string bytes = PatternBytes(70000);
  WriteHostFile(Drives.Host("src.bin"), bytes);
  chmod(Drives.Root.c_str(), 0755);
  constexpr uid_t Nobody = 65534;
  const std::string userState = Drives.Home + "/user-state";
  fs::create_directory(userState);
  ASSERT_EQ(chown(userState.c_str(), Nobody, Nobody), 0);
  struct Case { const char* What; bool AsUser; mode_t Mode; const char* Capability; mode_t ModeAfter; };
  const Case cases[] = {
      {"the user's own set-id program", true, 06755, nullptr, 0755},
      {"root's set-id program, copied by root", false, 04755, nullptr, 04755},
      {"root's program with a capability", false, 0755, "cap_net_raw+ep", 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir + "/DST");
    const std::string target = Dir + "/DST/big.bin";
    WriteHostFile(target, Old);
    const uid_t owner = c.AsUser ? Nobody : 0;
    for (const std::string& path : {Dir + "/DST", target}) ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    chmod(target.c_str(), c.Mode);
    if (c.Capability) {
      ASSERT_EQ(system(("setcap " + std::string(c.Capability) + " " + target).c_str()), 0);
    }
    const HostTree before = TreeOf(Dir);
    const int result = InChild([&] {
      if (c.AsUser && (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)) return 2;
      if (c.AsUser) setenv("XDG_STATE_HOME", userState.c_str(), 1);
      CopyFileWithProgress("C:\\SRC.BIN", "C:\\T\\DST\\BIG.BIN");
      return Recorder.AtKeys.empty() && PendingIoError == 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    HostTree want = WithBytes(before, {"DST/big.bin"}, bytes);
    want["DST/big.bin"].Mode = S_IFREG | c.ModeAfter;
    want["DST/big.bin"].Attributes.erase("security.capability");
    EXPECT_EQ(TreeOf(Dir), want);
  }
}
