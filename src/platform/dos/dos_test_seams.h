// The switches tests set to meet what a host seldom does (a full disk, a failing close or
// sync, another program at work meanwhile ...), held in one record, and the call that lifts all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

// For tests of a disk that fills up: from now on file writes store at most this many bytes
// more in all, then fail as on a full disk; -1 lifts the limit. Every way of storing bytes
// (a write, a copy in the host's kernel) counts against it alike, and none is turned off.
void LimitStoredBytesForTests(int64_t bytes);
// For tests of a file system that reports a failure at close (NFS, some full disks): the
// next CloseFile closes the file and fails as if close had returned this errno; 0 lifts it.
void FailNextCloseForTests(int error);
// For tests of the copy's two ways: false makes BlockCopy move nothing, and a backup be read
// and written, as on a host without an in-kernel copy.
void AllowKernelCopyForTests(bool allowed);
// For tests of a disk that fails to write back: the sync of a file's data that comes after
// passing others (a backup's before its file is emptied, a file's before it takes its name or
// its backup goes, a write-back's of old bytes) fails with this errno; 0 lifts it.
void FailNextSyncForTests(int error, int passing = 0);
// For tests of another program that saves over a file meanwhile: run after a copy has looked
// at a file it is to write in place, right before it opens it; an empty one lifts it.
void BeforeOpeningInPlaceForTests(std::function<void()> hook);
// For tests of a full take-back table: at most this many made files can be noted unfinished
// at once from now on; -1 lifts the limit.
void LimitTakeBackRoomForTests(int slots);
// For tests of file systems that cannot make a file without a name: false makes every new
// target a hidden file first, as there.
void AllowUnnamedFilesForTests(bool allowed);
// For tests of file systems whose rename cannot be told never to replace a file: every such
// rename fails with this errno (EINVAL, ENOSYS), as there; 0 lifts it.
void RefuseNoReplaceRenamesForTests(int error);
// For tests of names already taken: the random endings of the next temporary names are these,
// in turn, before random ones come again.
void FixTemporaryEndingsForTests(std::initializer_list<uint64_t> endings);
// For tests of how long the tables of directories trust the program's own changes: the
// clock they read runs this many nanoseconds ahead of the host's; 0 puts it back.
void ShiftTableClockForTests(int64_t nanoseconds);
// For tests of a set's files copied the usual way, one after another: false hands none to
// the workers.
void AllowCopyWorkersForTests(bool allowed);
// For tests of a pid used again: run when an ending signal is passed to a child and what it
// started, after the processes below it have been looked up and before they are held.
void AfterLookingUpDescendantsForTests(void (*hook)());

// Every switch above as a run without tests has it, and the endings' hook (AtEndingForTests)
// lifted too. The tests' fixtures call it when they begin and end: no test inherits another's.
void ResetSeamsForTests();

// What the tests count, never reset: the bytes BlockCopy has moved in the kernel since the
// process started, and how often the tables of directories have read a directory's names.
int64_t KernelCopiedBytesForTests();
int64_t DirectoryReadingsForTests();
// How often the tables of directories have looked at a directory (its stamps, or a reading),
// and how many files the workers have copied since the process started.
int64_t DirectoryLooksForTests();
int64_t FilesCopiedAheadForTests();

namespace dos_detail {
// The switches, each at its value in a run without tests; the DOS layer reads them here.
// The plain fields are read from signal handlers too.
struct TestSeams {
  int64_t StoreLimit = -1;  // bytes that writes may still store; -1 = no limit
  int NextCloseError = 0;   // errno the next close reports instead of its own; 0 = none
  int NextSyncError = 0;    // errno of the tests' failing sync; 0 = none
  int SyncsToPass = 0;      // syncs that pass before it
  bool KernelCopyAllowed = true;
  bool UnnamedFilesAllowed = true;
  bool CopyWorkersAllowed = true;
  int NoReplaceRefusal = 0;  // errno every rename that must not replace answers; 0 = none
  int TakeBackRoom = INT32_MAX;        // made files that may be noted unfinished at once
  std::vector<uint64_t> FixedEndings;  // of temporary names, the next one last
  int64_t ClockShift = 0;              // nanoseconds added to the tables' clock
  std::function<void()> BeforeOpeningInPlace;
  void (*AfterLookingUpDescendants)() = nullptr;
};
extern TestSeams Seams;

// Of size bytes about to be stored, those the tests' full disk still takes (all of them
// without a limit); StoredBytes counts what was stored against it.
size_t StoreRoom(size_t size);
// Whether the switches leave every copy to the host as it is (no full disk of the tests', no
// failing close or sync, the kernel's copy, unnamed files and the workers allowed): the
// workers' own copies know none of them.
bool WorkersAllowedByTests();
void StoredBytes(size_t count);
}  // namespace dos_detail
