// The tests' switches: one reset lifts them all, so that no test inherits another's, and a
// limit on stored bytes holds for every way of storing them without turning any way off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "support/dos_sandbox.h"

// Every switch set at once, then one reset: a new target is made without a name, stores its
// bytes, syncs and closes; a file with a second link is written in place, with no hook run
// and room to note it unfinished; BlockCopy moves bytes in the kernel.
TEST(DosTestSeams, OneResetLiftsEverySwitch) {
  DosSandbox box;
  box.File("SRC.BIN", std::string(4096, 's'));
  box.File("OLD.BIN", "old");
  ASSERT_EQ(link(box.Host("OLD.BIN").c_str(), box.Host("LINK.BIN").c_str()), 0);
  int hooked = 0;
  LimitStoredBytesForTests(0);
  FailNextCloseForTests(EIO);
  FailNextSyncForTests(EIO, 1);
  AllowKernelCopyForTests(false);
  AllowUnnamedFilesForTests(false);
  BeforeOpeningInPlaceForTests([&] { ++hooked; });
  LimitTakeBackRoomForTests(0);
  FixTemporaryEndingsForTests({1, 2});
  ShiftTableClockForTests(int64_t(1) << 40);
  ResetSeamsForTests();

  DosFile made;
  StartTarget(made, "C:\\NEW.BIN", "new bytes");
  EXPECT_EQ(HostNamesIn(box.Root), (std::vector<std::string>{"LINK.BIN", "OLD.BIN", "SRC.BIN", "home"}));
  CloseFile(made);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(box.Read("NEW.BIN"), "new bytes");

  DosFile inPlace;
  StartTarget(inPlace, "C:\\OLD.BIN", "written in place");
  CloseFile(inPlace);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(box.Read("LINK.BIN"), "written in place");
  EXPECT_EQ(hooked, 0);

  DosFile source, target;
  AssignFile(source, "C:\\SRC.BIN");
  ResetBlocks(source);
  StartTarget(target, "C:\\COPY.BIN", "");
  const int64_t before = KernelCopiedBytesForTests();
  EXPECT_EQ(BlockCopy(source, target, 4096), 4096u);
  EXPECT_EQ(KernelCopiedBytesForTests() - before, 4096);
  CloseFile(source);
  CloseFile(target);
  EXPECT_EQ(TakeIoError(), 0);
}

// A file with a second link is written in place after its old bytes are kept in a backup,
// which the host copies in its kernel: the tests' full disk holds for that copy too, so a
// backup that cannot be whole refuses the target and leaves the file as it was.
TEST(DosTestSeams, AStoreLimitHoldsForABackupCopiedInTheKernel) {
  DosSandbox box;
  const std::string old(100000, 'o');
  box.File("LINKED.BIN", old);
  ASSERT_EQ(link(box.Host("LINKED.BIN").c_str(), box.Host("OTHER.BIN").c_str()), 0);
  for (const int64_t limit : {int64_t(-1), int64_t(old.size() / 2)}) {
    SCOPED_TRACE(limit);
    LimitStoredBytesForTests(limit);
    DosFile file;
    AssignFile(file, "C:\\LINKED.BIN");
    RewriteBlocks(file);
    LimitStoredBytesForTests(-1);
    EXPECT_EQ(TakeIoError(), limit < 0 ? 0 : DiskWriteError);
    if (limit < 0) EraseFile(file);  // takes back what it made: the old bytes go back
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_TRUE(box.Read("LINKED.BIN") == old);
    EXPECT_EQ(HostNamesIn(box.Root), (std::vector<std::string>{"LINKED.BIN", "OTHER.BIN", "home"}));
  }
}
