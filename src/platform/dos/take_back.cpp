// The take-back: the table of files the program made and has not finished, and how each is
// undone when a copy fails, a variable gives it up, or the process ends however it ends.
//
// The one rule: whatever ends the program, no name it was asked to write holds anything but
// what that name held before or the whole new file. For each kind of copy target:
// - a new file without a name (UnnamedNew) has no name until it is whole: any ending, even
//   SIGKILL or a crash, leaves nothing, as the kernel drops it with its last descriptor;
// - a new file or a replacement under a hidden name beside its own (HiddenNew,
//   RenamedReplacement, and a state file written whole or not at all) leaves the old file as
//   it was; an ending that runs code (an exit, an exception, a signal that ends the process)
//   removes the hidden file, found by its directory and its identity, never by a name alone;
//   only SIGKILL or a crash leaves it, under its hidden name;
// - a file written in place (InPlace) gets its old bytes back from its backup, then what the
//   kernel took from it as new bytes came (set-id bits, a file capability) with its owner and
//   mode, and the backup goes; where the old bytes cannot be written back whole, the backup
//   stays. SIGKILL or a crash leaves the file cut short and its backup, and the entry of the
//   journal that tells of both, which the next start says (copy_journal.cpp). Once another
//   program has changed the file meanwhile (ChangedByAnother), nothing is written back over
//   that program's work: the file, its backup and the journal's entry stay, and the copy's
//   report names the backup.
// The table is plain bytes, so that a signal handler can take back too: a slot is filled
// before it is marked used, and marked unused before it is given up.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_test_seams.h"

using namespace dos_detail;

