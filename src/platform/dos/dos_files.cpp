// Files over host files: opening only regular files (devices, FIFOs and sockets never),
// untyped files of record size 1 with 64-bit sizes and positions, targets that take their
// names at their close, copies in the host's kernel and past holes, and closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_test_seams.h"

using namespace dos_detail;

uint8_t OpenMode = 2;

namespace {

constexpr int AccessFlagsOf[] = {O_RDONLY, O_WRONLY, O_RDWR};  // by OpenMode

int64_t KernelCopied = 0;

void CloseQuietly(DosFile& file) {
  if (file.Handle >= 0) close(file.Handle);
  file.Handle = -1;
  file.Buffer.clear();
  file.BufferPos = 0;
  file.AtEnd = false;
  file.Writing = false;
  file.Text = false;
  file.Position = 0;
  file.Size = -1;
  file.HostName.clear();
  file.KernelCopyRefused = false;
  file.Holes = -1;
  file.DataEnd = -1;
  file.OpenedMode = 0;
  file.OpenedSize = -1;
}

// A variable opened anew or bound to another name no longer stands for what it made; a file
// made to replace another that never got there is of no use to anyone and goes.
void ForgetMade(DosFile& file) { TakeBackTarget(file); }

// The host's size of an open file, kept in the file record.
bool TakeSize(DosFile& file) {
  struct stat info{};
  if (fstat(file.Handle, &info) != 0) {
    FailWith(DosCodeOf(errno, IoKind::Read));
    return false;
  }
  file.Size = int64_t(info.st_size);
  return true;
}

// Syncs fd's data first where asked, then closes it: 0 or the errno of what failed (of the
// tests' failing close, where they asked for one); -1 for fd is the errno of what gave it.
// A close that reports EINTR has closed the file all the same (Linux): no failure.
int SyncAndClose(int fd, bool sync) {
  if (fd < 0) return errno;
  const int synced = sync ? SyncData(fd) : 0;
  int closed = close(fd) == 0 ? 0 : errno;
  if (Seams.NextCloseError != 0) closed = std::exchange(Seams.NextCloseError, 0);
  return synced != 0 ? synced : closed == EINTR ? 0 : closed;
}

// A name taken meanwhile (EEXIST) is refused as any taken name is; no rename reaches across
// devices or onto a mount point.
uint16_t CodeOfPutInPlace(int error) {
  if (error == EEXIST) return AccessDenied;
  return error == EXDEV || error == EBUSY ? AcrossDevices : DosCodeOf(error, IoKind::Write);
}

}  // namespace

namespace dos_detail {
int LinkUnnamedAt(int fd, int dir, const char* name) {
  // By the descriptor itself where the host allows it (Linux 6.10 on for every user), else
  // through its name under /proc. The workers link too, so the choice is shared with them.
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor) {
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    byDescriptor = false;  // refused to this user
  }
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}
}  // namespace dos_detail

namespace {

// Links the whole unnamed new target under its name in the directory it was made in, never
// over a file there: 0, or the errno (EEXIST: the name was taken meanwhile).
int LinkUnnamed(DosFile& file, int fd) {
  const int error = LinkUnnamedAt(fd, file.TargetDir, file.FinalName.c_str());
  if (error == 0) {
    // A set's directory was looked at once when the set opened it: its identity serves, and
    // its stamps, older than this file, have the table read again after the set.
    DirLook after;
    if (const SetTargetDir* setDir = file.TargetDirOfSet ? TargetDirOfSet(file.Made.HostDir) : nullptr) {
      after = setDir->Look;
    } else {
      after.Before = DirLookClock();
      after.Taken = statx(file.TargetDir, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, DirLookFields, &after.Facts) == 0;
    }
    if (after.Taken) {
      file.Made.DirDevice = makedev(after.Facts.stx_dev_major, after.Facts.stx_dev_minor);
      file.Made.DirInode = after.Facts.stx_ino;
    }
    file.Made.HostName = file.FinalName;
    NoteMadeHostFile(JoinHost(file.Made.HostDir, file.FinalName), &after);
    file.FinalName.clear();
    LetGoTargetDir(file);
    file.Target = TargetState::None;
  }
  return error;  // not linked: the take-back has nothing to remove
}

bool IsOpen(const DosFile& file) {
  if (file.Handle >= 0) return true;
  FailWith(FileNotOpen);
  return false;
}

}  // namespace

