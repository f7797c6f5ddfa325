// One set of copies (the files of one command): its number, which the directory tables go
// by, and the target directories opened once for every new file the set makes in them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "platform/dos/dos_internal.h"

namespace dos_detail {

namespace {

// File systems whose close of a written file reports nothing a write did not: their data
// goes back to the disk later, and a failure then is no close's (unlike NFS, which writes
// back at the close, or a FUSE server that may say anything).
constexpr unsigned long CloseCannotFailOn[] = {
    EXT4_SUPER_MAGIC,  // ext2 and ext3 too
    XFS_SUPER_MAGIC,
    BTRFS_SUPER_MAGIC,
    TMPFS_MAGIC,
};

unsigned Current = 0, Last = 0;
std::deque<SetTargetDir> Dirs;  // of the set open (where they stay while it is)

}  // namespace

unsigned CurrentCopySet() { return Current; }

const SetTargetDir* TargetDirOfSet(const std::string& hostDir) {
  if (Current == 0) return nullptr;
  for (const SetTargetDir& dir : Dirs)
    if (dir.HostDir == hostDir) return dir.Fd >= 0 ? &dir : nullptr;
  SetTargetDir dir;
  dir.HostDir = hostDir;
  dir.Fd = open(hostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct statfs where{};
  if (dir.Fd >= 0) {
    dir.Look.Before = DirLookClock();
    dir.Look.Taken = statx(dir.Fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, DirLookFields, &dir.Look.Facts) == 0;
    dir.CloseCannotFail = fstatfs(dir.Fd, &where) == 0 &&
                          std::find(std::begin(CloseCannotFailOn), std::end(CloseCannotFailOn),
                                    (unsigned long)where.f_type) != std::end(CloseCannotFailOn);
    if (!dir.Look.Taken) {
      close(dir.Fd);
      dir.Fd = -1;
    }
  }
  Dirs.push_back(dir);  // one that cannot be opened is not tried again in the set
  return Dirs.back().Fd >= 0 ? &Dirs.back() : nullptr;
}

void LetGoTargetDir(DosFile& file) {
  if (file.TargetDir >= 0 && !file.TargetDirOfSet) close(file.TargetDir);
  file.TargetDir = -1;
  file.TargetDirOfSet = file.CloseCannotFail = false;
}

}  // namespace dos_detail

void OpenCopySet() {
  CloseCopySet();
  dos_detail::Current = ++dos_detail::Last;
}

void CloseCopySet() {
  if (dos_detail::Current != 0) dos_detail::EndCopiesAhead();
  for (const dos_detail::SetTargetDir& dir : dos_detail::Dirs)
    if (dir.Fd >= 0) close(dir.Fd);
  dos_detail::Dirs.clear();
  dos_detail::Current = 0;
}
