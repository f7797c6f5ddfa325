// The whole-tree reading that the "nothing else changed" checks rest on: each fact of an
// entry that a command could change by mistake makes two readings differ.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/host_tree.h"

namespace fs = std::filesystem;

namespace {
// A file, a second link of it, a link to it and a folder, in a fresh directory.
struct Fixture {
  std::string Dir;
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "qv-tree-XXXXXX").string();
    Dir = mkdtemp(pattern.data());
    fs::create_directory(Dir + "/sub");
    std::ofstream(Dir + "/sub/file", std::ios::binary) << "some bytes";
    fs::create_hard_link(Dir + "/sub/file", Dir + "/other");
    fs::create_symlink("sub/file", Dir + "/link");
  }
  ~Fixture() {
    const std::string unset = "chattr -R -i -a " + Dir + " 2>/dev/null";
    (void)!system(unset.c_str());
    fs::remove_all(Dir);
  }
  std::string At(const std::string& relative) const { return Dir + "/" + relative; }
};

bool SetFlag(const std::string& path, int flag) {
  const int fd = open(path.c_str(), O_RDONLY);
  int flags = 0;
  const bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= flag, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) close(fd);
  return done;
}

// CAP_NET_BIND_SERVICE permitted, as setcap writes it.
bool GiveCapability(const std::string& path) {
  vfs_cap_data cap{};
  cap.magic_etc = VFS_CAP_REVISION_2;
  cap.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
  return setxattr(path.c_str(), "security.capability", &cap, XATTR_CAPS_SZ_2, 0) == 0;
}

// An access ACL as the kernel keeps it: owner rw, the user nobody r, group r, mask r, others
// r; the permission bits stay 0644, so only the ACL tells.
bool GiveAcl(const std::string& path) {
  struct Entry { uint16_t Tag, Perm; uint32_t Id; };
  const struct { uint32_t Version; Entry Entries[5]; } acl = {
      2, {{0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}}};
  return setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}
}  // namespace

TEST(HostTree, EveryFactOfAnEntryThatACommandCouldChangeShows) {
  if (geteuid() != 0) GTEST_SKIP() << "owners, capabilities and the immutable flag need root";
  const struct {
    const char* What;
    std::function<bool(const Fixture&)> Change;
  } changes[] = {
      {"bytes of the same size", [](const Fixture& f) { std::ofstream(f.At("sub/file"), std::ios::binary) << "other byte"; return true; }},
      {"permission bits", [](const Fixture& f) { return chmod(f.At("sub/file").c_str(), 0600) == 0; }},
      {"the directory's own mode", [](const Fixture& f) { return chmod(f.Dir.c_str(), 0755) == 0; }},
      {"group", [](const Fixture& f) { return lchown(f.At("sub/file").c_str(), 0, 65534) == 0; }},
      {"owner of a link itself", [](const Fixture& f) { return lchown(f.At("link").c_str(), 65534, 0) == 0; }},
      {"a link count", [](const Fixture& f) { return fs::remove(f.At("other")) && (fs::copy_file(f.At("sub/file"), f.At("other")), true); }},
      {"where a link leads", [](const Fixture& f) { return fs::remove(f.At("link")) && (fs::create_symlink("other", f.At("link")), true); }},
      {"a user attribute", [](const Fixture& f) { return setxattr(f.At("sub/file").c_str(), "user.note", "x", 1, 0) == 0; }},
      {"an access ACL", [](const Fixture& f) { return GiveAcl(f.At("sub/file")); }},
      {"a capability", [](const Fixture& f) { return GiveCapability(f.At("sub/file")); }},
      {"the no-dump flag", [](const Fixture& f) { return SetFlag(f.At("sub/file"), FS_NODUMP_FL); }},
      {"the immutable flag of a directory", [](const Fixture& f) { return SetFlag(f.At("sub"), FS_IMMUTABLE_FL); }},
      {"a new empty file", [](const Fixture& f) { std::ofstream(f.At("sub/new")); return true; }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.What);
    const Fixture fixture;
    const HostTree before = TreeOf(fixture.Dir);
    EXPECT_EQ(TreeOf(fixture.Dir), before);  // reading changes nothing that is compared
    ASSERT_TRUE(change.Change(fixture)) << strerror(errno);
    EXPECT_NE(TreeOf(fixture.Dir), before);
  }
}

// The contents view: names below the folder, directories with "/", links as where they lead.
TEST(HostTree, ContentsAreTheNamesAndBytesBelowTheFolder) {
  const Fixture fixture;
  EXPECT_EQ(ContentsOf(fixture.Dir), (std::map<std::string, std::string>{
                                         {"link", "-> sub/file"}, {"other", "some bytes"}, {"sub/", ""}, {"sub/file", "some bytes"}}));
}
