// Reads the names in a host directory, in several parts at once where the file system lets
// a reader start at any position of an ordered directory (ext4's hash-indexed directories).
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos/dos_internal.h"

namespace dos_detail {

namespace {

constexpr long Ext4Magic = 0xEF53;
// An indexed ext4 directory orders its entries by the hash of their names; a 64-bit reader
// sees that hash as the position, from 0 to the position at the end.
constexpr uint64_t HashPositionsEnd = 0x7fffffffffffffffull;
constexpr size_t ReadChunk = 256 * 1024;
constexpr size_t PartChunk = 64 * 1024;  // each of several parts reads less at a time

struct LinuxDirent64 {
  uint64_t Inode;
  int64_t Offset;  // the position of the next entry
  unsigned short Length;
  unsigned char Type;
  char Name[];
};

bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Hands every name of the directory from the current position of fd to take: 0, or the
// errno of the read that failed.
int ReadWhole(int fd, const TakeDirName& take) {
  // Left uninitialised: the kernel fills only what a small directory needs of it, and only
  // those pages are ever touched.
  const std::unique_ptr<char[]> chunk(new char[ReadChunk]);
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, chunk.get(), ReadChunk);
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (long at = 0; at < got;) {
      const auto* record = reinterpret_cast<const LinuxDirent64*>(chunk.get() + at);
      at += record->Length;
      if (!IsDotOrDotDot(record->Name)) take(0, record->Name);
    }
  }
}

// One part: the entries whose positions lie in [From, To). The position of an entry is only
// known from the entry before it, so the first entry read may lie beyond To when the range
// holds none; it is kept back, and given only if the next part did not begin with it.
struct Part {
  uint64_t From = 0, To = 0;
  int Fd = -1;
  std::string First;
  bool HasFirst = false;
  int Error = 0;
  bool Unordered = false;  // positions went back: the file system is not what it seemed
};

void ReadPart(Part& part, size_t index, const TakeDirName& take) {
  if (lseek(part.Fd, off_t(part.From), SEEK_SET) < 0) {
    part.Error = errno;
    return;
  }
  const std::unique_ptr<char[]> chunk(new char[PartChunk]);
  uint64_t position = part.From;
  for (;;) {
    const long got = syscall(SYS_getdents64, part.Fd, chunk.get(), PartChunk);
    if (got < 0) {
      part.Error = errno;
      return;
    }
    if (got == 0) return;
    for (long at = 0; at < got;) {
      const auto* record = reinterpret_cast<const LinuxDirent64*>(chunk.get() + at);
      at += record->Length;
      if (position >= part.To) return;
      if (!part.HasFirst) {
        part.First = record->Name;
        part.HasFirst = true;
      } else if (!IsDotOrDotDot(record->Name)) {
        take(index, record->Name);
      }
      if (uint64_t(record->Offset) < position) {
        part.Unordered = true;
        return;
      }
      position = uint64_t(record->Offset);
    }
  }
}

}  // namespace

// Positions in an indexed ext4 directory are hashes a reader may seek to.
bool ReadableInParts(int fd) {
  struct statfs volume{};
  int flags = 0;
  return fstatfs(fd, &volume) == 0 && volume.f_type == Ext4Magic && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & FS_INDEX_FL) != 0;
}

size_t UsableCores() {
  static const size_t cores = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return size_t(1);
    return size_t(std::max(1, CPU_COUNT(&allowed)));
  }();
  return cores;
}

void InParallel(size_t count, const std::function<void(size_t)>& work) {
  std::vector<std::thread> threads;
  if (count > 1) {
    // The helpers take no signals: they stay with the main thread, whose handlers set
    // flags and wake its key wait.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      for (size_t i = 1; i < count; ++i) threads.emplace_back(work, i);
    } catch (const std::system_error&) {
      // No more threads to be had (a process limit, memory): the rest is done here.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  for (size_t i = threads.size() + 1; i < count; ++i) work(i);
  if (count > 0) work(0);
  for (std::thread& thread : threads) thread.join();
}

int ReadDirNames(int fd, size_t& parts, const TakeDirName& take) {
  if (parts > 1 && !ReadableInParts(fd)) parts = 1;
  std::vector<Part> split(parts);
  for (size_t i = 1; i < parts && parts > 1; ++i) {
    split[i].Fd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (split[i].Fd < 0) parts = 1;  // "." cannot be looked up: read it in one
  }
  if (parts == 1) {
    for (Part& part : split)
      if (part.Fd >= 0) close(part.Fd);
    return ReadWhole(fd, take);
  }
  const uint64_t span = HashPositionsEnd / parts + 1;
  split[0].Fd = fd;
  for (size_t i = 0; i < parts; ++i) {
    split[i].From = i * span;
    split[i].To = i + 1 == parts ? UINT64_MAX : (i + 1) * span;
  }
  InParallel(parts, [&split, &take](size_t i) { ReadPart(split[i], i, take); });
  int error = 0;
  bool unordered = false;
  for (size_t i = 0; i < parts; ++i) {
    if (i > 0) close(split[i].Fd);
    if (split[i].Error != 0 && error == 0) error = split[i].Error;
    unordered = unordered || split[i].Unordered;
  }
  if (error != 0) return error;
  if (unordered) {
    parts = 1;
    return lseek(fd, 0, SEEK_SET) < 0 ? errno : EAGAIN;
  }
  for (size_t i = 0; i < parts; ++i) {
    const bool nextBeginsWithIt = i + 1 < parts && split[i + 1].HasFirst && split[i + 1].First == split[i].First;
    if (split[i].HasFirst && !nextBeginsWithIt && !IsDotOrDotDot(split[i].First.c_str())) take(i, split[i].First.c_str());
  }
  return 0;
}

}  // namespace dos_detail
