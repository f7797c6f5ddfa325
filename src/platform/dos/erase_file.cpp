// Removing files: by the DOS name bound to a file variable, or, for a file the variable made,
// that very file where it was made; and the made files left unfinished when the process ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

namespace {

// The made files not yet finished, as plain bytes, so that a signal handler can take them
// back too: a slot is filled before it is marked used, and marked unused before it is given
// up. The copy has one file unfinished at a time (its new target, or the temporary file that
// is to replace the old one), a state file written whole or not at all another; a path longer
// than PATH_MAX could not be opened to take it back anyway.
struct UnfinishedSlot {
  char HostDir[PATH_MAX];
  char HostName[NAME_MAX + 1];
  uint64_t DirDevice, DirInode, Device, Inode;
  volatile sig_atomic_t Used;
};
constexpr int UnfinishedSlots = 4;
UnfinishedSlot Unfinished[UnfinishedSlots];

// Removes the made file through the directory it was made in, while that directory and the
// entry of its name are still the ones that were made: 0, or the DOS code of a removal that
// failed. Where the made file is no longer found as made there is nothing to take back:
// whatever stands under its name now stays, and that is no failure.
// Async-signal-safe: system calls and the errno table only.
uint16_t TakeBack(const char* hostDir, const char* hostName, uint64_t dirDevice, uint64_t dirInode,
                  uint64_t device, uint64_t inode) {
  const int dir = open(hostDir, O_PATH | O_DIRECTORY | O_CLOEXEC);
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
  close(dir);
  return code;
}

uint16_t TakeBack(const MadeFile& made) {
  return TakeBack(made.HostDir.c_str(), made.HostName.c_str(), made.DirDevice, made.DirInode, made.Device,
                  made.Inode);
}

void TakeBackAll() {
  for (UnfinishedSlot& slot : Unfinished) {
    if (!slot.Used) continue;
    TakeBack(slot.HostDir, slot.HostName, slot.DirDevice, slot.DirInode, slot.Device, slot.Inode);
    slot.Used = 0;
  }
}

}  // namespace

namespace dos_detail {

void NoteUnfinished(const MadeFile& made) {
  if (made.HostDir.size() >= PATH_MAX || made.HostName.size() > NAME_MAX) return;
  for (UnfinishedSlot& slot : Unfinished) {
    if (slot.Used) continue;
    made.HostDir.copy(slot.HostDir, made.HostDir.size());
    slot.HostDir[made.HostDir.size()] = 0;
    made.HostName.copy(slot.HostName, made.HostName.size());
    slot.HostName[made.HostName.size()] = 0;
    slot.DirDevice = made.DirDevice, slot.DirInode = made.DirInode;
    slot.Device = made.Device, slot.Inode = made.Inode;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.Used = 1;
    return;
  }
}

void ForgetUnfinished(const MadeFile& made) {
  if (made.HostName.empty()) return;
  for (UnfinishedSlot& slot : Unfinished)
    if (slot.Used && slot.Device == made.Device && slot.Inode == made.Inode && made.HostDir == slot.HostDir &&
        made.HostName == slot.HostName)
      slot.Used = 0;
}

void TakeBackUnfinishedFiles() { TakeBackAll(); }

uint16_t TakeBackMade(const MadeFile& made) {
  const uint16_t code = TakeBack(made);
  ForgetUnfinished(made);
  return code;
}

}  // namespace dos_detail

void TakeBackUnfinishedFilesAtSignal() {
  const int saved = errno;
  TakeBackAll();
  errno = saved;
}

void EraseFile(DosFile& file) {
  ForgetFileFacts();
  if (file.Handle >= 0) {  // closed unfinished: what it made is never put in place
    close(file.Handle);
    file.Handle = -1;
  }
  if (!file.Made.HostName.empty()) {
    const uint16_t code = TakeBackMade(file.Made);
    file.Made = {};
    file.Replaces.clear();
    if (code != 0) FailWith(code);
    return;
  }
  const ResolvedPath path = ResolveDosPath(file.Name);
  if (path.Error != 0) return FailWith(path.Error);
  if (unlink(path.Host.c_str()) != 0) FailWith(DosCodeOf(errno, IoKind::Write, path.MissingDirOnTheWay));
}
