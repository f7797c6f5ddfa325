// Copies written in place (a file of two links): the file holds exactly the new bytes when
// whole and its old ones when not; each sync on the way is looked at; a file that is not the
// one looked at, or whose old bytes cannot be kept or noted, is never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/dos/dos.h"
#include "support/dos_child.h"

namespace fs = std::filesystem;

namespace {
using Facts = std::map<std::string, std::string>;
const std::string Old = "old bytes of a file that has two links, longer than the new ones";
const std::string WriteFault = "║Error 101 ошибка записи на диск" + std::string(12, ' ') + "║";
const std::string AccessDenied = "║Error 5 к файлу доступ запрещен" + std::string(12, ' ') + "║";
const std::string TooManyFiles = "║Error 4 слишком много открытых файлов" + std::string(6, ' ') + "║";

// Every entry under dir by its path below it: bytes (or where a link leads), mode, owner,
// links and extended attributes.
Facts FactsOf(const std::string& dir) {
  Facts facts;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    struct stat info{};
    lstat(path.c_str(), &info);
    std::string line = S_ISLNK(info.st_mode) ? "-> " + fs::read_symlink(path).string()
                       : S_ISDIR(info.st_mode) ? std::string("dir")
                                               : ReadHostFile(path);
    line += " | mode " + std::to_string(info.st_mode & 07777) + " owner " + std::to_string(info.st_uid) + ":" +
            std::to_string(info.st_gid) + " links " + std::to_string(info.st_nlink);
    char names[4096];
    const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += ssize_t(strlen(names + at)) + 1) {
      char value[4096];
      const ssize_t got = lgetxattr(path.c_str(), names + at, value, sizeof value);
      line += std::string(" ") + (names + at) + "=" + std::string(value, size_t(std::max<ssize_t>(got, 0)));
    }
    facts[entry.path().lexically_relative(dir).string()] = line;
  }
  return facts;
}

// The facts with the bytes of the files named changed from Old to bytes.
Facts WithBytes(Facts facts, std::initializer_list<const char*> names, const std::string& bytes) {
  for (const char* name : names) facts[name].replace(0, Old.size(), bytes);
  return facts;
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
    const Facts before = FactsOf(Dir);
    AllowKernelCopyForTests(kernel);
    Copy("short");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    EXPECT_EQ(FactsOf(Dir), WithBytes(before, {"DST/big.bin", "keep/old.txt"}, "short"));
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
    const Facts before = FactsOf(Dir);
    Recorder.AtKeys.clear();
    FailNextSyncForTests(EIO, c.Passing);
    if (c.CutShort) LimitStoredBytesForTests(int64_t(Old.size()) + 70000);
    Copy(bytes);
    LimitStoredBytesForTests(-1);
    EXPECT_EQ(Reports(), c.Reports);
    Facts after = FactsOf(Dir);
    std::string backup;
    for (const auto& [name, line] : after)
      if (!before.count(name)) backup = name;
    if (c.BackupStays) {
      ASSERT_FALSE(backup.empty());
      EXPECT_EQ(after[backup].substr(0, Old.size() + 1), Old + " ");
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
  const Facts after = FactsOf(Dir);
  EXPECT_EQ(after.size(), 4u);  // the two folders and the two files, nothing beside them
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
    const Facts before = FactsOf(Dir);
    LimitTakeBackRoomForTests(0);
    Copy(PatternBytes(1000));
    LimitTakeBackRoomForTests(-1);
    EXPECT_EQ(Reports(), std::vector<std::string>{TooManyFiles});
    EXPECT_EQ(FactsOf(Dir), before);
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
    EXPECT_EQ(HostDirContents(Dir + "/DST"), (std::map<std::string, std::string>{{"BIG.BIN", bytes}}));
  }
}
