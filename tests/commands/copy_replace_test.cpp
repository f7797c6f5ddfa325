// A copy onto an existing file, and copies that meet the host's limits: the old file, its
// other links and a link's target survive a copy that cannot finish; permission bits; an
// ordinary user's refusals; the file size limit; ending signals; holes of sparse files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "panels/panels.h"
#include "platform/console/terminal_signals.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"
#include "support/pseudo_terminal.h"

namespace fs = std::filesystem;

namespace {
using Contents = std::map<std::string, std::string>;
const std::string FullDiskReport = "║Error 101 ошибка записи на диск" + std::string(12, ' ') + "║";
const std::string AccessReport = "║Error 5 к файлу доступ запрещен" + std::string(12, ' ') + "║";
const std::string Precious = "precious user data, the only copy";

mode_t ModeOf(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class CopyReplace : public ::testing::Test {
 protected:
  RecordingBackend& Recorder = FreshRecordingConsole();
  TempDrives Drives;
  // The one report the copy waited at, or "" when none or more.
  std::string OnlyReport() const {
    return Recorder.AtKeys.size() == 1 ? Recorder.AtKeys[0].Text(5, 18, 62) : std::string();
  }
};

// The target as each test sets it up in dir: a plain file, a hard link of keep/report.txt, a
// link to a file in another folder. Returns the DOS name to copy onto.
enum class Target { Plain, HardLink, SymbolicLink };
void MakeTarget(Target kind, const std::string& dir) {
  fs::create_directories(dir + "/DST");
  fs::create_directories(dir + "/keep");
  WriteHostFile(dir + "/keep/report.txt", Precious);
  chmod((dir + "/keep/report.txt").c_str(), 0640);
  if (kind == Target::Plain) fs::copy_file(dir + "/keep/report.txt", dir + "/DST/big.bin");
  if (kind == Target::HardLink) fs::create_hard_link(dir + "/keep/report.txt", dir + "/DST/big.bin");
  if (kind == Target::SymbolicLink) fs::create_symlink("../keep/report.txt", dir + "/DST/big.bin");
  chmod((dir + "/DST/big.bin").c_str(), 0640);
}
}  // namespace

// A full disk while replacing: the report, and the old file (its other link, the file a link
// leads to) byte for byte as it was, nothing else in any folder.
TEST_F(CopyReplace, AFullDiskLeavesTheReplacedFileItsLinksAndALinksTargetAsTheyWere) {
  const std::string small = Drives.Host("SMALL");
  fs::create_directory(small);
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(300000));
  for (const Target kind : {Target::Plain, Target::HardLink, Target::SymbolicLink}) {
    SCOPED_TRACE(int(kind));
    constexpr int Kept = 0, NoReport = 1, Changed = 2;
    const int result = InChildWithMount(small.c_str(), "size=128k", [&] {
      MakeTarget(kind, small);
      WriteHostFile(small + "/DST/BIG.BIN", "theirs");  // the source's DOS name in other letters
      const HostTree before = TreeOf(small);
      Recorder.Press('x');
      CopyFileWithProgress("C:\\BIG.BIN", "C:\\SMALL\\DST\\BIG.BIN");
      if (OnlyReport() != FullDiskReport || !Recorder.Keys.empty() || PendingIoError != 0) return NoReport;
      return TreeOf(small) == before && ModeOf(small + "/keep/report.txt") == 0640 ? Kept : Changed;
    });
    if (result == MountNotPermitted) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(result, Kept);
  }
}

// The same where no disk can be mounted: the test's full disk in the second block, or a close
// that fails; the old file and its other link stay, and nothing is left beside them.
TEST_F(CopyReplace, AShortWriteOrAFailedCloseLeavesTheReplacedFile) {
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(120000));
  const std::string dir = Drives.Host("T");
  MakeTarget(Target::HardLink, dir);
  const HostTree before = TreeOf(dir);
  for (const bool failedClose : {false, true}) {
    SCOPED_TRACE(failedClose);
    Recorder.AtKeys.clear();
    Recorder.Press('x');
    if (failedClose) FailNextCloseForTests(EIO);
    else LimitStoredBytesForTests(70000);
    CopyFileWithProgress("C:\\BIG.BIN", "C:\\T\\DST\\BIG.BIN");
    LimitStoredBytesForTests(-1);
    EXPECT_EQ(OnlyReport(), FullDiskReport);
    EXPECT_EQ(TreeOf(dir), before);
    EXPECT_EQ(PendingIoError, 0);
  }
}

