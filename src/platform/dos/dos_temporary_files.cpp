// Files made beside the file they are to replace: created exclusively under a hidden name,
// noted for the take-back, and put in the target's place by one rename once they are whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {
constexpr int TemporaryNameTries = 100;
// Of the target's name in the temporary one: with the dot, the dot and the 16 hex digits of
// the ending it stays within the 255 bytes a name may have.
constexpr size_t KeptNameBytes = 200;

// The target's name cut to what the temporary name may keep of it, at a character's start.
std::string KeptPartOf(std::string base) {
  if (base.size() <= KeptNameBytes) return base;
  size_t cut = KeptNameBytes;
  while (cut > 0 && (uint8_t(base[cut]) & 0xC0) == 0x80) --cut;
  base.resize(cut);
  return base;
}
}  // namespace

namespace dos_detail {

MadeFile DescribeMade(const std::string& hostPath, int fd, DirLook* dirLook) {
  const size_t slash = hostPath.rfind('/');
  MadeFile made;
  made.HostDir = hostPath.substr(0, std::max<size_t>(slash, 1));
  made.HostName = hostPath.substr(slash + 1);
  // Identities that could not be taken stay 0: nothing matches them, so nothing is ever
  // taken back or put in place by mistake.
  DirLook look;
  look.Before = DirLookClock();
  look.Taken = statx(AT_FDCWD, made.HostDir.c_str(), AT_STATX_SYNC_AS_STAT, DirLookFields, &look.Facts) == 0;
  if (look.Taken) {
    made.DirDevice = makedev(look.Facts.stx_dev_major, look.Facts.stx_dev_minor);
    made.DirInode = look.Facts.stx_ino;
  }
  if (dirLook) *dirLook = look;
  struct stat info{};
  if (fstat(fd, &info) == 0) {
    made.Device = info.st_dev;
    made.Inode = info.st_ino;
  }
  return made;
}

int MakeTemporaryBeside(const std::string& target, mode_t mode, MadeFile& made) {
  const size_t slash = target.rfind('/');
  const std::string dir = target.substr(0, slash + 1), base = KeptPartOf(target.substr(slash + 1));
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < TemporaryNameTries; ++attempt) {
    char ending[17];
    snprintf(ending, sizeof ending, "%016llx", static_cast<unsigned long long>(random()));
    const std::string temp = dir + "." + base + "." + ending;
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    made = DescribeMade(temp, fd);
    NoteUnfinished(made);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

int PutInPlace(const MadeFile& made, const std::string& targetName, uint64_t device, uint64_t inode,
               bool syncDir) {
  const int dir = open(made.HostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  struct stat info{};
  int error = 0;
  if (fstat(dir, &info) != 0 || info.st_dev != made.DirDevice || info.st_ino != made.DirInode)
    error = ENOENT;  // the directory was moved or replaced: the made file is not where it was made
  else if (fstatat(dir, made.HostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_dev != made.Device ||
           info.st_ino != made.Inode)
    error = EACCES;  // its name stands for another file now
  else if (inode != 0 && fstatat(dir, targetName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           (info.st_dev != device || info.st_ino != inode))
    error = EACCES;  // another file took the target's place meanwhile: it stays (one put there
                     // between this look and the rename, a moment's work, is replaced all the same)
  else if (renameat(dir, made.HostName.c_str(), dir, targetName.c_str()) != 0)
    error = errno;
  // After the rename the file is whole under its name; a failed sync only leaves that to the
  // host's own write-back, and nothing could be undone by then.
  else if (syncDir)
    fsync(dir);
  close(dir);
  return error;
}

}  // namespace dos_detail
