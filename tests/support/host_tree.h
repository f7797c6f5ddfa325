// What a host directory holds, whole, for the tests' "nothing else changed" checks: every
// entry below it with its bytes, kind, mode, owner, links, extended attributes and inode flags.
#pragma once
#include <map>
#include <ostream>
#include <string>

struct HostEntry {
  std::string Bytes;   // a file's bytes, where a symbolic link leads; "" for anything else
  unsigned Mode = 0;   // the kind and the permission bits, as stat gives them
  unsigned Owner = 0, Group = 0;
  unsigned Links = 0;  // a directory's count too: a directory that came or went below it shows
  // FS_IOC_GETFLAGS (immutable, append-only, no-dump, ...); -1 where the file system keeps
  // none, or for what is not a file or a directory; -2 where they could not be read.
  long Flags = -1;
  // Every extended attribute by its name: access and default ACLs (system.posix_acl_*), file
  // capabilities (security.capability), the user.* ones.
  std::map<std::string, std::string> Attributes;
  bool operator==(const HostEntry&) const = default;
};
// A short picture of an entry for a failed comparison: long bytes as their size and first bytes.
void PrintTo(const HostEntry& entry, std::ostream* out);

// Entries by their path below the directory ("sub/name"), a directory's with a "/" ("sub/");
// the directory itself as "./". Times are left out: reading a file changes them.
using HostTree = std::map<std::string, HostEntry>;
HostTree TreeOf(const std::string& dir);

// The names and bytes alone (where a link leads as "-> where"), the directory itself left
// out: what a test that states the whole of what a folder holds compares with.
std::map<std::string, std::string> ContentsOf(const std::string& dir);
