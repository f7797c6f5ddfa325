// Removing files: by the DOS name bound to a file variable, or, for a file the variable made,
// that very file where it was made; and the made files left unfinished when the process ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

namespace {

constexpr uint16_t FileNotFound = 2, PathNotFound = 3;

std::vector<MadeFile> Unfinished;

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
    code = DosCodeOf(errno, IoKind::Other);
  else if (info.st_dev != made.Device || info.st_ino != made.Inode)
    code = FileNotFound;  // the name stands for another file now: that one stays
  else if (unlinkat(dir, made.HostName.c_str(), 0) != 0)
    code = DosCodeOf(errno, IoKind::Other);
  close(dir);
  return code;
}

}  // namespace

namespace dos_detail {

void NoteUnfinished(const MadeFile& made) { Unfinished.push_back(made); }

void ForgetUnfinished(const MadeFile& made) {
  if (made.HostName.empty()) return;
  std::erase_if(Unfinished, [&](const MadeFile& other) { return SameMade(other, made); });
}

void TakeBackUnfinishedFiles() {
  for (const MadeFile& made : Unfinished) TakeBack(made);
  Unfinished.clear();
}

}  // namespace dos_detail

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
  if (unlink(path.Host.c_str()) != 0) FailWith(DosCodeOf(errno, IoKind::Other, path.MissingDirOnTheWay));
}