// A whole copy takes the old file's place: under that name only (the file of the same DOS name
// in other letters beside it keeps its bytes), through a link that stays a link, with the old
// file's permission bits; a file of two hard links stays one file, new bytes under both names.
TEST_F(CopyReplace, AWholeCopyReplacesTheFileANameOrALinkStandsForAndKeepsItsPermissions) {
  const std::string bytes = PatternBytes(130000);
  WriteHostFile(Drives.Host("big.bin"), bytes);
  chmod(Drives.Host("big.bin").c_str(), 0755);
  struct Case { Target Kind; Contents Want; };
  const Case cases[] = {
      {Target::Plain, {{"DST/", ""}, {"DST/BIG.BIN", "theirs"}, {"DST/big.bin", bytes}, {"keep/", ""}, {"keep/report.txt", Precious}}},
      {Target::HardLink, {{"DST/", ""}, {"DST/BIG.BIN", "theirs"}, {"DST/big.bin", bytes}, {"keep/", ""}, {"keep/report.txt", bytes}}},
      {Target::SymbolicLink,
       {{"DST/", ""}, {"DST/BIG.BIN", "theirs"}, {"DST/big.bin", "-> ../keep/report.txt"}, {"keep/", ""}, {"keep/report.txt", bytes}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Kind));
    const std::string dir = Drives.Host("T");
    fs::remove_all(dir);
    MakeTarget(c.Kind, dir);
    WriteHostFile(dir + "/DST/BIG.BIN", "theirs");  // the source's DOS name in other letters
    CopyFileWithProgress("C:\\BIG.BIN", "C:\\T\\DST\\BIG.BIN");
    EXPECT_EQ(ContentsOf(dir), c.Want);
    EXPECT_EQ(ModeOf(dir + "/DST/big.bin"), 0640u);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_TRUE(Recorder.AtKeys.empty());
  }
}

// A new target takes the source's permission bits less the umask: an executable stays one.
TEST_F(CopyReplace, ANewTargetTakesTheSourcesPermissionBitsLessTheUmask) {
  struct Case { mode_t Source, Umask, Want; };
  const Case cases[] = {{0755, 022, 0755}, {0755, 077, 0700}, {0640, 022, 0640}, {0600, 0, 0600}};
  WriteHostFile(Drives.Host("run.sh"), "#!/bin/sh\necho hi\n");
  fs::create_directory(Drives.Host("OUT"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Source) + " " + std::to_string(c.Umask));
    fs::remove(Drives.Host("OUT/run.sh"));
    chmod(Drives.Host("run.sh").c_str(), c.Source);
    const mode_t was = umask(c.Umask);
    CopyFileWithProgress("C:\\RUN.SH", "C:\\OUT\\RUN.SH");
    umask(was);
    EXPECT_EQ(ModeOf(Drives.Host("OUT/run.sh")), c.Want);
    EXPECT_EQ(ReadHostFile(Drives.Host("OUT/run.sh")), "#!/bin/sh\necho hi\n");
  }
}