namespace dos_detail {

int SyncData(int fd, bool withFacts) {
  if (Seams.NextSyncError != 0 && Seams.SyncsToPass-- <= 0) {
    const int error = Seams.NextSyncError;
    Seams.NextSyncError = 0;
    return error;
  }
  return (withFacts ? fsync(fd) : fdatasync(fd)) == 0 ? 0 : errno;
}

int OpenHostFile(std::string_view dosName, int accessFlags, bool create, std::string_view hostNameInstead,
                 std::string* hostName, struct stat* opened) {
  ForgetFileFacts();
  dosName = dosName.substr(0, std::min(dosName.find('\0'), FileNameCapacity));
  const ResolvedPath path = ResolveDosPathAs(dosName, hostNameInstead, create ? PathUse::ToMake : PathUse::Existing);
  if (path.Error != 0 || path.DosParts.empty()) {
    FailWith(path.Error == 0 ? AccessDenied : PathErrorOf(path));
    return -1;
  }
  struct stat info{};
  const bool existed = stat(path.Host.c_str(), &info) == 0;
  if (existed) {
    if (!S_ISREG(info.st_mode)) {
      FailWith(AccessDenied);  // a directory, device, FIFO or socket is no file
      return -1;
    }
  } else if (errno != ENOENT || !create || lstat(path.Host.c_str(), &info) == 0) {
    // Missing, or a link that leads nowhere: nothing is made through a dangling link.
    FailWith(errno == ENOENT && create ? AccessDenied : DosCodeOf(errno, IoKind::Read, path.MissingDirOnTheWay));
    return -1;
  }
  // O_NONBLOCK so that a FIFO put in the file's place since the check cannot block. Emptied
  // only once it is known to be a file that no copy of this program writes in place.
  const int flags = accessFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
  const int fd = open(path.Host.c_str(), flags, 0666);
  if (fd < 0) {
    FailWith(DosCodeOf(errno, create ? IoKind::Create : IoKind::Read, path.MissingDirOnTheWay));
    return -1;
  }
  const bool writing = create || (accessFlags & O_ACCMODE) != O_RDONLY;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (writing && LockedByAnother(fd))) {
    close(fd);
    FailWith(AccessDenied);
    return -1;
  }
  if (create && ftruncate(fd, 0) != 0) {
    FailWith(DosCodeOf(errno, IoKind::Create, path.MissingDirOnTheWay));
    close(fd);
    return -1;
  }
  // Its status flags are those asked for, without O_NONBLOCK (the access mode is ignored); a
  // regular file only read never looks at that flag.
  if (accessFlags != O_RDONLY) fcntl(fd, F_SETFL, accessFlags);
  if (!existed) NoteMadeHostFile(path.Host);
  if (hostName) *hostName = path.Host.substr(path.Host.rfind('/') + 1);
  if (opened) *opened = info;
  return fd;
}

size_t StoreBytes(int fd, const char* data, size_t size) {
  ForgetFileFacts();
  size_t stored = 0;
  while (stored < size) {
    const size_t chunk = StoreRoom(size - stored);
    if (chunk == 0) {
      errno = ENOSPC;
      break;
    }
    const ssize_t n = write(fd, data + stored, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    stored += size_t(n);
    StoredBytes(size_t(n));
  }
  return stored;
}

}  // namespace dos_detail

int64_t KernelCopiedBytesForTests() { return KernelCopied; }

void AssignFile(DosFile& file, std::string_view name) {
  ForgetMade(file);
  file.Name = std::string(name.substr(0, FileNameCapacity));
}

