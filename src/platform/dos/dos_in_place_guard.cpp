// A file written in place is the copy's alone: an exclusive lock on it for the whole copy,
// writes of this program refused where another holds one, and a watch between blocks for a
// change by another program, which ends the copy and leaves that program's file and the backup.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/code_page_866.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/host_code_set.h"

namespace {
constexpr uint16_t AccessDenied = 5;

// The whole file, however long it grows.
struct flock WholeFile(short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// A file system that keeps no locks (some network and FUSE ones) lets the copy go on
// unguarded, as every other program there is.
bool NoLocksKept(int error) { return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP; }

WrittenStamp StampOf(const struct stat& info) {
  return {int64_t(info.st_size), int64_t(info.st_ctim.tv_sec), uint32_t(info.st_ctim.tv_nsec)};
}

bool SameStamp(const WrittenStamp& a, const WrittenStamp& b) {
  return a.Size == b.Size && a.ChangedSeconds == b.ChangedSeconds && a.ChangedNanoseconds == b.ChangedNanoseconds;
}

// The host path in code page 866, a character it lacks as "?".
std::string Cp866Of(std::string_view host) {
  std::string text;
  for (size_t at = 0; at < host.size();) {
    const int byte = UnicodeToCp866(NextHostChar(host, at));
    text += byte < 0 ? '?' : char(byte);
  }
  return text;
}
}  // namespace

namespace dos_detail {

bool LockForWritingInPlace(int fd) {
  struct flock lock = WholeFile(F_WRLCK);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 || NoLocksKept(errno);
}

bool LockedByAnother(int fd) {
  struct flock lock = WholeFile(F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool PathLockedByAnother(const std::string& host) {
  constexpr int Asking = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(host.c_str(), O_RDONLY | Asking);
  if (fd < 0 && errno == EACCES) fd = open(host.c_str(), O_WRONLY | Asking);
  const bool locked = fd >= 0 && LockedByAnother(fd);
  if (fd >= 0) close(fd);
  return locked;
}

void NoteOwnWrite(DosFile& file, int fd) {
  struct stat info{};
  if (file.Target == TargetState::InPlace) file.LeftByCopy = fstat(fd, &info) == 0 ? StampOf(info) : WrittenStamp{};
}

bool StillAsWritten(DosFile& file, int fd) {
  struct stat info{};
  if (file.Target != TargetState::InPlace || file.LeftByCopy.Size < 0 || fstat(fd, &info) != 0 ||
      SameStamp(StampOf(info), file.LeftByCopy))
    return true;
  // Another program wrote the file between two blocks (or after the last one, before the
  // close that would let its backup go): writing its old bytes back would undo
  // that program's work, and going on would mix both. The file stays as it is, and so does
  // its backup, which the report names.
  ForgetUnfinished(file.Made);
  file.Target = TargetState::ChangedByAnother;
  FailWith(AccessDenied);
  PendingIoNote = std::string("Прежнее содержимое файла сохранено в "_cp866) +
                  Cp866Of(JoinHost(file.Made.HostDir, file.Made.HostName));
  return false;
}

}  // namespace dos_detail