// A file of another file system at the target's name (bind-mounted there): no rename can put
// the copy in its place, so the copy says so and both files stay as they were.
TEST_F(CopyReplace, ATargetThatNoRenameCanReplaceIsReportedAndBothFilesStay) {
  const std::string small = Drives.Host("SMALL");
  fs::create_directory(small);
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(70000));
  const std::string across = "║Error 17 нельзя переименовывать файлы, нахо";
  constexpr int Kept = 0, NoBind = 1, NoReport = 2, Changed = 3;
  const int result = InChildWithMount(small.c_str(), "size=1m", [&] {
    MakeTarget(Target::Plain, small);
    WriteHostFile(Drives.Host("other.bin"), "another file system's");
    if (mount(Drives.Host("other.bin").c_str(), (small + "/DST/big.bin").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return NoBind;
    const HostTree before = TreeOf(small);
    Recorder.Press('x');
    CopyFileWithProgress("C:\\BIG.BIN", "C:\\SMALL\\DST\\BIG.BIN");
    if (OnlyReport() != across + "д" || PendingIoError != 0) return NoReport;
    return TreeOf(small) == before && ReadHostFile(Drives.Host("big.bin")) == PatternBytes(70000) ? Kept : Changed;
  });
  if (result == MountNotPermitted) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, Kept);
}

// As an ordinary user: a read-only file is not replaced (rename would need no right to it),
// and a file the user may not read, in a marked set, is reported while the others are copied.
TEST_F(CopyReplace, AsAnOrdinaryUserAReadOnlyTargetAndAnUnreadableSourceAreReported) {
  chmod(Drives.Root.c_str(), 0777);
  for (const char* dir : {"SRC", "DST"}) fs::create_directory(Drives.Host(dir));
  WriteHostFile(Drives.Host("SRC/a.txt"), "mine to read, not to copy over");
  WriteHostFile(Drives.Host("SRC/b.txt"), "secret");
  WriteHostFile(Drives.Host("SRC/c.txt"), "copied");
  WriteHostFile(Drives.Host("DST/a.txt"), Precious);
  // Run as root, the tree is given to nobody, who runs the copy; an ordinary user owns it already.
  if (geteuid() == 0) {
    for (const char* path : {"", "/SRC", "/DST", "/SRC/a.txt", "/SRC/b.txt", "/SRC/c.txt", "/DST/a.txt"})
      ASSERT_EQ(chown((Drives.Root + path).c_str(), 65534, 65534), 0);
  }
  chmod(Drives.Host("DST/a.txt").c_str(), 0444);
  chmod(Drives.Host("SRC/b.txt").c_str(), 0000);
  constexpr int Right = 0, WrongReports = 1, WrongFiles = 2;
  const int result = InChildAsNobody([&] {
    LeftPath = "C:\\SRC\\";
    RightPath = "C:\\DST\\";
    ActiveSide = 'L';
    ReadDirectory(LeftPath, "L");
    ReadDirectory(RightPath, "R");
    for (uint16_t i = 1; i <= LeftCount; ++i) LeftEntries[i].Marked = (LeftEntries[i].Attr & AttrDirectory) == 0;
    Recorder.Press(13);   // the prompt
    Recorder.Press('x');  // a.txt: the read-only target
    Recorder.Press('x');  // b.txt: the unreadable source
    CopyCommand();
    if (Recorder.AtKeys.size() != 3 || Recorder.AtKeys[1].Text(5, 18, 62) != AccessReport ||
        Recorder.AtKeys[2].Text(5, 18, 62) != AccessReport)
      return WrongReports;
    const Contents want = {{"a.txt", Precious}, {"c.txt", "copied"}};
    return ContentsOf(Drives.Host("DST")) == want ? Right : WrongFiles;
  });
  EXPECT_EQ(result, Right);
}

// Under a file size limit the write fails with EFBIG (the signal of the limit no longer ends
// the process): reported as a full disk, and the old file stays.
TEST_F(CopyReplace, AFileSizeLimitIsReportedAndTheOldFileStays) {
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(300000));
  MakeTarget(Target::Plain, Drives.Host("T"));
  const HostTree before = TreeOf(Drives.Host("T"));
  for (const bool inKernel : {true, false}) {
    SCOPED_TRACE(inKernel);
    constexpr int Reported = 0, NoReport = 1;
    const int result = InChild([&] {
      const PseudoTerminal own;
      own.TakeAsStandardStreams();
      InstallTerminalSignals("", own.Mode());
      const rlimit limit{100000, 100000};
      setrlimit(RLIMIT_FSIZE, &limit);
      AllowKernelCopyForTests(inKernel);
      Recorder.Press('x');
      CopyFileWithProgress("C:\\BIG.BIN", "C:\\T\\DST\\BIG.BIN");
      return OnlyReport() == FullDiskReport && PendingIoError == 0 ? Reported : NoReport;
    });
    EXPECT_EQ(result, Reported);
    EXPECT_EQ(TreeOf(Drives.Host("T")), before);
  }
}