void CloseFile(DosFile& file) {
  ForgetFileFacts();
  if (!IsOpen(file)) return;
  if (file.Text && file.Writing) FinishWrittenText(file);
  const int fd = file.Handle;
  file.Handle = -1;
  CloseQuietly(file);
  // A close that fails (a write-back refused at the end: NFS, some full disks) leaves a file
  // that may miss bytes: it stays unfinished, and the caller takes it back. A replacement's
  // bytes reach the disk before its name does, and a file written in place has its new bytes
  // there before its backup goes: after a crash the name holds the old file or the whole new
  // one, never a new one that the host had not written yet.
  int error = 0;
  switch (file.Target) {
    case TargetState::None:
      if ((error = SyncAndClose(fd, false)) != 0) FailWith(DosCodeOf(error, IoKind::Write));
      return;
    case TargetState::UnnamedNew:
      // It stays open to be linked: the close of another descriptor of it reports what its
      // own close would, where a close can fail at all.
      error = file.CloseCannotFail ? std::exchange(Seams.NextCloseError, 0) : SyncAndClose(dup(fd), false);
      if (error == EINTR) error = 0;  // the tests' interrupted close: Linux has closed the file
      if (error == 0) error = LinkUnnamed(file, fd);
      close(fd);
      if (error != 0) FailWith(CodeOfPutInPlace(error));
      return;
    case TargetState::ChangedByAnother:  // given up: the file and its backup stay as they are
      close(fd);
      return FailWith(AccessDenied);
    case TargetState::InPlace:
      if (!StillAsWritten(file, fd)) {
        close(fd);  // another program's now: it and its backup stay
        return;
      }
      if ((error = SyncAndClose(fd, true)) != 0) return FailWith(DosCodeOf(error, IoKind::Write));
      TakeBackMade(file.Made, false);  // whole: its backup goes
      file.Made = {};
      break;
    case TargetState::HiddenNew:
    case TargetState::RenamedReplacement: {
      const bool replacing = file.Target == TargetState::RenamedReplacement;
      if ((error = SyncAndClose(fd, replacing)) != 0) return FailWith(DosCodeOf(error, IoKind::Write));
      // Whole: it takes its name. Where it cannot, it stays unfinished, the old file (or the
      // newcomer under the name) stays as it was, and the caller takes the new one back.
      DirLook after;
      error = PutInPlace(file.Made, file.FinalName, file.Target, file.Replaced, false, &after);
      if (error != 0) return FailWith(CodeOfPutInPlace(error));
      ForgetUnfinished(file.Made);
      // Named in its directory's table: a set of copies reads the directory once.
      if (!replacing) NoteMadeHostFile(JoinHost(file.Made.HostDir, file.FinalName), &after);
      file.Made.HostName = file.FinalName;
      break;
    }
  }
  file.Target = TargetState::None;
  file.FinalName.clear();
  file.Replaced = {};
}

void ResetBlocks(DosFile& file) {
  CloseQuietly(file);
  ForgetMade(file);
  if (OpenMode >= std::size(AccessFlagsOf)) return FailWith(InvalidAccessCode);
  struct stat info{};
  file.Handle = OpenHostFile(file.Name, AccessFlagsOf[OpenMode], false, {}, &file.HostName, &info);
  if (file.Handle < 0) return;
  // The open's look serves the size, the mode and whether it may hold holes. A file whose
  // size says 0 is read, never left to the kernel's copy: files under /proc say 0 whatever
  // they hold.
  file.Size = file.OpenedSize = int64_t(info.st_size);
  file.OpenedMode = uint32_t(info.st_mode);
  file.Holes = int64_t(info.st_blocks) * StatBlockBytes < int64_t(info.st_size);
  file.KernelCopyRefused = info.st_size == 0;
}

int64_t SizeAtOpen(const DosFile& file) { return file.OpenedSize; }

namespace {

constexpr mode_t NewFileMode = 0666;
// A new file without a name in the directory open as dirFd (at host's path), to be linked
// under host's name at its close (LinkUnnamed), which then owns dirFd unless it is a copy
// set's (setDir); the next way is to be tried, with dirFd let go, where the file system or
// the host cannot make such a file.
TargetAttempt MakeUnnamed(DosFile& file, const std::string& host, int dirFd, mode_t mode,
                          const SetTargetDir* setDir = nullptr) {
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;  // the link goes through it
  const int fd = Seams.UnnamedFilesAllowed && linkable ? openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, mode) : -1;
  struct stat info{};
  if (fd >= 0 && fstat(fd, &info) == 0) {
    file.TargetDir = dirFd;
    file.TargetDirOfSet = setDir != nullptr;
    file.CloseCannotFail = setDir && setDir->CloseCannotFail;
    file.Made = {host.substr(0, std::max<size_t>(host.rfind('/'), 1)), "", 0, 0, uint64_t(info.st_dev), uint64_t(info.st_ino)};
    file.Target = TargetState::UnnamedNew;
    return {fd, false};
  }
  const int error = fd >= 0 || !Seams.UnnamedFilesAllowed || !linkable ? EOPNOTSUPP : errno;
  if (fd >= 0) close(fd);
  if (!setDir) close(dirFd);
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) return {-1, true};
  FailWith(DosCodeOf(error, IoKind::Create));
  return {-1, false};
}

