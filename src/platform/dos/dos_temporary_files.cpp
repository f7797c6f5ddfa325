// Files made beside the name they are to take: created exclusively under a hidden name in a
// directory kept open, noted for the take-back, and put under that name by one rename once whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_test_seams.h"

namespace {
constexpr int TemporaryNameTries = 100;
// Of the target's name in the temporary one: with the dot, the dot, the 16 hex digits of the
// ending and a backup's ".old" it stays within the 255 bytes a name may have.
constexpr size_t KeptNameBytes = 200;
// A rename that never replaces a file at the new name: 0 or -1 with errno set.
int RenameNoReplace(int dir, const char* from, const char* to) {
  if (dos_detail::Seams.NoReplaceRefusal == 0) return renameat2(dir, from, dir, to, RENAME_NOREPLACE);
  errno = dos_detail::Seams.NoReplaceRefusal;
  return -1;
}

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

bool IdentityAt(int dir, const char* name, FileIdentity& identity) {
  struct statx facts{};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (*name ? 0 : AT_EMPTY_PATH);
  if (statx(dir, name, flags, STATX_INO | STATX_BTIME, &facts) != 0) return false;
  identity.Device = makedev(facts.stx_dev_major, facts.stx_dev_minor);
  identity.Inode = facts.stx_ino;
  identity.BornKnown = (facts.stx_mask & STATX_BTIME) != 0;
  identity.BornSeconds = identity.BornKnown ? facts.stx_btime.tv_sec : 0;
  identity.BornNanoseconds = identity.BornKnown ? facts.stx_btime.tv_nsec : 0;
  return true;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.Device == b.Device && a.Inode == b.Inode &&
         (!a.BornKnown || !b.BornKnown ||
          (a.BornSeconds == b.BornSeconds && a.BornNanoseconds == b.BornNanoseconds));
}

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

int MakeTemporaryBeside(const std::string& target, mode_t mode, MadeFile& made, const char* suffix) {
  const size_t slash = target.rfind('/');
  const std::string base = KeptPartOf(target.substr(slash + 1));
  made = {};
  made.HostDir = target.substr(0, std::max<size_t>(slash, 1));
  // The directory is kept open from here on: whatever its path leads to later, the file is
  // put in place, or taken back, in the directory it was made in.
  const int dir = open(made.HostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  FileIdentity dirIdentity;
  if (dir < 0) return -1;
  if (!IdentityAt(dir, "", dirIdentity)) {
    const int error = errno;
    close(dir);
    errno = error;
    return -1;
  }
  made.DirDevice = dirIdentity.Device;
  made.DirInode = dirIdentity.Inode;
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < TemporaryNameTries; ++attempt) {
    uint64_t number = 0;
    if (Seams.FixedEndings.empty()) number = random();
    else {
      number = Seams.FixedEndings.back();
      Seams.FixedEndings.pop_back();
    }
    char ending[17];
    snprintf(ending, sizeof ending, "%016llx", static_cast<unsigned long long>(number));
    made.HostName = "." + base + "." + ending + suffix;
    const int fd = openat(dir, made.HostName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    struct stat info{};
    if (fstat(fd, &info) == 0) {
      made.Device = info.st_dev;
      made.Inode = info.st_ino;
    }
    // A made file that no ending could take back is not made at all.
    if (NoteUnfinished(made, dir)) return fd;
    // Removed only while its name still stands for the file just made.
    FileIdentity found;
    if (IdentityAt(dir, made.HostName.c_str(), found) && found.Device == made.Device && found.Inode == made.Inode)
      unlinkat(dir, made.HostName.c_str(), 0);
    close(fd);
    errno = EMFILE;
    break;
  }
  const int error = errno;
  close(dir);
  made = {};
  errno = error;
  return -1;
}

int PutInPlace(const MadeFile& made, const std::string& targetName, TargetState way, const FileIdentity& replaced,
               bool syncDir, DirLook* dirAfter) {
  int dir = UnfinishedDirOf(made);
  const bool kept = dir >= 0;
  FileIdentity found;
  if (!kept) {
    dir = open(made.HostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    if (!IdentityAt(dir, "", found) || found.Device != made.DirDevice || found.Inode != made.DirInode) {
      close(dir);
      return ENOENT;  // the directory was moved or replaced: the made file is not where it was made
    }
  }
  int error = 0;
  if (!IdentityAt(dir, made.HostName.c_str(), found) || found.Device != made.Device || found.Inode != made.Inode)
    error = EACCES;  // its name stands for another file now
  else if (way == TargetState::RenamedReplacement && replaced.Inode != 0 && IdentityAt(dir, targetName.c_str(), found) &&
           !SameFile(found, replaced))
    error = EACCES;  // another file took the target's place meanwhile: it stays (one put there
                     // between this look and the rename, a moment's work, is replaced all the same)
  else if (way == TargetState::RenamedReplacement) {
    if (renameat(dir, made.HostName.c_str(), dir, targetName.c_str()) != 0) error = errno;
  } else if (RenameNoReplace(dir, made.HostName.c_str(), targetName.c_str()) != 0) {
    error = errno;
    // A file system that refuses the flag: a new link fails just as well where the name is taken.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      error = linkat(dir, made.HostName.c_str(), dir, targetName.c_str(), 0) == 0 ? 0 : errno;
      if (error == 0) unlinkat(dir, made.HostName.c_str(), 0);
    }
  }
  if (error == 0 && dirAfter) {
    dirAfter->Before = DirLookClock();
    dirAfter->Taken = statx(dir, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, DirLookFields, &dirAfter->Facts) == 0;
  }
  // After the rename the file is whole under its name; a failed sync only leaves that to the
  // host's own write-back, and nothing could be undone by then.
  if (error == 0 && syncDir) {
    const int readable = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
      fsync(readable);
      close(readable);
    }
  }
  if (!kept) close(dir);
  return error;
}

}  // namespace dos_detail