// Any signal whose default action ends the process, in the middle of a replacing copy: the
// temporary file is taken back (a file written in place gets its old bytes back and its
// backup goes), the terminal gets its screen and mode back (through a real pseudo-terminal),
// and the process ends of that signal.
TEST_F(CopyReplace, AnEndingSignalMidCopyTakesBackAndGivesTheTerminalBack) {
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(300000));
  const std::string dir = Drives.Host("T");
  for (const Target kind : {Target::Plain, Target::HardLink})
  for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGIO, SIGRTMIN + 3}) {
    SCOPED_TRACE(std::to_string(int(kind)) + " " + std::to_string(signal));
    fs::remove_all(dir);
    MakeTarget(kind, dir);
    const HostTree before = TreeOf(dir);
    PseudoTerminal pty;
    ASSERT_GE(pty.Terminal, 0);
    const int master = pty.Master, terminal = pty.Terminal;
    const termios original = pty.Mode();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      pty.TakeAsStandardStreams();
      const rlimit noCore{0, 0};  // SIGXCPU's default dumps core
      setrlimit(RLIMIT_CORE, &noCore);
      InstallTerminalSignals("<screen back>", original);
      termios raw = original;
      cfmakeraw(&raw);
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      Recorder.AtBlock = [&] {
        if (HostNamesIn(dir + "/DST").size() == 2) raise(signal);  // the old file and the new one beside it
      };
      CopyFileWithProgress("C:\\BIG.BIN", "C:\\T\\DST\\BIG.BIN");
      _exit(0);  // the signal never came
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    // What the child sent is there by now: a child that sent nothing fails here, not hangs.
    pollfd waiting{master, POLLIN, 0};
    char sent[64] = {};
    const ssize_t got = poll(&waiting, 1, 2000) == 1 ? read(master, sent, sizeof sent) : 0;
    EXPECT_EQ(std::string(sent, size_t(std::max<ssize_t>(0, got))), "<screen back>");
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(after.c_oflag, original.c_oflag);
    EXPECT_EQ(TreeOf(dir), before);
  }
}

// Ctrl+C ends the program in the middle of a replacing copy, between blocks or while a full
// disk is reported: the old file stays, and so does the tree around it. Run in a child, as the
// real break ends the process.
TEST_F(CopyReplace, CtrlCDuringAReplacingCopyLeavesTheOldFile) {
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(300000));
  const std::string dir = Drives.Host("T");
  MakeTarget(Target::HardLink, dir);
  const HostTree before = TreeOf(dir);
  for (const bool atReport : {false, true}) {
    SCOPED_TRACE(atReport);
    constexpr int Ended = 0, NoEnd = 1, NeverMidCopy = 2;
    const int result = InChild([&] {
      bool midCopy = false;
      const auto pressBreak = [&] {
        midCopy = HostNamesIn(dir + "/DST").size() == 2;
        Recorder.Break = true;
      };
      if (atReport) Recorder.AtKey = pressBreak;
      else Recorder.AtBlock = pressBreak;
      Recorder.Press('x');
      if (atReport) LimitStoredBytesForTests(70000);
      try {
        CopyFileWithProgress("C:\\BIG.BIN", "C:\\T\\DST\\BIG.BIN");
      } catch (const ProcessEnd& end) {
        return end.Code == 255 && midCopy ? Ended : NeverMidCopy;
      }
      return NoEnd;
    });
    EXPECT_EQ(result, Ended);
    EXPECT_EQ(TreeOf(dir), before);
  }
}

