// Files over host files: opening only regular files (devices, FIFOs and sockets never),
// untyped files of record size 1 with 64-bit sizes and positions, copies in the host's
// kernel, and closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

uint8_t OpenMode = 2;

namespace {

constexpr size_t FileNameCapacity = 79;
constexpr uint16_t AccessDenied = 5, InvalidAccessCode = 12, FileNotOpen = 103;
constexpr int AccessFlagsOf[] = {O_RDONLY, O_WRONLY, O_RDWR};  // by OpenMode

int64_t StoreLimit = -1;  // bytes that writes may still store; -1 = no limit
int NextCloseError = 0;   // errno the next close reports instead of its own; 0 = none
bool KernelCopyAllowed = true;
int64_t KernelCopied = 0;
std::string OpenedHostPath;  // the host path of the file OpenHostFile opened last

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
}

// A variable opened anew or bound to another name no longer stands for what it made.
void ForgetMade(DosFile& file) {
  ForgetUnfinished(file.Made);
  file.Made = {};
}

// Takes down where the file just created stands: its directory and name, and what both are.
void NoteMade(DosFile& file) {
  const size_t slash = OpenedHostPath.rfind('/');
  MadeFile& made = file.Made;
  made.HostDir = OpenedHostPath.substr(0, std::max<size_t>(slash, 1));
  made.HostName = OpenedHostPath.substr(slash + 1);
  // Identities that could not be taken stay 0: nothing matches them, so nothing is ever
  // taken back by mistake.
  struct stat info{};
  if (stat(made.HostDir.c_str(), &info) == 0) {
    made.DirDevice = info.st_dev;
    made.DirInode = info.st_ino;
  }
  if (fstat(file.Handle, &info) == 0) {
    made.Device = info.st_dev;
    made.Inode = info.st_ino;
  }
  NoteUnfinished(made);
}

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

bool IsOpen(const DosFile& file) {
  if (file.Handle >= 0) return true;
  FailWith(FileNotOpen);
  return false;
}

}  // namespace

namespace dos_detail {

int OpenHostFile(std::string_view dosName, int accessFlags, bool create, std::string_view hostNameInstead,
                 std::string* hostName, int refuseSameAs) {
  ForgetFileFacts();
  dosName = dosName.substr(0, std::min(dosName.find('\0'), FileNameCapacity));
  const ResolvedPath path = ResolveDosPathAs(dosName, hostNameInstead);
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
    struct stat other{};
    if (refuseSameAs >= 0 && fstat(refuseSameAs, &other) == 0 && other.st_dev == info.st_dev &&
        other.st_ino == info.st_ino) {
      FailWith(AccessDenied);  // emptying it would empty the open file too
      return -1;
    }
  } else if (errno != ENOENT || !create || lstat(path.Host.c_str(), &info) == 0) {
    // Missing, or a link that leads nowhere: nothing is made through a dangling link.
    FailWith(errno == ENOENT && create ? AccessDenied : DosCodeOf(errno, IoKind::Read, path.MissingDirOnTheWay));
    return -1;
  }
  // O_NONBLOCK so that a FIFO put in the file's place since the check cannot block.
  const int flags = accessFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT | O_TRUNC : 0);
  const int fd = open(path.Host.c_str(), flags, 0666);
  if (fd < 0) {
    FailWith(DosCodeOf(errno, create ? IoKind::Create : IoKind::Read, path.MissingDirOnTheWay));
    return -1;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    FailWith(AccessDenied);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!existed) NoteMadeHostFile(path.Host);
  if (hostName) *hostName = path.Host.substr(path.Host.rfind('/') + 1);
  OpenedHostPath = path.Host;
  return fd;
}

size_t StoreBytes(int fd, const char* data, size_t size) {
  ForgetFileFacts();
  size_t stored = 0;
  while (stored < size) {
    size_t chunk = size - stored;
    if (StoreLimit >= 0 && int64_t(chunk) > StoreLimit) chunk = size_t(StoreLimit);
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
    if (StoreLimit >= 0) StoreLimit -= n;
  }
  return stored;
}

}  // namespace dos_detail

void LimitStoredBytesForTests(int64_t bytes) { StoreLimit = bytes < 0 ? -1 : bytes; }
void FailNextCloseForTests(int error) { NextCloseError = error; }
void AllowKernelCopyForTests(bool allowed) { KernelCopyAllowed = allowed; }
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
  int error = close(fd) == 0 ? 0 : errno;
  if (NextCloseError != 0) error = std::exchange(NextCloseError, 0);
  // A close that fails (a write-back refused at the end: NFS, some full disks) leaves a file
  // that may miss bytes: it stays unfinished. EINTR: Linux has closed the file all the same.
  if (error != 0 && error != EINTR) FailWith(DosCodeOf(error, IoKind::Write));
  else ForgetUnfinished(file.Made);
}

void ResetBlocks(DosFile& file) {
  CloseQuietly(file);
  ForgetMade(file);
  if (OpenMode >= std::size(AccessFlagsOf)) return FailWith(InvalidAccessCode);
  file.Handle = OpenHostFile(file.Name, AccessFlagsOf[OpenMode], false, {}, &file.HostName);
}

void RewriteBlocks(DosFile& file) { RewriteBlocksLike(file, DosFile{}); }

void RewriteBlocksLike(DosFile& target, const DosFile& source) {
  CloseQuietly(target);
  ForgetMade(target);
  // Only a target of the source's own DOS name takes the source's host name.
  const bool sameName =
      !source.HostName.empty() && DosUpperText(LastPartOf(source.Name)) == DosUpperText(LastPartOf(target.Name));
  target.Handle = OpenHostFile(target.Name, O_RDWR, true, sameName ? std::string_view(source.HostName) : std::string_view(),
                               &target.HostName, source.Handle);
  if (target.Handle < 0) return;
  target.Size = 0;
  NoteMade(target);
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
  if (!IsOpen(file)) return 0;
  const size_t moved = StoreBytes(file.Handle, static_cast<const char*>(buffer), count);
  // A full disk stores less and is no failure: the count tells.
  if (moved < count && errno != ENOSPC && errno != EDQUOT)
    FailWith(errno == EBADF ? AccessDenied : DosCodeOf(errno, IoKind::Write));
  file.Position += int64_t(moved);
  if (file.Size >= 0) file.Size = std::max(file.Size, file.Position);
  return uint32_t(moved);
}

uint32_t BlockCopy(DosFile& source, DosFile& target, uint32_t count) {
  if (!KernelCopyAllowed || source.KernelCopyRefused || source.Handle < 0 || target.Handle < 0 || source.Text ||
      target.Text)
    return 0;
  ForgetFileFacts();
  uint32_t moved = 0;
  while (moved < count) {
    size_t chunk = count - moved;
    if (StoreLimit >= 0) chunk = std::min(chunk, size_t(StoreLimit));
    if (chunk == 0) break;  // the test's full disk: the write of the rest meets it
    const ssize_t n = copy_file_range(source.Handle, nullptr, target.Handle, nullptr, chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end, or a file that only a read can tell the end of (/proc); an error is a
    // refusal (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, EBADF) or what read and write will report.
    if (n <= 0) {
      source.KernelCopyRefused = true;
      break;
    }
    moved += uint32_t(n);
    if (StoreLimit >= 0) StoreLimit -= n;
  }
  KernelCopied += moved;
  for (DosFile* file : {&source, &target}) {
    file->Position += moved;
    if (file->Size >= 0) file->Size = std::max(file->Size, file->Position);
  }
  if (moved > 0) source.AtEnd = false;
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