// The directory of host opened for what is made in it, when host names nothing there (not
// even a link that leads nowhere): its descriptor, or -1 when the name is taken or the
// directory cannot be opened (the looks by path then decide and report).
int DirWhereNothingIs(const std::string& host) {
  const size_t slash = host.rfind('/');
  const int dir = open(host.substr(0, std::max<size_t>(slash, 1)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat info{};
  if (dir >= 0 && fstatat(dir, host.c_str() + slash + 1, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return dir;
  if (dir >= 0) close(dir);
  return -1;
}

// A new target takes its name only once whole, by a link or rename that never replaces:
// whatever ends the copy, no short file stands under a real name. It is made without a name
// where the file system can (nothing of it outlives the process), under a hidden name beside
// its own elsewhere. A name taken meanwhile is refused at the close.
int MakeNewTarget(DosFile& file, const ResolvedPath& path, int dir, mode_t newMode, const SetTargetDir* setDir = nullptr) {
  TargetAttempt made = MakeUnnamed(file, path.Host, dir, newMode, setDir);
  if (made.TryNextWay && (made.Fd = MakeTemporaryBeside(path.Host, newMode, file.Made)) >= 0)
    file.Target = TargetState::HiddenNew;
  else if (made.TryNextWay)
    FailWith(DosCodeOf(errno, IoKind::Create, path.MissingDirOnTheWay));
  if (made.Fd >= 0) file.FinalName = file.HostName;
  return made.Fd;
}

// The target of a copy: made anew, or a replacement of the file there (see RewriteBlocks).
int MakeTarget(DosFile& file, std::string_view hostNameInstead, int refuseSameAs, mode_t newMode) {
  ForgetFileFacts();
  const std::string_view dosName = std::string_view(file.Name).substr(0, std::min(file.Name.find('\0'), FileNameCapacity));
  const ResolvedPath path = ResolveDosPathAs(dosName, hostNameInstead, PathUse::ToMake);
  if (path.Error != 0 || path.DosParts.empty()) {
    FailWith(path.Error == 0 ? AccessDenied : PathErrorOf(path));
    return -1;
  }
  file.HostName = path.Host.substr(path.Host.rfind('/') + 1);
  // In a set of copies, a name its directory's table does not hold is new: it is made in the
  // directory the set opened, with no look at the name; one another program put there
  // meanwhile is refused at the link (5), never replaced.
  const SetTargetDir* setDir = path.LastLookedUp && !path.Found
                                   ? TargetDirOfSet(path.Host.substr(0, std::max<size_t>(path.Host.rfind('/'), 1)))
                                   : nullptr;
  if (setDir) return MakeNewTarget(file, path, setDir->Fd, newMode, setDir);
  // Most targets are new: one look at the name in its directory, opened for the new file.
  const int dir = DirWhereNothingIs(path.Host);
  struct stat info{};
  if (dir < 0 && stat(path.Host.c_str(), &info) == 0) {
    struct stat other{};
    if (!S_ISREG(info.st_mode) || (refuseSameAs >= 0 && fstat(refuseSameAs, &other) == 0 &&
                                   other.st_dev == info.st_dev && other.st_ino == info.st_ino)) {
      FailWith(AccessDenied);  // no file, or the open source itself
      return -1;
    }
    return MakeReplacement(file, path.Host, info, path.MissingDirOnTheWay);
  }
  if (dir < 0) {
    // A link that leads nowhere (nothing is made through a dangling link), a directory that
    // cannot be reached, or a name taken and gone between the looks.
    const int error = lstat(path.Host.c_str(), &info) == 0 ? EACCES : errno;
    FailWith(DosCodeOf(error, IoKind::Read, path.MissingDirOnTheWay));
    return -1;
  }
  return MakeNewTarget(file, path, dir, newMode);
}

}  // namespace

void RewriteBlocks(DosFile& file) { RewriteBlocksLike(file, DosFile{}); }

void RewriteBlocksLike(DosFile& target, const DosFile& source) {
  CloseQuietly(target);
  ForgetMade(target);
  // Only a target of the source's own DOS name takes the source's host name.
  const bool sameName =
      !source.HostName.empty() && DosUpperText(LastPartOf(source.Name)) == DosUpperText(LastPartOf(target.Name));
  mode_t mode = NewFileMode;
  struct stat info{};
  if (source.Handle >= 0 && source.OpenedMode != 0) mode = source.OpenedMode & PermissionBits;
  else if (source.Handle >= 0 && fstat(source.Handle, &info) == 0) mode = info.st_mode & PermissionBits;
  target.Handle = MakeTarget(target, sameName ? std::string_view(source.HostName) : std::string_view(),
                             source.Handle, mode);
  if (target.Handle < 0) {
    target.HostName.clear();
    return;
  }
  target.Size = 0;
}

uint32_t BlockRead(DosFile& file, void* buffer, uint32_t count) {
  if (!IsOpen(file)) return 0;
  uint32_t moved = 0;
  file.AtEnd = false;
  while (moved < count) {
    const ssize_t n = read(file.Handle, static_cast<char*>(buffer) + moved, count - moved);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailWith(errno == EBADF ? AccessDenied : DosCodeOf(errno, IoKind::Read));
    file.AtEnd = n == 0;
    if (n <= 0) break;
    moved += uint32_t(n);
  }
  file.Position += moved;
  // A short read met the end: the file may have shrunk since its size was taken.
  if (moved < count) file.Size = -1;
  else if (file.Size >= 0) file.Size = std::max(file.Size, file.Position);
  return moved;
}

uint32_t BlockWrite(DosFile& file, const void* buffer, uint32_t count) {
  if (!IsOpen(file) || !StillAsWritten(file, file.Handle)) return 0;
  const size_t moved = StoreBytes(file.Handle, static_cast<const char*>(buffer), count);
  NoteOwnWrite(file, file.Handle);
  // A full disk stores less and is no failure: the count tells.
  if (moved < count && errno != ENOSPC && errno != EDQUOT)
    FailWith(errno == EBADF ? AccessDenied : DosCodeOf(errno, IoKind::Write));
  file.Position += int64_t(moved);
  if (file.Size >= 0) file.Size = std::max(file.Size, file.Position);
  return uint32_t(moved);
}

namespace {

// The hole that the position of a file being read is in: its length from the position on,
// 0 in data (then DataEnd tells where the data ends) or where the host cannot tell. A file
// that takes all the room its size asks for holds no hole, and costs no look.
int64_t HoleAt(DosFile& file) {
  if (file.Handle < 0 || file.Text) return 0;
  struct stat info{};
  if (file.Holes < 0)
    file.Holes = fstat(file.Handle, &info) == 0 && S_ISREG(info.st_mode) &&
                 int64_t(info.st_blocks) * StatBlockBytes < int64_t(info.st_size);
  if (!file.Holes || file.Position < file.DataEnd) return 0;
  const off_t at = off_t(file.Position);
  const off_t data = lseek(file.Handle, at, SEEK_DATA);
  int64_t hole = 0;
  if (data < 0 && errno == ENXIO) {
    // No data from here on: a hole up to the end, if the end lies further.
    if (fstat(file.Handle, &info) == 0) hole = std::max<int64_t>(0, int64_t(info.st_size) - at);
  } else if (data < 0) {
    file.Holes = 0;  // the file system cannot tell: all is data
  } else if (data > at) {
    hole = data - at;
  } else {
    const off_t end = lseek(file.Handle, at, SEEK_HOLE);
    if (end > at) file.DataEnd = end;
    else file.Holes = 0;
  }
  lseek(file.Handle, at, SEEK_SET);  // the looks moved the host's position
  return hole;
}
}  // namespace

int64_t DataAhead(DosFile& file) {
  if (HoleAt(file) > 0) return 0;
  // Past a hole that ends the file the data's end lies behind: nothing is ahead (a count
  // taken from a negative figure would read past any buffer).
  return file.Holes == 1 ? std::max<int64_t>(0, file.DataEnd - file.Position) : INT64_MAX;
}

int64_t SkipHole(DosFile& source, DosFile& target) {
  if (target.Handle < 0 || target.Text) return 0;
  const int64_t hole = HoleAt(source);
  if (hole <= 0 || !StillAsWritten(target, target.Handle)) return 0;
  ForgetFileFacts();
  const int64_t end = target.Position + hole;
  // The target grows by the hole's length without taking room; it ends in a hole too.
  if ((target.Size >= 0 && end <= target.Size ? 0 : ftruncate(target.Handle, off_t(end))) != 0 ||
      lseek(target.Handle, off_t(end), SEEK_SET) < 0) {
    FailWith(DosCodeOf(errno, IoKind::Write));
    return 0;
  }
  NoteOwnWrite(target, target.Handle);
  lseek(source.Handle, off_t(source.Position + hole), SEEK_SET);
  source.Position += hole;
  source.AtEnd = false;
  target.Position = end;
  for (DosFile* file : {&source, &target})
    if (file->Size >= 0) file->Size = std::max(file->Size, file->Position);
  return hole;
}

uint32_t BlockCopy(DosFile& source, DosFile& target, uint32_t count) {
  if (!Seams.KernelCopyAllowed || source.KernelCopyRefused || source.Handle < 0 || target.Handle < 0 || source.Text ||
      target.Text)
    return 0;
  if (!StillAsWritten(target, target.Handle)) return 0;
  count = uint32_t(std::min<int64_t>(count, DataAhead(source)));  // a hole is kept, never copied
  // Up to the size the open saw, the kernel is asked for one byte past it: stopping short at
  // that size is the end, with no call more to find it; a file grown meanwhile reads on.
  const int64_t end = source.OpenedSize;
  const bool toEnd = end > 0 && source.Position <= end && source.Position + int64_t(count) > end;
  if (toEnd) count = uint32_t(end - source.Position + 1);
  ForgetFileFacts();
  uint32_t moved = 0;
  bool atEnd = false;
  while (moved < count) {
    const size_t chunk = StoreRoom(count - moved);
    if (chunk == 0) break;  // the test's full disk: the write of the rest meets it
    const ssize_t n = copy_file_range(source.Handle, nullptr, target.Handle, nullptr, chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end, or a file that only a read can tell the end of (/proc); an error is a
    // refusal (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, EBADF) or what read and write will report.
    if (n <= 0) {
      atEnd = n == 0 && toEnd && source.Position + moved == end;
      source.KernelCopyRefused = !atEnd;
      break;
    }
    moved += uint32_t(n);
    StoredBytes(size_t(n));
    if (toEnd && source.Position + moved == end && moved < count) {
      atEnd = true;
      break;
    }
  }
  NoteOwnWrite(target, target.Handle);
  KernelCopied += moved;
  for (DosFile* file : {&source, &target}) {
    file->Position += moved;
    if (file->Size >= 0) file->Size = std::max(file->Size, file->Position);
  }
  if (moved > 0 || atEnd) source.AtEnd = atEnd;
  return moved;
}

int64_t FileSizeOf(DosFile& file) {
  if (!IsOpen(file)) return 0;
  return TakeSize(file) ? file.Size : 0;
}

// The position is the record's own. Short of the size last seen only a read that met the end
// ends the file; at or past it a look at the next byte decides, so a file that grew meanwhile
// reads on.
bool EndOfFile(DosFile& file) {
  if (!IsOpen(file)) return true;
  if (file.Text) return TextAtEnd(file);
  if (file.AtEnd) return true;
  if (file.Position < file.Size) return false;
  char next = 0;
  ssize_t n = -1;
  do n = pread(file.Handle, &next, 1, file.Position);
  while (n < 0 && errno == EINTR);
  if (n >= 0) return n == 0;
  // No look possible (opened for writing only): the size decides.
  if (!TakeSize(file)) return true;
  return file.Position >= file.Size;
}

bool SameHostFile(std::string_view dosNameA, std::string_view dosNameB) {
  const ResolvedPath a = ResolveDosPath(dosNameA.substr(0, FileNameCapacity));
  const ResolvedPath b = ResolveDosPath(dosNameB.substr(0, FileNameCapacity));
  struct stat infoA{}, infoB{};
  if (a.Host.empty() || b.Host.empty() || stat(a.Host.c_str(), &infoA) != 0 || stat(b.Host.c_str(), &infoB) != 0)
    return false;
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

bool NamesDirectory(std::string_view dosName) {
  const ResolvedPath path = ResolveDosPath(dosName.substr(0, FileNameCapacity));
  struct stat info{};
  return !path.Host.empty() && stat(path.Host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