// A sparse source keeps its holes: the copy takes no more room than the source, holds the
// same bytes, and the window counts the holes as bytes read and written.
TEST_F(CopyReplace, ASparseSourceKeepsItsHolesAndTheWindowCountsThemAsBytes) {
  constexpr int64_t Size = int64_t(1) << 30;  // 1 GiB of which a few MiB are data, ending in a hole
  const std::string source = Drives.Host("sparse.img");
  const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string data = PatternBytes(1 << 20);
  const int64_t at[] = {0, 300 << 20, 301 << 20, Size / 2 + 12345};  // runs of data, two adjacent
  for (const int64_t offset : at) ASSERT_EQ(pwrite(fd, data.data(), data.size(), offset), ssize_t(data.size()));
  ASSERT_EQ(ftruncate(fd, Size), 0);
  close(fd);
  struct stat sourceInfo{};
  ASSERT_EQ(stat(source.c_str(), &sourceInfo), 0);
  if (int64_t(sourceInfo.st_blocks) * 512 >= Size) GTEST_SKIP() << "this file system keeps no holes";
  fs::create_directory(Drives.Host("OUT"));
  for (const bool inKernel : {true, false}) {
    SCOPED_TRACE(inKernel);
    fs::remove(Drives.Host("OUT/sparse.img"));
    WriteHostFile(Drives.Host("OUT/sparse.img"), "an old copy");  // replaced, as a whole
    Recorder.Blocks.clear();
    AllowKernelCopyForTests(inKernel);
    CopyFileWithProgress("C:\\SPARSE.IMG", "C:\\OUT\\SPARSE.IMG");
    AllowKernelCopyForTests(true);
    EXPECT_EQ(PendingIoError, 0);
    const std::string copy = Drives.Host("OUT/sparse.img");
    struct stat info{};
    ASSERT_EQ(stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, Size);
    EXPECT_LE(info.st_blocks, sourceInfo.st_blocks);
    const int in = open(copy.c_str(), O_RDONLY);
    std::string got(data.size(), '\0');
    for (const int64_t offset : at) {
      ASSERT_EQ(pread(in, got.data(), got.size(), offset), ssize_t(got.size()));
      EXPECT_EQ(got == data, true) << offset;
    }
    char between[4096];
    ASSERT_EQ(pread(in, between, sizeof between, 200 << 20), ssize_t(sizeof between));
    EXPECT_EQ(std::string(between, sizeof between), std::string(sizeof between, '\0'));
    close(in);
    ASSERT_FALSE(Recorder.Blocks.empty());
    const std::string total = std::to_string(Size);
    EXPECT_EQ(Recorder.Blocks.back().Text(6, 18, 62),
              "║  Прочитано " + total + " байт" + std::string(size_t(43 - 17 - total.size()), ' ') + "║");
    EXPECT_EQ(Recorder.Blocks.back().Text(9, 18, 62),
              "║  Записано " + total + " байт" + std::string(size_t(43 - 16 - total.size()), ' ') + "║");
    EXPECT_LT(Recorder.Blocks.size(), 200u);  // a hole is one pass, not one per 50000 bytes
  }
}

namespace {
// The tree after a copy that replaced the files named with the bytes given: the tree before,
// with those bytes.
HostTree WithBytes(HostTree facts, const std::vector<std::string>& names, const std::string& bytes) {
  for (const std::string& name : names) facts[name].Bytes = bytes;
  return facts;
}

// An access ACL as the kernel keeps it in system.posix_acl_access: the owner rw, the user
// nobody rw, the owning group r, a mask of rw, others nothing.
void GiveNobodyAnAcl(const std::string& path) {
  struct Entry { uint16_t Tag, Perm; uint32_t Id; };
  constexpr uint32_t Version = 2, None = 0xFFFFFFFF;
  const Entry entries[] = {{0x01, 6, None}, {0x02, 6, 65534}, {0x04, 4, None}, {0x10, 6, None}, {0x20, 0, None}};
  std::string value(reinterpret_cast<const char*>(&Version), sizeof Version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  ASSERT_EQ(setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0), 0) << strerror(errno);
}
}  // namespace

