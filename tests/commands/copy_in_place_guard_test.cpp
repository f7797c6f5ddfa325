// A file written in place is the copy's alone: a second copy or write of the program is
// refused while it is written, and a change by another program ends the copy, keeping both
// that program's file and the backup of the old bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/dos/dos.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"

namespace fs = std::filesystem;

namespace {
const std::string AccessReport = "║Error 5 к файлу доступ запрещен" + std::string(12, ' ') + "║";
const std::string Precious = "precious user data, the only copy";

class CopyInPlaceGuard : public ::testing::Test {
 protected:
  RecordingBackend& Recorder = FreshRecordingConsole();
  TempDrives Drives;
  const std::string Dir = Drives.Host("T");
  const std::string Target = Dir + "/DST/big.bin";
  // A file of two links, so that a copy onto it writes it in place.
  void SetUp() override {
    fs::create_directories(Dir + "/DST");
    fs::create_directories(Dir + "/keep");
    WriteHostFile(Dir + "/keep/report.txt", Precious);
    fs::create_hard_link(Dir + "/keep/report.txt", Target);
  }
  std::string OnlyReport() const {
    return Recorder.AtKeys.size() == 1 ? Recorder.AtKeys[0].Text(5, 18, 62) : std::string();
  }
};
}  // namespace

