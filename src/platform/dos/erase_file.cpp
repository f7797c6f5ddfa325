// Removing files: by the DOS name bound to a file variable, or, for a file the variable made,
// that very file where it was made; and the made files left unfinished when the process ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

namespace {

constexpr uint16_t FileNotFound = 2, PathNotFound = 3;

std::vector<MadeFile> Unfinished;

// The same files as plain bytes, for a signal handler that may not touch the vector: a slot is
// filled before it is marked used, and marked unused before it is given up.
struct SignalSlot {
  char HostDir[PATH_MAX];
  char HostName[NAME_MAX + 1];
  uint64_t DirDevice, DirInode, Device, Inode;
  volatile sig_atomic_t Used;
};
constexpr int SignalSlots = 4;  // the copy has one file unfinished at a time
SignalSlot ForSignals[SignalSlots];

bool SameMade(const MadeFile& a, const MadeFile& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.HostDir == b.HostDir && a.HostName == b.HostName;
}

// Removes the made file through the directory it was made in, while that directory and the
// entry of its name are still the ones that were made: 0 or the DOS code of what stopped it.
uint16_t TakeBack(const MadeFile& made) {
  const int dir = open(made.HostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return PathNotFound;
  struct stat info{};
  uint16_t code = 0;
  if (fstat(dir, &info) != 0 || info.st_dev != made.DirDevice || info.st_ino != made.DirInode)
    code = PathNotFound;  // the directory was moved or replaced
  else if (fstatat(dir, made.HostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    code = DosCodeOf(errno, IoKind::Read);
  else if (info.st_dev != made.Device || info.st_ino != made.Inode)
    code = FileNotFound;  // the name stands for another file now: that one stays
  else if (unlinkat(dir, made.HostName.c_str(), 0) != 0)
    code = DosCodeOf(errno, IoKind::Write);
  close(dir);
  return code;
}

}  // namespace

namespace dos_detail {

void NoteUnfinished(const MadeFile& made) {
  Unfinished.push_back(made);
  if (made.HostDir.size() >= PATH_MAX || made.HostName.size() > NAME_MAX) return;
  for (SignalSlot& slot : ForSignals) {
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
  for (SignalSlot& slot : ForSignals)
    if (slot.Used && slot.Device == made.Device && slot.Inode == made.Inode && made.HostName == slot.HostName)
      slot.Used = 0;
  std::erase_if(Unfinished, [&](const MadeFile& other) { return SameMade(other, made); });
}

void TakeBackUnfinishedFiles() {
  for (const MadeFile& made : Unfinished) TakeBack(made);
  Unfinished.clear();
  for (SignalSlot& slot : ForSignals) slot.Used = 0;
}

}  // namespace dos_detail

// Async-signal-safe calls only, and the same checks as TakeBack: the directory and the entry
// must still be the ones that were made.
void TakeBackUnfinishedFilesAtSignal() {
  const int saved = errno;
  for (SignalSlot& slot : ForSignals) {
    if (!slot.Used) continue;
    const int dir = open(slot.HostDir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) continue;
    struct stat info{};
    if (fstat(dir, &info) == 0 && info.st_dev == slot.DirDevice && info.st_ino == slot.DirInode &&
        fstatat(dir, slot.HostName, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == slot.Device &&
        info.st_ino == slot.Inode)
      unlinkat(dir, slot.HostName, 0);
    close(dir);
    slot.Used = 0;
  }
  errno = saved;
}

void EraseFile(DosFile& file) {
  ForgetFileFacts();
  if (!file.Made.HostName.empty()) {
    const uint16_t code = TakeBack(file.Made);
    ForgetUnfinished(file.Made);
    file.Made = {};
    if (code != 0) FailWith(code);
    return;
  }
  const ResolvedPath path = ResolveDosPath(file.Name);
  if (path.Error != 0) return FailWith(path.Error);
  if (unlink(path.Host.c_str()) != 0) FailWith(DosCodeOf(errno, IoKind::Write, path.MissingDirOnTheWay));
}