// A replaced file stays as it was but for its bytes: its ACL (user:nobody:rw, whose mask is the
// group bits), an extended attribute of the user's, its mode, owner and links, whether it is
// renamed over (one link) or written in place (two), and nothing is left beside it.
TEST_F(CopyReplace, AReplacedFileKeepsItsAclAttributesModeOwnerAndLinks) {
  const std::string small = Drives.Host("SMALL");
  fs::create_directory(small);
  const std::string bytes = PatternBytes(90000);
  WriteHostFile(Drives.Host("big.bin"), bytes);
  for (const Target kind : {Target::Plain, Target::HardLink}) {
    SCOPED_TRACE(int(kind));
    constexpr int Kept = 0, Reported = 1, Changed = 2;
    const int result = InChildWithMount(small.c_str(), "size=1m", [&] {
      MakeTarget(kind, small);
      GiveNobodyAnAcl(small + "/DST/big.bin");
      if (setxattr((small + "/DST/big.bin").c_str(), "user.note", "keep me", 7, 0) != 0) return Changed;
      const HostTree before = TreeOf(small);
      CopyFileWithProgress("C:\\BIG.BIN", "C:\\SMALL\\DST\\BIG.BIN");
      if (!Recorder.AtKeys.empty() || PendingIoError != 0) return Reported;
      const std::vector<std::string> replaced =
          kind == Target::HardLink ? std::vector<std::string>{"DST/big.bin", "keep/report.txt"}
                                   : std::vector<std::string>{"DST/big.bin"};
      const HostTree after = TreeOf(small);
      const HostTree want = WithBytes(before, replaced, bytes);
      for (const auto& [name, entry] : after)
        if (want.count(name) == 0 || want.at(name) != entry) fprintf(stderr, "%s: %s\n", name.c_str(), testing::PrintToString(entry).c_str());
      return after == want ? Kept : Changed;
    });
    if (result == MountNotPermitted) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(result, Kept);
  }
}

// As an ordinary user, a file that is not the user's to give (root's, writable by all), or in
// a directory the user may not write (cp's case), is written in place: it stays root's, with
// its mode, whole or not. A copy that cannot finish writes the old bytes back, and its backup,
// beside the file or in the user's state directory, is gone either way.
TEST_F(CopyReplace, AsAnOrdinaryUserAFileNotToBeRenamedOverIsWrittenInPlaceAndRestoredWhenCutShort) {
  if (geteuid() != 0) GTEST_SKIP() << "the fixture needs files of root's";
  const std::string bytes = PatternBytes(120000);
  WriteHostFile(Drives.Host("big.bin"), bytes);
  chmod(Drives.Root.c_str(), 0755);
  ASSERT_EQ(chown(Drives.Home.c_str(), 65534, 65534), 0);
  const std::string state = Drives.Home + "/state";  // the user's, as the first copy makes it
  for (const std::string& dir : {state, state + "/quenvardolimbex"}) {
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  }
  struct Case { const char* What; mode_t DirMode; uid_t FileOwner; mode_t FileMode; };
  const Case cases[] = {
      {"root's file writable by all, in a directory all may write", 01777, 0, 0666},
      {"root's file writable by all, in a directory only root may write", 0755, 0, 0666},
      {"the user's own file, in a directory only root may write", 0755, 65534, 0644},
  };
  for (const Case& c : cases) {
    for (const bool cutShort : {false, true}) {
      SCOPED_TRACE(std::string(c.What) + (cutShort ? ", cut short" : ", whole"));
      const std::string dir = Drives.Host("DST");
      fs::remove_all(dir);
      fs::create_directory(dir);
      WriteHostFile(dir + "/big.bin", Precious);
      ASSERT_EQ(chown((dir + "/big.bin").c_str(), c.FileOwner, c.FileOwner), 0);
      chmod((dir + "/big.bin").c_str(), c.FileMode);
      chmod(dir.c_str(), c.DirMode);
      const HostTree before = TreeOf(Drives.Root);
      const int result = InChildAsNobody([&] {
        Recorder.Press('x');
        if (cutShort) LimitStoredBytesForTests(70000);
        CopyFileWithProgress("C:\\BIG.BIN", "C:\\DST\\BIG.BIN");
        const std::string report = OnlyReport();
        return report == (cutShort ? FullDiskReport : "") && PendingIoError == 0 ? 0 : 1;
      });
      EXPECT_EQ(result, 0);
      EXPECT_EQ(TreeOf(Drives.Root), cutShort ? before : WithBytes(before, {"DST/big.bin"}, bytes));
    }
  }
}

