// The map from host failures to DOS codes, each produced by a real failing call: missing
// files and paths, access, directories, open-file limits, read-only and full disks.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "platform/dos/dos_internal.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"

namespace {

// Gives the code of opening a file for reading, or 0. The code is taken before CloseFile so that
// it is the open's own, and a file that did not open is not closed, because closing it would leave
// a 103 pending for the next check.
uint16_t OpenForReading(const std::string& name) {
  DosFile file;
  AssignFile(file, name);
  // OpenMode is shared by the whole program, so it is set before each open; 0 asks for reading
  // only.
  OpenMode = 0;
  ResetBlocks(file);
  const uint16_t code = TakeIoError();
  if (file.Handle >= 0) CloseFile(file);
  return code;
}

// Gives the code of creating a text file, or 0. On success the empty file stays on the drive.
uint16_t Create(const std::string& name) {
  DosFile file;
  AssignFile(file, name);
  RewriteText(file);
  const uint16_t code = TakeIoError();
  if (file.Handle >= 0) CloseFile(file);
  return code;
}

uint16_t Make(const std::string& name) {
  MakeDir(name);
  return TakeIoError();
}

}  // namespace

TEST(DosErrors, HostFailuresGiveTheirDosCodes) {
  DosSandbox box;
  box.Dir("sub");
  box.File("file.txt", "x");
  struct Case {
    const char* Label;
    // Held as a function so that the call runs in the loop, under its own trace label, and not
    // while the table is being built.
    std::function<uint16_t()> Call;
    uint16_t Code;
  };
  // Only a missing last part gives 2; a directory missing on the way gives 3, as does a file
  // standing where a directory is needed.
  const Case cases[] = {
      {"ENOENT", [] { return OpenForReading("C:\\MISSING.TXT"); }, 2},
      {"ENOENT with a directory on the way missing", [] { return OpenForReading("C:\\NODIR\\F.TXT"); }, 3},
      {"ENOENT on making in a missing directory", [] { return Make("C:\\NODIR\\NEW"); }, 3},
      {"ENOTDIR", [] { return OpenForReading("C:\\FILE.TXT\\F.TXT"); }, 3},
      {"EISDIR on create", [] { return Create("C:\\SUB"); }, 5},
      {"a directory opened as a file", [] { return OpenForReading("C:\\SUB"); }, 5},
      {"EEXIST on making a directory", [] { return Make("C:\\SUB"); }, 5},
      {"EEXIST through another case", [] { return Make("c:\\sub"); }, 5},
      {"drive not mapped", [] { return OpenForReading("Q:\\F.TXT"); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(c.Call(), c.Code);
  }
}

TEST(DosErrors, AccessDeniedForAFileTheUserMayNotRead) {
  DosSandbox box;
  box.File("secret.txt", "x");
  // The other user must be able to pass through the root, so that the refusal comes from the mode
  // of the file itself.
  ASSERT_EQ(chmod(box.Root.c_str(), 0755), 0);
  ASSERT_EQ(chmod(box.Host("secret.txt").c_str(), 0000), 0);
  // A child under another user is needed because root may read a file whatever its mode bits say.
  EXPECT_EQ(InChildAsNobody([] { return OpenForReading("C:\\SECRET.TXT"); }), 5);
}

TEST(DosErrors, TooManyOpenFiles) {
  DosSandbox box;
  box.File("a.txt", "x");
  // The limit is lowered in a child, since it would otherwise stay in force for the tests that
  // follow.
  EXPECT_EQ(InChild([] {
              // The records live outside the loop and are not closed, so each open keeps its
              // descriptor. 64 opens cannot fit under a limit of 16, and the first failure ends
              // the loop; a result of 0 would mean that none failed.
              std::vector<DosFile> files(64);
              const rlimit low{16, 16};
              setrlimit(RLIMIT_NOFILE, &low);
              for (DosFile& file : files) {
                AssignFile(file, "C:\\A.TXT");
                OpenMode = 0;
                ResetBlocks(file);
                if (const uint16_t code = TakeIoError()) return int(code);
              }
              return 0;
            }),
            4);
}

TEST(DosErrors, ReadOnlyDiskIsWriteProtected) {
  DosSandbox box;
  const std::string ro = box.Host("ro");
  const int result = box.InChildWithSmallDrive("ro", [&] {
    // A remount changes the flags of the drive already mounted there, so no source or file system
    // type is given.
    if (mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return int(MountNotPermitted);
    const uint16_t create = Create("D:\\NEW.TXT"), make = Make("D:\\NEWDIR");
    return create == 150 && make == 150 ? 150 : create;
  });
  if (result == MountNotPermitted) GTEST_SKIP() << "mounting is not permitted here";
  EXPECT_EQ(result, 150);
}

// A block write on a full disk moves fewer bytes and is no failure; a text write that
// cannot store its bytes is a write fault.
int FullDiskOutcome() {
  // The block must be larger than the room on D:, or the write would not come up short.
  std::string block(200000, 'x');
  DosFile file;
  AssignFile(file, "D:\\BLOCKS.BIN");
  RewriteBlocks(file);
  const uint32_t moved = BlockWrite(file, block.data(), uint32_t(block.size()));
  const uint16_t blockCode = TakeIoError();
  CloseFile(file);
  // Drops whatever the close left, so that textCode can come only from the text file.
  TakeIoError();
  AssignFile(file, "D:\\TEXT.TXT");
  RewriteText(file);
  WriteString(file, block);
  CloseFile(file);
  // Taken after the close, so that a fault counts whether it shows in the write or only when the
  // file is closed.
  const uint16_t textCode = TakeIoError();
  // Returns 1 if the block write moved nothing or everything, 2 if a code is wrong, and 0 if all
  // is as expected.
  if (moved == 0 || moved >= block.size()) return 1;
  return blockCode == 0 && textCode == 101 ? 0 : 2;
}

TEST(DosErrors, FullDisk) {
  DosSandbox box;
  const int result = box.InChildWithSmallDrive("small", FullDiskOutcome);
  if (result == MountNotPermitted) GTEST_SKIP() << "mounting is not permitted here";
  EXPECT_EQ(result, 0);
}

TEST(DosErrors, FullDiskThroughTheWriteLimit) {
  DosSandbox box;
  setenv("QV_DRIVE_D", box.Root.c_str(), 1);
  box.Reinit();
  // Half of the 200000 bytes that FullDiskOutcome writes, so its block write must stop at 100000.
  // This needs no mount, so the test is not skipped where mounting is refused.
  LimitStoredBytesForTests(100000);
  EXPECT_EQ(FullDiskOutcome(), 0);
  EXPECT_EQ(box.Read("BLOCKS.BIN").size(), 100000u);
}

TEST(DosErrors, HostPathTooLongIsPathNotFound) {
  DosSandbox box;
  // A drive whose host directory is longer than the host allows in one path.
  std::string deep = box.Root;
  const std::string part(200, 'd');
  ASSERT_EQ(chdir(box.Root.c_str()), 0);
  // Each round adds 201 characters, so 22 rounds add 4422, beyond Linux's limit of 4096 for one
  // path. The directories are made step by step from inside one another because a call given the
  // whole path would fail.
  for (int i = 0; i < 22; ++i) {
    ASSERT_EQ(mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
    deep += "/" + part;
  }
  // Leaves the deep directory, so that the process does not stay in a folder of the sandbox.
  ASSERT_EQ(chdir("/"), 0);
  setenv("QV_DRIVE_D", deep.c_str(), 1);
  box.Reinit();
  EXPECT_EQ(OpenForReading("D:\\F.TXT"), 3);
  EXPECT_EQ(Create("D:\\F.TXT"), 3);
  EXPECT_EQ(FreeSpace(4), -1);
}

TEST(DosErrors, FileNotOpenAndUnmappedDrives) {
  DosSandbox box;
  DosFile file;
  AssignFile(file, "C:\\X.TXT");
  char byte = 0;
  CloseFile(file);
  // Taking the code after each call keeps the next check from seeing an older failure.
  EXPECT_EQ(TakeIoError(), 103);
  EXPECT_EQ(BlockWrite(file, &byte, 1), 0u);
  EXPECT_EQ(TakeIoError(), 103);
  EXPECT_EQ(BlockRead(file, &byte, 1), 0u);
  EXPECT_EQ(TakeIoError(), 103);
  WriteString(file, "x");
  EXPECT_EQ(TakeIoError(), 103);
  ChangeDir("Q:");
  // Changing to an unmapped drive gives 15, while opening a file on one gives 3. The current
  // directory stays as it was.
  EXPECT_EQ(TakeIoError(), 15);
  EXPECT_EQ(CurrentDirPath(), "C:\\");
  // Drives are numbered from A: as 1, so 17 is Q: and 4 is D:.
  EXPECT_EQ(FreeSpace(17), -1);
  EXPECT_GT(FreeSpace(0), 0);
  // Drive 0 is the current drive. C:'s free space moves while other tests write files, so
  // the current drive is shown by one whose figure cannot move: D:, whose folder is gone.
  setenv("QV_DRIVE_D", box.Host("gone").c_str(), 1);
  box.Reinit();
  EXPECT_EQ(FreeSpace(4), -1);
  EXPECT_GT(FreeSpace(0), 0);
  ChangeDir("D:");
  // Changing to D: succeeds even though its folder is gone, which lets drive 0 stand for a drive
  // whose figure is -1.
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(FreeSpace(0), -1);
}

// The map by kind of call, for the failures that no test here can make the host produce.
TEST(DosErrors, EachKindOfCallMapsErrnoToItsCode) {
  using dos_detail::IoKind;
  struct Case {
    int Error;
    uint16_t Read, Write, Create, MakeDir;
  };
  // The kind of call matters for some errors: ENOSPC is 100 for a read, 101 for a write or a
  // create, and 5 for making a directory.
  const Case cases[] = {
      {ENOENT, 2, 2, 2, 2},        {ENOTDIR, 3, 3, 3, 3},         {ENAMETOOLONG, 3, 3, 3, 3},
      {EACCES, 5, 5, 5, 5},        {EPERM, 5, 5, 5, 5},           {EISDIR, 5, 5, 5, 5},
      {EEXIST, 5, 5, 5, 5},        {EMFILE, 4, 4, 4, 4},          {ENFILE, 4, 4, 4, 4},
      {EROFS, 150, 150, 150, 150}, {ENOMEM, 8, 8, 8, 8},          {EIO, 100, 101, 101, 101},
      {ENOSPC, 100, 101, 101, 5},  {EDQUOT, 100, 101, 101, 5},    {EINVAL, 100, 101, 3, 3},
      {EILSEQ, 100, 101, 3, 3},    {EOPNOTSUPP, 100, 101, 3, 3},  {ENOTCONN, 100, 101, 101, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Error);
    EXPECT_EQ(dos_detail::DosCodeOf(c.Error, IoKind::Read), c.Read);
    EXPECT_EQ(dos_detail::DosCodeOf(c.Error, IoKind::Write), c.Write);
    EXPECT_EQ(dos_detail::DosCodeOf(c.Error, IoKind::Create), c.Create);
    EXPECT_EQ(dos_detail::DosCodeOf(c.Error, IoKind::MakeDir), c.MakeDir);
  }
  // With the last argument true, ENOENT gives 3 instead of 2.
  EXPECT_EQ(dos_detail::DosCodeOf(ENOENT, IoKind::Read, true), 3);
}

// Reading a process's memory where nothing is mapped fails with EIO: a read fault.
TEST(DosErrors, AReadThatTheDiskFailsIsADiskReadError) {
  DosSandbox box;
  setenv("QV_DRIVE_D", "/proc/self", 1);
  box.Reinit();
  DosFile file;
  AssignFile(file, "D:\\MEM");
  OpenMode = 0;
  ResetBlocks(file);
  // The open must succeed, so that the 100 below can come only from the read.
  ASSERT_EQ(TakeIoError(), 0);
  char byte = 0;
  EXPECT_EQ(BlockRead(file, &byte, 1), 0u);
  EXPECT_EQ(TakeIoError(), 100);
  CloseFile(file);
}
