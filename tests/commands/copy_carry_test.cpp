// What a replaced file keeps: renamed over, the new file has all the old one had (owner,
// group, mode, ACL, attributes, inode flags) and nothing of its own; where it cannot, the old
// file is written in place.
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/dos/dos.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"

namespace fs = std::filesystem;

namespace {
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534, UsersGroup = 100;

// ACL entries as the kernel keeps them in system.posix_acl_*.
struct AclEntry { uint16_t Tag, Perm; uint32_t Id; };
constexpr uint16_t UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20;
constexpr uint32_t NoId = 0xFFFFFFFF;

std::string AclValue(const std::vector<AclEntry>& entries) {
  constexpr uint32_t Version = 2;
  std::string value(reinterpret_cast<const char*>(&Version), sizeof Version);
  value.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(AclEntry));
  return value;
}

// A file capability (cap_net_raw, permitted and effective) as security.capability holds it.
std::string CapabilityValue() {
  const uint32_t words[5] = {0x02000001, 1u << 13, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

ino_t InodeOf(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// As the user nobody, whose groups are nogroup and users (a file of the user's may be given
// either group), with a state directory of the user's own at state.
int InChildAsNobodyOfTwoGroups(const std::string& state, const std::function<int()>& body) {
  return InChild([&] {
    const gid_t groups[] = {NoGroup, UsersGroup};
    if (setgroups(2, groups) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0) return 253;
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    return body();
  });
}

// Sets inode flags with chattr ("+d +A").
void Chattr(const std::string& flags, const std::string& file) {
  ASSERT_EQ(system(("chattr " + flags + " '" + file + "'").c_str()), 0) << flags;
}

class CopyCarry : public ::testing::Test {
 protected:
  RecordingBackend& Recorder = FreshRecordingConsole();
  TempDrives Drives;
  const std::string Bytes = PatternBytes(70000);
  const std::string Dir = Drives.Host("DST");
  const std::string Target = Dir + "/old.bin";
  const std::string UserState = Drives.Home + "/user-state";
  void SetUp() override {
    fs::create_directories(UserState);
    ASSERT_EQ(chown(UserState.c_str(), Nobody, NoGroup), 0);
    WriteHostFile(Drives.Host("new.bin"), Bytes);
    chmod(Drives.Root.c_str(), 0755);
    fs::create_directory(Dir);
    chmod(Dir.c_str(), 0777);
    WriteHostFile(Target, "the old bytes");
    chmod(Target.c_str(), 0640);
  }
  // In a child with a mount namespace of its own, a small file system of the type given
  // (ext4, btrfs) loop-mounted over the drive, laid out again as the fixture lays it: for
  // inode flags the test directory's file system does not keep. 1 for a failure there;
  // MountNotPermitted where no such file system can be made or mounted.
  int OnOwnFileSystem(const std::string& type, const std::function<void()>& body) {
    const std::string image = Drives.Root + "." + type;
    const std::string make = "truncate -s 128M '" + image + "' && mkfs." + type + " -q " +
                             (type == "btrfs" ? "-f" : "-F") + " '" + image + "' >/dev/null 2>&1";
    const int result = system(make.c_str()) != 0 ? MountNotPermitted : InChild([&] {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          system(("mount -o loop '" + image + "' '" + Drives.Root + "' 2>/dev/null").c_str()) != 0)
        return MountNotPermitted;
      fs::create_directory(Drives.Home);
      SetUp();
      body();
      return HasFailure() ? 1 : 0;
    });
    unlink(image.c_str());
    return result;
  }
};

enum class Way { Renamed, InPlace };
struct Case {
  const char* What;
  bool AsUser;  // the copy runs as nobody (of the groups nogroup and users)
  std::function<void(const std::string& dir, const std::string& file)> Arrange;
  Way Expected;
  const char* Dropped;  // an attribute the kernel drops from a file given new bytes
  // The inode flags the case sets (chattr's), which the test directory's file system may not
  // keep: then they are set on a file system of this type made for the case.
  const char* Flags = nullptr;
  const char* FileSystem = "ext4";
};
}  // namespace

// Each target after F5: its bytes are the copy's, everything else as before, renamed over
// where a new file can carry all that, written in place where it cannot; nothing else is left
// in the directory.
TEST_F(CopyCarry, AReplacedFileKeepsExactlyWhatItHadOrIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "the fixtures need files of other users and groups";
  const std::string capability = CapabilityValue();
  const Case cases[] = {
      {"no ACL of its own, in a directory whose default ACL gives nobody rwx", false,
       [](const std::string& dir, const std::string&) {
         const std::string acl = AclValue({{UserObj, 7, NoId}, {User, 7, Nobody}, {GroupObj, 5, NoId},
                                           {Mask, 7, NoId}, {Other, 5, NoId}});
         ASSERT_EQ(setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0) << strerror(errno);
       },
       Way::Renamed, nullptr},
      {"root's file of the group nogroup", false,
       [](const std::string&, const std::string& file) { ASSERT_EQ(chown(file.c_str(), 0, NoGroup), 0); },
       Way::Renamed, nullptr},
      {"the user's own file of the user's other group", true,
       [](const std::string&, const std::string& file) { ASSERT_EQ(chown(file.c_str(), Nobody, UsersGroup), 0); },
       Way::Renamed, nullptr},
      {"the user's own file with a capability that only root may give", true,
       [&](const std::string&, const std::string& file) {
         ASSERT_EQ(chown(file.c_str(), Nobody, NoGroup), 0);
         ASSERT_EQ(setxattr(file.c_str(), "security.capability", capability.data(), capability.size(), 0), 0)
             << strerror(errno);
       },
       Way::InPlace, "security.capability"},
      {"root's file marked no-dump and no-atime (chattr +d +A)", false,
       [](const std::string&, const std::string& file) { Chattr("+d +A", file); }, Way::Renamed, nullptr, "+d +A"},
      {"the user's own file marked no-dump and no-atime", true,
       [](const std::string&, const std::string& file) {
         ASSERT_EQ(chown(file.c_str(), Nobody, NoGroup), 0);
         Chattr("+d +A", file);
       },
       Way::Renamed, nullptr, "+d +A"},
      {"a database's file marked no copy-on-write (chattr +C, set while it was empty)", false,
       [](const std::string&, const std::string& file) {
         WriteHostFile(file, "");
         Chattr("+C", file);
         WriteHostFile(file, "the old bytes");
       },
       Way::Renamed, nullptr, "+C", "btrfs"},
  };
  // Whether the test directory's file system keeps the flags given.
  const auto keeps = [&](const std::string& flags) {
    const std::string probe = Dir + "/probe";
    WriteHostFile(probe, "");
    const bool kept = system(("chattr " + flags + " '" + probe + "' 2>/dev/null").c_str()) == 0;
    fs::remove(probe);
    return kept;
  };
  const auto check = [&](const Case& c) {
    c.Arrange(Dir, Target);
    // The whole directory after the copy: as before, but for the file's bytes (and a
    // capability, which the kernel drops from a file given new bytes).
    HostTree want = TreeOf(Dir);
    want["old.bin"].Bytes = Bytes;
    if (c.Dropped) want["old.bin"].Attributes.erase(c.Dropped);
    const ino_t inode = InodeOf(Target);
    const auto copy = [&] {
      CopyFileWithProgress("C:\\NEW.BIN", "C:\\DST\\OLD.BIN");
      return Recorder.AtKeys.empty() && PendingIoError == 0 ? 0 : 1;
    };
    EXPECT_EQ(c.AsUser ? InChildAsNobodyOfTwoGroups(UserState, copy) : InChild(copy), 0);
    EXPECT_EQ(TreeOf(Dir), want);
    EXPECT_EQ(InodeOf(Target) == inode, c.Expected == Way::InPlace);
    fs::remove_all(Dir);
    SetUp();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (!c.Flags || keeps(c.Flags)) {
      check(c);
      continue;
    }
    const int result = OnOwnFileSystem(c.FileSystem, [&] { check(c); });
    if (result == MountNotPermitted)
      printf("SKIP: %s: the test directory's file system keeps no such flag, and no %s can be made and mounted\n",
             c.What, c.FileSystem);
    else
      EXPECT_EQ(result, 0);
  }
}