// Where the old bytes of a file to be written in place cannot be kept (no room for its
// backup, which the kernel's copy or the buffer fills part of), the copy is refused at once,
// before a block is copied and before the file is touched.
TEST_F(CopyReplace, AFileWhoseOldBytesCannotBeKeptIsNotTouched) {
  const std::string small = Drives.Host("SMALL");
  fs::create_directory(small);
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(1000));
  for (const bool kernel : {true, false}) {
    SCOPED_TRACE(kernel);
    constexpr int Kept = 0, NoReport = 1, Changed = 2;
    const int result = InChildWithMount(small.c_str(), "size=128k", [&] {
      AllowKernelCopyForTests(kernel);
      MakeTarget(Target::HardLink, small);
      WriteHostFile(small + "/keep/report.txt", PatternBytes(100000));  // both links: no room for another copy
      const HostTree before = TreeOf(small);
      Recorder.Press('x');
      CopyFileWithProgress("C:\\BIG.BIN", "C:\\SMALL\\DST\\BIG.BIN");
      if (OnlyReport() != FullDiskReport || !Recorder.Blocks.empty() || PendingIoError != 0) return NoReport;
      return TreeOf(small) == before ? Kept : Changed;
    });
    if (result == MountNotPermitted) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(result, Kept);
  }
}

// SIGKILL, which no handler sees, in the middle of a copy: no short file under a real name.
// A new target leaves nothing where it can be made without a name, a hidden ".NAME.<hex>"
// elsewhere; a replacement its hidden new file; a file written in place its hidden backup
// ".NAME.<hex>.old", with the old bytes.
TEST_F(CopyReplace, SigkillMidCopyLeavesAtMostAHiddenFileThatSaysWhatItIs) {
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(300000));
  enum class Way { NewUnnamed, NewNamed, Renamed, InPlace };
  for (const Way way : {Way::NewUnnamed, Way::NewNamed, Way::Renamed, Way::InPlace}) {
    SCOPED_TRACE(int(way));
    const std::string dir = Drives.Host("T");
    fs::remove_all(dir);
    if (way == Way::NewUnnamed || way == Way::NewNamed) fs::create_directories(dir + "/DST");
    else MakeTarget(way == Way::InPlace ? Target::HardLink : Target::Plain, dir);
    const HostTree before = TreeOf(dir);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AllowUnnamedFilesForTests(way == Way::NewUnnamed);
      int blocks = 0;
      Recorder.AtBlock = [&] {
        if (++blocks == 2) raise(SIGKILL);
      };
      CopyFileWithProgress("C:\\BIG.BIN", "C:\\T\\DST\\BIG.BIN");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    HostTree after = TreeOf(dir);
    std::string left;
    for (const auto& [name, bytes] : after)
      if (!before.count(name)) left = name;
    if (way == Way::NewUnnamed) {
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_EQ(after.size(), before.size() + 1);
    const std::string suffix = way == Way::InPlace ? ".old" : "";
    EXPECT_EQ(left.size(), std::string("DST/.big.bin.").size() + 16 + suffix.size()) << left;
    EXPECT_EQ(left.rfind("DST/.big.bin.", 0), 0u) << left;  // the source's host name
    if (way == Way::InPlace) {
      EXPECT_EQ(after[left].Bytes, Precious);
    }
    after.erase(left);
    if (way == Way::InPlace) {
      EXPECT_NE(after, before);  // the file itself is the copy's, cut short
    } else {
      EXPECT_EQ(after, before);
    }
  }
}