// Two instances onto one file of two links: while the first writes it in place (stopped
// mid-copy), the second's copy and the program's own writes of the file (opened for writing,
// or made anew as a text file) are refused before the file is touched; the first then
// finishes, and once it has, the file may be copied onto again.
TEST_F(CopyInPlaceGuard, WhileOneCopyWritesAFileInPlaceNoOtherCopyOrWriteOfTheProgramTouchesIt) {
  const std::string first = PatternBytes(300000), second(120000, 's');
  WriteHostFile(Drives.Host("first.bin"), first);
  WriteHostFile(Drives.Host("second.bin"), second);
  int midCopy[2], goOn[2];
  ASSERT_EQ(pipe(midCopy), 0);
  ASSERT_EQ(pipe(goOn), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Recorder.AtBlock = [&] {
      char byte = 0;
      if (Recorder.Blocks.size() == 2 && (write(midCopy[1], "m", 1) != 1 || read(goOn[0], &byte, 1) != 1)) _exit(3);
    };
    CopyFileWithProgress("C:\\FIRST.BIN", "C:\\T\\DST\\BIG.BIN");
    _exit(Recorder.AtKeys.empty() && PendingIoError == 0 ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(midCopy[0], &byte, 1), 1);
  const HostTree during = TreeOf(Dir);
  ASSERT_EQ(during.size(), 6u);  // the directories, the two links and the first's backup

  Recorder.Press('x');
  CopyFileWithProgress("C:\\SECOND.BIN", "C:\\T\\DST\\BIG.BIN");
  EXPECT_EQ(OnlyReport(), AccessReport);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(TreeOf(Dir), during);
  for (const bool asText : {false, true}) {
    SCOPED_TRACE(asText);
    DosFile file;
    AssignFile(file, "C:\\T\\DST\\BIG.BIN");
    OpenMode = 2;
    if (asText) RewriteText(file);
    else ResetBlocks(file);
    EXPECT_EQ(TakeIoError(), 5);
    EXPECT_EQ(TreeOf(Dir), during);
  }

  ASSERT_EQ(write(goOn[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::map<std::string, std::string> whole = {
      {"DST/", ""}, {"DST/big.bin", first}, {"keep/", ""}, {"keep/report.txt", first}};
  EXPECT_EQ(ContentsOf(Dir), whole);
  Recorder.AtKeys.clear();
  CopyFileWithProgress("C:\\SECOND.BIN", "C:\\T\\DST\\BIG.BIN");
  EXPECT_TRUE(Recorder.AtKeys.empty());
  EXPECT_EQ(ReadHostFile(Dir + "/keep/report.txt"), second);
  for (const int fd : {midCopy[0], midCopy[1], goOn[0], goOn[1]}) close(fd);
}

// Another program writes the file between two blocks of a copy that writes it in place, or
// after the last one: the copy ends as a failure that names the backup, which keeps the old
// bytes; the file stays as that program left it, also after the ending's take-back.
TEST_F(CopyInPlaceGuard, AChangeByAnotherProgramMidCopyEndsItAndKeepsTheFileAndTheBackup) {
  constexpr size_t Blocks = 6;  // of 50000 bytes
  WriteHostFile(Drives.Host("big.bin"), PatternBytes(Blocks * 50000));
  const std::string theirs = "another program's bytes";
  struct Case { bool InKernel; size_t AtBlock; };
  for (const Case c : {Case{true, 2}, Case{false, 2}, Case{false, Blocks}}) {
    SCOPED_TRACE(std::to_string(c.InKernel) + " " + std::to_string(c.AtBlock));
    fs::remove_all(Dir);
    SetUp();
    Recorder.AtKeys.clear();
    Recorder.Blocks.clear();
    AllowKernelCopyForTests(c.InKernel);
    Recorder.AtBlock = [&] {
      if (Recorder.Blocks.size() != c.AtBlock) return;
      const int fd = open(Target.c_str(), O_WRONLY);
      ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), ssize_t(theirs.size()));
      close(fd);
    };
    Recorder.Press('x');
    CopyFileWithProgress("C:\\BIG.BIN", "C:\\T\\DST\\BIG.BIN");
    AllowKernelCopyForTests(true);
    Recorder.AtBlock = nullptr;
    ASSERT_GE(Recorder.Blocks.size(), c.AtBlock);  // the change was made
    const std::vector<std::string> names = HostNamesIn(Dir + "/DST");
    ASSERT_EQ(names.size(), 2u);
    const std::string backup = names[0];  // ".big.bin.<hex>.old" sorts first
    EXPECT_EQ(backup.rfind(".big.bin.", 0), 0u);
    EXPECT_EQ(ReadHostFile(Dir + "/DST/" + backup), Precious);
    const std::string left = ReadHostFile(Target);
    EXPECT_EQ(left.substr(0, theirs.size()), theirs);
    // The report: the failure, then, from the next row's first cell, where the old bytes are,
    // wrapped at the window's edge as the report's lines are.
    ASSERT_EQ(Recorder.AtKeys.size(), 1u);
    const std::string said = "Прежнее содержимое файла сохранено в " + Dir + "/DST/" + backup;
    std::string shown;
    for (int row = 6; row <= 19; ++row) shown += Recorder.AtKeys[0].Text(row, 18, 62);
    EXPECT_EQ(Recorder.AtKeys[0].Text(5, 18, 62), AccessReport);
    EXPECT_EQ(shown.substr(0, said.size()), said) << shown;
    TakeBackUnfinishedFilesAtEnd();
    EXPECT_EQ(ReadHostFile(Target), left);
    EXPECT_EQ(HostNamesIn(Dir + "/DST"), names);
  }
}

// A lock another holds on a file of one link, which a copy would rename over, refuses the
// copy just as well: a rename would part the file from the one that writes it.
TEST_F(CopyInPlaceGuard, AFileThatAnotherHoldsALockOnIsNotRenamedOver) {
  WriteHostFile(Drives.Host("new.bin"), "new bytes");
  WriteHostFile(Dir + "/one.bin", Precious);
  const int holder = open((Dir + "/one.bin").c_str(), O_RDWR);
  struct flock lock{};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
  const HostTree before = TreeOf(Dir);
  Recorder.Press('x');
  CopyFileWithProgress("C:\\NEW.BIN", "C:\\T\\ONE.BIN");
  EXPECT_EQ(OnlyReport(), AccessReport);
  EXPECT_EQ(TreeOf(Dir), before);
  close(holder);
}
