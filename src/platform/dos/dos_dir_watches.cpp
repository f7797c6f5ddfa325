// Watches on the directories whose tables are kept: whether anything but the program's own
// new names changed a directory since it was read, so that its table can serve a listing.
#include <pthread.h>
#include <sys/inotify.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos_internal.h"

namespace dos_detail {

namespace {

// Only file systems whose every change goes through this machine's kernel tell a watch of
// it; a network file system does not see another machine's change, and one stacked over
// another (overlay, FUSE) not a change made below it.
constexpr unsigned long LocalFileSystems[] = {
    EXT4_SUPER_MAGIC,  // ext2 and ext3 too
    XFS_SUPER_MAGIC,
    BTRFS_SUPER_MAGIC,
    TMPFS_MAGIC,
    RAMFS_MAGIC,
    F2FS_SUPER_MAGIC,
};
constexpr uint32_t NameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ONLYDIR;
constexpr size_t EventBytes = 16 * 1024;

struct Watched {
  unsigned Users = 0;
  uint64_t Epoch = 0;              // a watch number the kernel gave again starts a new epoch
  uint64_t Foreign = 0;            // changes not the program's own, seen so far
  bool Gone = false;               // the kernel dropped the watch (the directory went)
  std::vector<std::string> Expected;  // names the program made there, not yet seen as events
};

int Inotify = -2;  // -2: not yet opened; -1: none to be had
uint64_t NextEpoch = 1;
std::unordered_map<int, Watched> Watches;

bool Local(int dirFd) {
  struct statfs info{};
  if (fstatfs(dirFd, &info) != 0) return false;
  return std::find(std::begin(LocalFileSystems), std::end(LocalFileSystems), (unsigned long)info.f_type) !=
         std::end(LocalFileSystems);
}

void Take(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    for (auto& [wd, watched] : Watches) ++watched.Foreign;  // what was lost is unknown
    return;
  }
  const auto it = Watches.find(event.wd);
  if (it == Watches.end()) return;
  Watched& watched = it->second;
  if (event.mask & IN_IGNORED) {
    watched.Gone = true;
    ++watched.Foreign;
    return;
  }
  if ((event.mask & IN_CREATE) && event.len > 0) {
    const auto own = std::find(watched.Expected.begin(), watched.Expected.end(), std::string_view(event.name));
    if (own != watched.Expected.end()) {
      watched.Expected.erase(own);
      return;
    }
  }
  ++watched.Foreign;
}

void TakeWatchEvents() {
  if (Inotify < 0) return;
  alignas(inotify_event) char buffer[EventBytes];
  for (;;) {
    const ssize_t n = read(Inotify, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      Take(*event);
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
}

// A child forked without an exec shares the parent's queue of events: it reads none of
// them, and trusts no watch of the parent's.
void ForgetWatchesInChild() {
  if (Inotify >= 0) close(Inotify);
  Inotify = -2;
  Watches.clear();
}

}  // namespace

DirWatch ArmWatch(int dirFd) {
  if (Inotify == -2) {
    Inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetWatchesInChild) == 0;
    if (!registered && Inotify >= 0) {
      close(Inotify);
      Inotify = -1;
    }
  }
  if (Inotify < 0 || !Local(dirFd)) return {};
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", dirFd);
  TakeWatchEvents();  // what came before the watch is no part of it
  const int wd = inotify_add_watch(Inotify, self, NameChanges);
  if (wd < 0) return {};  // the limit of watches reached, or no /proc
  Watched& watched = Watches[wd];
  if (watched.Users == 0 || watched.Gone) watched = Watched{0, NextEpoch++, 0, false, {}};
  ++watched.Users;
  return {wd, watched.Epoch, watched.Foreign};
}

void DropWatch(const DirWatch& watch) {
  const auto it = Watches.find(watch.Number);
  if (watch.Number < 0 || it == Watches.end() || it->second.Epoch != watch.Epoch) return;
  if (--it->second.Users > 0) return;
  if (!it->second.Gone) inotify_rm_watch(Inotify, watch.Number);
  Watches.erase(it);
}

void ExpectOwnName(const DirWatch& watch, std::string_view host) {
  const auto it = Watches.find(watch.Number);
  if (watch.Number >= 0 && it != Watches.end() && it->second.Epoch == watch.Epoch)
    it->second.Expected.emplace_back(host);
}

bool QuietSinceArmed(const DirWatch& watch) {
  if (watch.Number < 0) return false;
  TakeWatchEvents();
  const auto it = Watches.find(watch.Number);
  return it != Watches.end() && it->second.Epoch == watch.Epoch && !it->second.Gone &&
         it->second.Foreign == watch.ForeignAtArming;
}

}  // namespace dos_detail