namespace {

constexpr size_t CapabilityCapacity = 64;  // the largest form the kernel keeps is 24 bytes
const char* const CapabilityName = "security.capability";
constexpr mode_t ModeBits = 07777;

// The copy has one file unfinished at a time (its new target's or replacement's temporary
// file, or the backup of a file it writes in place), a state file written whole or not at all
// another; a path longer than PATH_MAX could not be opened to take it back anyway.
struct UnfinishedSlot {
  char HostDir[PATH_MAX];
  char HostName[NAME_MAX + 1];
  uint64_t DirDevice, DirInode, Device, Inode;
  int DirFd;  // the directory as it was opened when the file was made there, or -1
  // A file written in place: its descriptor, and that of the made file that keeps its old
  // bytes, which go back into it before the made file goes; -1 otherwise.
  int RestoreTarget, RestoreFrom;
  // Its entry in the journal (copy_journal.cpp), which goes after the made file: its
  // directory and own descriptors (-1 for none) and its name.
  int JournalDir, JournalFd;
  char JournalName[NAME_MAX + 1];
  // What a write takes from the file and the write-back puts back after its last byte: the
  // owner, the mode with its set-id bits, and the file capability (CapabilitySize -1: none).
  uid_t Owner;
  gid_t Group;
  mode_t Mode;
  char Capability[CapabilityCapacity];
  ssize_t CapabilitySize;
  volatile sig_atomic_t Used;
};
constexpr int UnfinishedSlots = 4;
UnfinishedSlot Unfinished[UnfinishedSlots];
constexpr size_t RestoreBlock = 65536;
char RestoreBuffer[RestoreBlock];  // the signal handler's too: nothing is allocated there

// Puts back what the writes took from the file, where it is not as it was: the owner first (a
// change of it clears the rest), the capability, then the mode. Nothing is changed that needs
// no change, as the user may not change a file of another's. Async-signal-safe.
bool PutBackFacts(const UnfinishedSlot& slot) {
  const int fd = slot.RestoreTarget;
  struct stat now{};
  if (fstat(fd, &now) != 0) return false;
  if ((now.st_uid != slot.Owner || now.st_gid != slot.Group) && fchown(fd, slot.Owner, slot.Group) != 0) return false;
  if (slot.CapabilitySize >= 0) {
    char there[CapabilityCapacity];
    const ssize_t size = fgetxattr(fd, CapabilityName, there, sizeof there);
    if ((size != slot.CapabilitySize || memcmp(there, slot.Capability, size_t(size)) != 0) &&
        fsetxattr(fd, CapabilityName, slot.Capability, size_t(slot.CapabilitySize), 0) != 0)
      return false;
  }
  return (fstat(fd, &now) == 0 && (now.st_mode & ModeBits) == slot.Mode) || fchmod(fd, slot.Mode) == 0;
}

// Writes the bytes of from over the whole of target: true when every one is there.
// Async-signal-safe.
bool WriteBack(int target, int from) {
  if (ftruncate(target, 0) != 0) return false;
  for (off_t at = 0;;) {
    const ssize_t n = pread(from, RestoreBuffer, RestoreBlock, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = pwrite(target, RestoreBuffer + put, size_t(n - put), at + put);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      put += w;
    }
    at += n;
  }
  return true;
}

// Removes the made file through the directory it was made in, while that directory and the
// entry of its name are still the ones that were made: 0, or the DOS code of a removal that
// failed. Where the made file is no longer found as made there is nothing to take back:
// whatever stands under its name now stays, and that is no failure. The directory is the one
// kept open from the creation where there is one (renamed or reached by another path since,
// it is still the one), otherwise the one its path leads to, if that is still it.
// Async-signal-safe: system calls and the errno table only.
uint16_t RemoveMade(const char* hostDir, const char* hostName, uint64_t dirDevice, uint64_t dirInode,
                    uint64_t device, uint64_t inode, int keptDir) {
  const int dir = keptDir >= 0 ? keptDir : open(hostDir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : DosCodeOf(errno, IoKind::Read);
  struct stat info{};
  uint16_t code = 0;
  if (fstat(dir, &info) != 0 || info.st_dev != dirDevice || info.st_ino != dirInode) {
    // the directory was moved or replaced: the made file is not in this one
  } else if (fstatat(dir, hostName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) code = DosCodeOf(errno, IoKind::Read);
  } else if (info.st_dev != device || info.st_ino != inode) {
    // the name stands for another file now: that one stays
  } else if (unlinkat(dir, hostName, 0) != 0) {
    code = DosCodeOf(errno, IoKind::Write);
  }
  if (keptDir < 0) close(dir);
  return code;
}

// Gives up the slot and the descriptors it kept. Async-signal-safe.
void Release(UnfinishedSlot& slot) {
  slot.Used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (int* fd : {&slot.DirFd, &slot.RestoreTarget, &slot.RestoreFrom, &slot.JournalDir, &slot.JournalFd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// Takes the slot's file back; a file written in place gets its old bytes first, and where they
// cannot be written back whole the made file that holds them stays. Async-signal-safe.
uint16_t TakeBackSlot(UnfinishedSlot& slot, bool writeBack) {
  uint16_t code = 0;
  // The old bytes, then the facts the writes took, then all of it on the disk.
  if (writeBack && slot.RestoreTarget >= 0 &&
      (!WriteBack(slot.RestoreTarget, slot.RestoreFrom) || !PutBackFacts(slot) ||
       (errno = SyncData(slot.RestoreTarget, true)) != 0))
    code = DosCodeOf(errno, IoKind::Write);
  else
    code = RemoveMade(slot.HostDir, slot.HostName, slot.DirDevice, slot.DirInode, slot.Device, slot.Inode,
                      slot.DirFd);
  // The old bytes are back, or the copy is whole: nothing is left to tell of.
  if (code == 0 && slot.JournalDir >= 0) unlinkat(slot.JournalDir, slot.JournalName, 0);
  Release(slot);
  return code;
}

bool Holds(const UnfinishedSlot& slot, const MadeFile& made) {
  return slot.Used && slot.Device == made.Device && slot.Inode == made.Inode && made.HostDir == slot.HostDir &&
         made.HostName == slot.HostName;
}

}  // namespace

namespace dos_detail {

bool NoteUnfinished(const MadeFile& made, int dirFd) {
  int used = 0;
  for (const UnfinishedSlot& slot : Unfinished) used += slot.Used ? 1 : 0;
  const int room = std::min(UnfinishedSlots, Seams.TakeBackRoom);  // the tests may allow fewer
  if (used < room && made.HostDir.size() < PATH_MAX && made.HostName.size() <= NAME_MAX) {
    for (UnfinishedSlot& slot : Unfinished) {
      if (slot.Used) continue;
      made.HostDir.copy(slot.HostDir, made.HostDir.size());
      slot.HostDir[made.HostDir.size()] = 0;
      made.HostName.copy(slot.HostName, made.HostName.size());
      slot.HostName[made.HostName.size()] = 0;
      slot.DirDevice = made.DirDevice, slot.DirInode = made.DirInode;
      slot.Device = made.Device, slot.Inode = made.Inode;
      slot.DirFd = dirFd, slot.RestoreTarget = slot.RestoreFrom = slot.JournalDir = slot.JournalFd = -1;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slot.Used = 1;
      return true;
    }
  }
  return false;
}

bool NoteWriteBack(const MadeFile& made, int target, int from, const JournalEntry& entry) {
  struct stat info{};
  if (entry.Name.size() > NAME_MAX || fstat(target, &info) != 0) return false;
  for (UnfinishedSlot& slot : Unfinished) {
    if (!Holds(slot, made)) continue;
    slot.Owner = info.st_uid, slot.Group = info.st_gid, slot.Mode = info.st_mode & ModeBits;
    slot.CapabilitySize = fgetxattr(target, CapabilityName, slot.Capability, sizeof slot.Capability);
    if (slot.CapabilitySize < 0 && errno != ENODATA && errno != ENOTSUP) return false;
    entry.Name.copy(slot.JournalName, entry.Name.size());
    slot.JournalName[entry.Name.size()] = 0;
    slot.JournalFd = entry.Fd;
    slot.JournalDir = entry.Dir;
    slot.RestoreFrom = from;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.RestoreTarget = target;
    return true;
  }
  return false;
}

int UnfinishedDirOf(const MadeFile& made) {
  for (const UnfinishedSlot& slot : Unfinished)
    if (Holds(slot, made)) return slot.DirFd;
  return -1;
}

void ForgetUnfinished(const MadeFile& made) {
  if (made.HostName.empty()) return;
  for (UnfinishedSlot& slot : Unfinished)
    if (Holds(slot, made)) Release(slot);
}

uint16_t TakeBackMade(const MadeFile& made, bool writeBack) {
  for (UnfinishedSlot& slot : Unfinished)
    if (Holds(slot, made)) return TakeBackSlot(slot, writeBack);
  return RemoveMade(made.HostDir.c_str(), made.HostName.c_str(), made.DirDevice, made.DirInode, made.Device,
                    made.Inode, -1);
}

uint16_t TakeBackTarget(DosFile& file) {
  uint16_t code = 0;
  switch (file.Target) {
    case TargetState::None:  // finished, or never made: the table no longer holds it
      ForgetUnfinished(file.Made);
      break;
    case TargetState::UnnamedNew:  // it has no name: it goes with its descriptor
      LetGoTargetDir(file);
      break;
    case TargetState::HiddenNew:
    case TargetState::RenamedReplacement:
    case TargetState::InPlace:  // gets its old bytes back first
      code = TakeBackMade(file.Made);
      break;
    case TargetState::ChangedByAnother:  // another program's now: it and its backup stay
      break;
  }
  file.Made = {};
  file.Target = TargetState::None;
  file.FinalName.clear();
  file.Replaced = {};
  return code;
}

}  // namespace dos_detail


void TakeBackUnfinishedFilesAtEnd() {
  for (UnfinishedSlot& slot : Unfinished)
    if (slot.Used) TakeBackSlot(slot, true);
}

void TakeBackUnfinishedFilesAtSignal() {
  const int saved = errno;  // the handler's caller may be looking at it
  TakeBackUnfinishedFilesAtEnd();
  errno = saved;
}
