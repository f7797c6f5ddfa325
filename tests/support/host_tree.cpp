// Reads a whole host tree for the tests' "nothing else changed" checks: names, bytes, modes,
// owners, links, extended attributes (ACLs and capabilities among them) and inode flags.
#include "support/host_tree.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A test that cannot read what it compares fails, rather than pass on two empty readings; the
// entry says so too, for a reading in a forked child whose failures the test never sees.
std::string Unreadable(const std::string& path, const char* what) {
  const std::string said = "(cannot read the " + std::string(what) + ": " + strerror(errno) + ")";
  ADD_FAILURE() << path << ": " << said;
  return said;
}

// Read straight into one string: trees of several hundred megabytes are compared whole.
std::string BytesOf(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Unreadable(path, "bytes");
  std::string bytes(size_t(size), '\0');
  size_t got = 0;
  for (ssize_t n = 1; n > 0; got += size_t(n)) {
    if (got == bytes.size()) bytes.resize(bytes.size() + 65536);
    while ((n = read(fd, bytes.data() + got, bytes.size() - got)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
      close(fd);
      return Unreadable(path, "bytes");
    }
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

// Asks for the size and then for the value, again where it grew in between; nothing when the
// call fails (errno says why).
template <typename Call>
std::optional<std::string> Sized(Call call) {
  for (;;) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> buffer(size_t(size) + 1);
    const ssize_t got = call(buffer.data(), buffer.size());
    if (got >= 0) return std::string(buffer.data(), size_t(got));
    if (errno != ERANGE) return std::nullopt;
  }
}

std::map<std::string, std::string> AttributesOf(const std::string& path) {
  std::map<std::string, std::string> attributes;
  const auto names = Sized([&](char* to, size_t size) { return llistxattr(path.c_str(), to, size); });
  if (!names) return {{"", Unreadable(path, "attribute names")}};
  for (size_t at = 0; at < names->size(); at += strlen(names->c_str() + at) + 1) {
    const char* name = names->c_str() + at;
    const auto value = Sized([&](char* to, size_t size) { return lgetxattr(path.c_str(), name, to, size); });
    attributes[name] = value ? *value : Unreadable(path, name);
  }
  return attributes;
}

// Opened without following a link and without blocking; devices, sockets and fifos are left
// alone (an open can have effects there), and so are links, which have no flags of their own.
constexpr long NoFlags = -1, UnreadableFlags = -2;
long FlagsOf(const std::string& path, mode_t mode) {
  if (!S_ISREG(mode) && !S_ISDIR(mode)) return NoFlags;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Unreadable(path, "inode flags"), UnreadableFlags;
  int flags = 0;
  const int got = ioctl(fd, FS_IOC_GETFLAGS, &flags);
  const int error = errno;
  close(fd);
  if (got == 0) return flags;
  errno = error;
  if (error == ENOTTY || error == EOPNOTSUPP || error == EINVAL) return NoFlags;
  return Unreadable(path, "inode flags"), UnreadableFlags;
}

HostEntry EntryOf(const std::string& path) {
  struct stat info{};
  HostEntry entry;
  if (lstat(path.c_str(), &info) != 0) {
    entry.Bytes = Unreadable(path, "status");
    return entry;
  }
  if (S_ISREG(info.st_mode)) entry.Bytes = BytesOf(path, info.st_size);
  if (S_ISLNK(info.st_mode)) entry.Bytes = fs::read_symlink(path).string();
  entry.Mode = info.st_mode;
  entry.Owner = info.st_uid;
  entry.Group = info.st_gid;
  entry.Links = unsigned(info.st_nlink);
  entry.Flags = FlagsOf(path, info.st_mode);
  entry.Attributes = AttributesOf(path);
  return entry;
}

// Printable bytes as they are, others as \xHH.
std::string Shown(const std::string& bytes) {
  std::ostringstream out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') out << c;
    else out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << unsigned(c) << std::dec;
  }
  return out.str();
}

}  // namespace

void PrintTo(const HostEntry& entry, std::ostream* out) {
  constexpr size_t ShownBytes = 40;  // bytes shown of a longer file
  *out << "{mode " << std::oct << entry.Mode << std::dec << ", " << entry.Owner << ":" << entry.Group << ", links "
       << entry.Links << ", flags " << entry.Flags << ", " << entry.Bytes.size() << " bytes \""
       << Shown(entry.Bytes.substr(0, ShownBytes)) << (entry.Bytes.size() > ShownBytes ? "\"..." : "\"");
  if (entry.Bytes.size() > ShownBytes) *out << " hash " << std::hash<std::string>{}(entry.Bytes);
  for (const auto& [name, value] : entry.Attributes) *out << ", " << name << "=\"" << Shown(value) << "\"";
  *out << "}";
}

HostTree TreeOf(const std::string& dir) {
  HostTree tree;
  tree["./"] = EntryOf(dir);
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(dir).string();
    HostEntry entry = EntryOf(it->path().string());
    tree[S_ISDIR(entry.Mode) ? name + "/" : name] = std::move(entry);
  }
  return tree;
}

std::map<std::string, std::string> ContentsOf(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (auto& [name, entry] : TreeOf(dir))
    if (name != "./") contents[name] = S_ISLNK(entry.Mode) ? "-> " + entry.Bytes : std::move(entry.Bytes);
  return contents;
}
