// Copies onto an existing file: renamed over by a new file that carries all the old one had
// (owner, group, mode, ACL, extended attributes, inode flags), or written in place from a
// kept backup.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

namespace {

constexpr uint16_t AccessDenied = 5;
constexpr uint16_t AcrossDevices = 17;  // no rename can put a file in that one's place
constexpr mode_t TemporaryMode = 0600, ModeBits = 07777;
constexpr size_t BackupBlock = 1 << 20;
std::function<void()> BeforeOpeningInPlace;  // the tests' other program
const char* const BackupSuffix = ".old";  // a hidden backup's name: ".NAME.<16 hex digits>.old"

// A file of that name that no rename in its directory can replace, nor any write: one of
// another file system than its directory, or a mount point of the same one (a file
// bind-mounted there).
bool MountedThere(const std::string& host, const struct stat& file) {
  struct stat dir{};
  if (stat(host.substr(0, std::max<size_t>(host.rfind('/'), 1)).c_str(), &dir) != 0 || file.st_dev != dir.st_dev)
    return true;
  struct statx facts{};
  return statx(AT_FDCWD, host.c_str(), 0, 0, &facts) == 0 && (facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
         (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The names of the extended attributes of a file (by path, or by fd when path is null), each
// ended by a zero byte; false where they cannot be listed (none at all where the file system
// keeps none).
bool AttributeNames(const char* path, int fd, std::string& names) {
  for (;;) {
    const ssize_t size = path ? llistxattr(path, nullptr, 0) : flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(size_t(size));
    const ssize_t got = path ? llistxattr(path, names.data(), names.size()) : flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(size_t(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: one was added meanwhile
  }
}

bool AttributeValue(const char* path, int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = path ? lgetxattr(path, name, nullptr, 0) : fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(size_t(size));
    const ssize_t got = path ? lgetxattr(path, name, value.data(), value.size()) : fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(size_t(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

template <class Each>
void ForEachName(const std::string& names, const Each& each) {
  for (size_t at = 0; at < names.size(); at += strlen(names.c_str() + at) + 1) each(names.c_str() + at);
}

// The temporary file takes every extended attribute of the old file (the ACL among them, as
// the system.posix_acl_* attributes) and keeps none of its own (one a default ACL of the
// directory gave it): false where any of that cannot be done.
bool CarryAttributes(const std::string& old, int fd) {
  std::string oldNames, newNames, value, there;
  if (!AttributeNames(old.c_str(), -1, oldNames) || !AttributeNames(nullptr, fd, newNames)) return false;
  bool carried = true;
  ForEachName(newNames, [&](const char* name) {
    bool kept = false;
    ForEachName(oldNames, [&](const char* oldName) { kept = kept || strcmp(name, oldName) == 0; });
    if (!kept && fremovexattr(fd, name) != 0) carried = false;
  });
  ForEachName(oldNames, [&](const char* name) {
    if (!carried) return;
    if (!AttributeValue(old.c_str(), -1, name, value)) {
      carried = errno == ENODATA;  // removed meanwhile: nothing to carry
      return;
    }
    // One the host set by itself (a security label) may be refused and be there all the same.
    if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0)
      carried = AttributeValue(nullptr, fd, name, there) && there == value;
  });
  return carried;
}

// The inode flags (chattr's) that say how a file is kept and that its owner may set: no dump,
// no access time, synchronous writes, no copy on write, compression or none, secure and undo
// removal, no tail merging, data journalling, direct access. Immutable and append-only files
// are neither renamed over nor written, and the rest the file system keeps for itself.
constexpr unsigned CarriedFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_NOCOW_FL | FS_COMPR_FL | FS_NOCOMP_FL |
                                  FS_SECRM_FL | FS_UNRM_FL | FS_NOTAIL_FL | FS_JOURNAL_DATA_FL | FS_DAX_FL;

// The inode flags of an open file into flags (0 where the file system keeps none): false
// where they cannot be read.
bool FlagsOf(int fd, unsigned& flags) {
  int got = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &got) == 0) {
    flags = unsigned(got);
    return true;
  }
  flags = 0;
  return errno == ENOTTY || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EINVAL;
}

// The carried inode flags of the old file (opened to be asked: for reading, or for writing
// where the user may only write it) into flags: false where they cannot be known.
bool OldFlags(const std::string& old, const struct stat& was, unsigned& flags) {
  constexpr int Asking = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(old.c_str(), O_RDONLY | Asking);
  if (fd < 0 && errno == EACCES) fd = open(old.c_str(), O_WRONLY | Asking);
  struct stat info{};
  const bool known = fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == was.st_dev && info.st_ino == was.st_ino &&
                     FlagsOf(fd, flags);
  if (fd >= 0) close(fd);
  flags &= CarriedFlags;
  return known;
}

// The new file, still empty (no copy on write can be set on a file with data), takes the
// old file's carried inode flags: false where it cannot.
bool CarryFlags(const std::string& old, const struct stat& was, int fd) {
  unsigned want = 0, has = 0;
  if (!OldFlags(old, was, want) || !FlagsOf(fd, has)) return false;
  if ((has & CarriedFlags) == want) return true;
  int wanted = int((has & ~CarriedFlags) | want);
  return ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0 && FlagsOf(fd, has) && (has & CarriedFlags) == want;
}

// Whether the temporary file now carries all the old one had: its inode flags, its owner and
// group (which only root, or a group of the user's, can give), its attributes, then its mode,
// which a change of owner could have cleared.
bool CarryAll(int fd, const std::string& old, const struct stat& was) {
  struct stat now{};
  if (!CarryFlags(old, was, fd) || fstat(fd, &now) != 0) return false;
  if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) && fchown(fd, was.st_uid, was.st_gid) != 0) return false;
  if (!CarryAttributes(old, fd) || fchmod(fd, was.st_mode & ModeBits) != 0 || fstat(fd, &now) != 0) return false;
  return now.st_uid == was.st_uid && now.st_gid == was.st_gid && (now.st_mode & ModeBits) == (was.st_mode & ModeBits);
}

// The identity of the file at host, taken by path; that of the stat where statx cannot tell.
FileIdentity IdentityOfPath(const std::string& host, const struct stat& was) {
  FileIdentity identity;
  if (!IdentityAt(AT_FDCWD, host.c_str(), identity) || identity.Device != was.st_dev || identity.Inode != was.st_ino)
    identity = {uint64_t(was.st_dev), uint64_t(was.st_ino), 0, 0, false};
  return identity;
}

// A replacement to be renamed over the old file; the next way is to be tried, with nothing
// left behind, where it could not carry all the old file had.
TargetAttempt MakeRenamed(DosFile& file, const std::string& replaced, const struct stat& old) {
  const int fd = MakeTemporaryBeside(replaced, TemporaryMode, file.Made);
  if (fd < 0) {
    FailWith(DosCodeOf(errno, IoKind::Create));
    return {-1, false};
  }
  if (!CarryAll(fd, replaced, old)) {
    close(fd);
    TakeBackMade(file.Made);
    file.Made = {};
    return {-1, true};
  }
  file.Target = TargetState::RenamedReplacement;
  return {fd, false};
}

// Copies every byte of from into to (both at their start): true when all are there; errno
// set otherwise.
bool CopyWhole(int from, int to) {
  while (KernelCopyPermitted() && !StoreLimited()) {  // the tests' full disk is met by writes alone
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, BackupBlock, 0);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (n < 0) break;  // the host cannot: read and write
  }
  std::vector<char> block(BackupBlock);
  for (;;) {
    const ssize_t n = read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (StoreBytes(to, block.data(), size_t(n)) < size_t(n)) return false;
  }
}

// The old file is written in place, as it is itself (the same file, its links, owner and
// attributes): first its old bytes go into a hidden backup, beside it where its directory may
// be written, in the user's state directory otherwise, and an entry of the journal names
// both; a copy that cannot finish writes them back. The file's descriptor, emptied; -1 with
// PendingIoError set, and the file untouched, when the backup cannot be made whole (101 where
// there is no room for it) or the entry cannot be written.
int MakeInPlace(DosFile& file, const std::string& replaced, const struct stat& old, bool dirWritable) {
  // Never where the run's end removes it (the wrapper's private home, a tmpfs).
  const std::string state = dirWritable ? std::string() : StateDir();
  if (!dirWritable && state.empty()) {
    FailWith(AccessDenied);
    return -1;
  }
  const std::string name = replaced.substr(replaced.rfind('/') + 1);
  const std::string backupAt = dirWritable ? replaced : JoinHost(state, name);
  if (BeforeOpeningInPlace) BeforeOpeningInPlace();
  const int target = open(replaced.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const int reading = target < 0 ? -1 : open(replaced.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat info{};
  uint16_t code = 0;
  if (target < 0 || reading < 0) code = DosCodeOf(errno, target < 0 ? IoKind::Create : IoKind::Read);
  else if (fstat(target, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != old.st_dev || info.st_ino != old.st_ino)
    code = AccessDenied;  // another file took its place since the look
  else if (!LockForWritingInPlace(target))
    code = AccessDenied;  // another copy writes it in place
  int backup = -1;
  if (code == 0 && (backup = MakeTemporaryBeside(backupAt, TemporaryMode, file.Made, BackupSuffix)) < 0)
    code = DosCodeOf(errno, IoKind::Create);
  if (code == 0 && !CopyWhole(reading, backup)) code = DosCodeOf(errno, IoKind::Write);
  if (code == 0 && (errno = SyncData(backup)) != 0) code = DosCodeOf(errno, IoKind::Write);
  JournalEntry entry;
  if (code == 0 && !WriteJournalEntry(replaced, info, JoinHost(file.Made.HostDir, file.Made.HostName), entry))
    code = DosCodeOf(errno, IoKind::Create);
  if (code == 0) {
    // The take-back table keeps descriptors of its own: they outlive this variable's.
    const int keptTarget = fcntl(target, F_DUPFD_CLOEXEC, 0), keptBackup = fcntl(backup, F_DUPFD_CLOEXEC, 0);
    if (keptTarget < 0 || keptBackup < 0 || !NoteWriteBack(file.Made, keptTarget, keptBackup, entry)) {
      code = keptTarget < 0 || keptBackup < 0 ? DosCodeOf(errno, IoKind::Create) : AccessDenied;
      for (const int fd : {keptTarget, keptBackup})
        if (fd >= 0) close(fd);
      DropJournalEntry(entry);
    }
  }
  if (reading >= 0) close(reading);
  if (backup >= 0) close(backup);
  if (code != 0) {
    if (backup >= 0) TakeBackMade(file.Made, false);
    if (target >= 0) close(target);
    file.Made = {};
    FailWith(code);
    return -1;
  }
  // From here on the file is the copy's: emptied, so that holes of a sparse source are holes.
  if (ftruncate(target, 0) != 0) {
    FailWith(DosCodeOf(errno, IoKind::Write));
    TakeBackMade(file.Made);
    file.Made = {};
    close(target);
    return -1;
  }
  fcntl(target, F_SETFL, 0);
  file.Target = TargetState::InPlace;
  NoteOwnWrite(file, target);
  return target;
}

}  // namespace

namespace dos_detail {

// The existing file at host is to be replaced (what a link leads to, the link staying), the
// way said below. -1 with PendingIoError set, and nothing left behind, when it cannot be.
int MakeReplacement(DosFile& file, const std::string& host, const struct stat& old, bool missingDirOnTheWay) {
  // The user must have the right to change the file, whichever way it takes.
  if (faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0) {
    FailWith(DosCodeOf(errno, IoKind::Create, missingDirOnTheWay));
    return -1;
  }
  std::string replaced = host;
  struct stat named{};
  if (lstat(host.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
    char real[PATH_MAX + 1] = {};
    if (!realpath(host.c_str(), real)) {
      FailWith(DosCodeOf(errno, IoKind::Read));
      return -1;
    }
    replaced = real;
  }
  if (MountedThere(replaced, old)) {
    FailWith(AcrossDevices);
    return -1;
  }
  if (PathLockedByAnother(replaced)) {
    FailWith(AccessDenied);  // another copy writes it in place: a rename would part it from that
    return -1;
  }
  const FileIdentity identity = IdentityOfPath(replaced, old);  // before anything is made beside it
  const std::string dir = replaced.substr(0, std::max<size_t>(replaced.rfind('/'), 1));
  const bool dirWritable = faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  // Renamed over by a temporary file beside it only where that is the old file in all but its
  // bytes: a single link (a rename would part the others from it), a directory the user may
  // write, and owner, group, mode, ACL, every extended attribute and the inode flags carried
  // over (which only trying tells). Written in place otherwise. Either way the kernel drops a
  // file capability, and the set-id bits of a writer without CAP_FSETID, as new bytes come:
  // as with cp, new bytes inherit no privilege.
  TargetAttempt made{-1, true};
  if (old.st_nlink == 1 && dirWritable) made = MakeRenamed(file, replaced, old);
  if (made.TryNextWay) made.Fd = MakeInPlace(file, replaced, old, dirWritable);
  if (made.Fd >= 0) {
    file.FinalName = replaced.substr(replaced.rfind('/') + 1);
    file.Replaced = identity;
  }
  return made.Fd;
}

}  // namespace dos_detail

void BeforeOpeningInPlaceForTests(std::function<void()> hook) { BeforeOpeningInPlace = std::move(hook); }
