// How long a directory's table trusts the program's own changes: a change by another program
// in the same tick of the directory's stamps as a file the program made is seen once that
// short time has passed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/dos/dos.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"

namespace {
constexpr int64_t NanosecondsPerSecond = 1'000'000'000;

struct Stamps {
  timespec Modified{}, Changed{};
  bool operator==(const Stamps& other) const {
    return Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
           Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
  }
};

Stamps StampsOf(const std::string& dir) {
  struct stat info{};
  stat(dir.c_str(), &info);
  return {info.st_mtim, info.st_ctim};
}

// A private mount namespace, as root or else as the root of a user namespace of one's own
// (where an ordinary user may mount a ramfs).
bool OwnMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  const auto put = [](const char* file, const std::string& text) {
    const int fd = open(file, O_WRONLY);
    const bool done = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) close(fd);
    return done;
  };
  return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + uid + " 1") &&
         put("/proc/self/gid_map", "0 " + gid + " 1") &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether a lookup of the name finds its file (a listing reads the directory afresh anyway).
bool Opens(const std::string& dosPath) {
  DosFile file;
  AssignFile(file, dosPath);
  ResetText(file);
  const bool opened = TakeIoError() == 0;
  if (opened) CloseFile(file);
  TakeIoError();
  return opened;
}
}  // namespace

// On a file system whose stamps follow the coarse clock (ramfs: tmpfs and disks stamp a
// change apart from one just looked at), in a child with a mount of its own.
TEST(DosOwnChanges, AChangeHiddenBehindTheProgramsOwnIsSeenAfterASecondAndAHalf) {
  DosSandbox box;
  box.Dir("sub");
  const std::string dir = box.Host("sub");
  constexpr int Seen = 0, Hidden = 1, NeverTheSameTick = 2, SeenAtOnce = 3;
  const int result = InChild([&] {
    if (!OwnMountNamespace() || mount("ramfs", dir.c_str(), "ramfs", 0, nullptr) != 0)
      return MountNotPermitted;
    // The program makes a file; another program makes one in the same tick of the host's
    // clock, which leaves the directory's stamps as they were just after the program's.
    std::string other;
    auto madeAt = std::chrono::steady_clock::now();
    for (int attempt = 0; attempt < 100 && other.empty(); ++attempt) {
      NamesOf(ListDos("C:\\SUB\\*.*"));  // the table, read and kept
      DosFile made;
      AssignFile(made, "C:\\SUB\\MADE" + std::to_string(attempt) + ".TXT");
      madeAt = std::chrono::steady_clock::now();
      RewriteText(made);
      const Stamps after = StampsOf(dir);
      const std::string name = "OTHER" + std::to_string(attempt) + ".TXT";
      close(open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
      if (StampsOf(dir) == after) other = name;
      CloseFile(made);
      TakeIoError();
    }
    if (other.empty()) return NeverTheSameTick;
    // Within the window the table is trusted (when this child got that far in time).
    if (std::chrono::steady_clock::now() - madeAt < std::chrono::milliseconds(500) && Opens("C:\\SUB\\" + other))
      return SeenAtOnce;
    ShiftTableClockForTests(NanosecondsPerSecond * 3 / 2);
    return Opens("C:\\SUB\\" + other) ? Seen : Hidden;
  });
  if (result == MountNotPermitted) GTEST_SKIP() << "no ramfs can be mounted here";
  EXPECT_EQ(result, Seen);
}

// Copies into one directory, one after another, read it once: after the first, no lookup of
// the next one's source or target reads a directory again, as each new target joined its
// directory's table, linked from a file without a name or renamed from a hidden one.
TEST(DosOwnChanges, CopiesIntoOneDirectoryReadItOnce) {
  DosSandbox box;
  constexpr int Files = 12;
  const auto name = [](int i) { return std::string(1, char('A' + i)) + ".DAT"; };
  for (int i = 0; i < Files; ++i) box.File(name(i), std::string(size_t(100 + i), 'x'));
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed);
    const std::string out = unnamed ? "OUT1" : "OUT2";
    box.Dir(out);
    // Directories that changed long ago: a table of one is trusted however coarse its stamps.
    const timespec anHourAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    for (const std::string& dir : {box.Root, box.Host(out)})
      ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), anHourAgo, 0), 0);
    AllowUnnamedFilesForTests(unnamed);
    int64_t afterFirst = 0;
    for (int i = 0; i < Files; ++i) {
      DosFile source, target;
      AssignFile(source, "C:\\" + name(i));
      OpenMode = 0;
      ResetBlocks(source);
      AssignFile(target, "C:\\" + out + "\\" + name(i));
      RewriteBlocksLike(target, source);
      std::string bytes(size_t(100 + i), '\0');
      BlockRead(source, bytes.data(), uint32_t(bytes.size()));
      BlockWrite(target, bytes.data(), uint32_t(bytes.size()));
      CloseFile(target);
      CloseFile(source);
      ASSERT_EQ(TakeIoError(), 0);
      if (i == 0) afterFirst = DirectoryReadingsForTests();
    }
    AllowUnnamedFilesForTests(true);
    OpenMode = 2;
    EXPECT_EQ(DirectoryReadingsForTests() - afterFirst, 0);
    for (int i = 0; i < Files; ++i) EXPECT_EQ(box.Read(out + "/" + name(i)), std::string(size_t(100 + i), 'x'));
  }
}
