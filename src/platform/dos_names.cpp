// 8.3 names over host names: valid short names shown in upper case, ~N aliases for the
// rest numbered in host-name order, and a per-directory table that lookups share.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>
#include <unordered_map>

#include "platform/code_page_866.h"
#include "platform/dos_internal.h"

namespace dos_detail {

namespace {

constexpr int BaseCapacity = 8, ExtCapacity = 3, AliasStemCapacity = 6;
// A table read within this time after the directory last changed is read again on the
// next lookup: the host clock that stamps directories is coarse.
constexpr long UnsettledNanoseconds = 1'000'000'000;
constexpr size_t CachedDirectories = 32;
constexpr size_t ReadChunk = 256 * 1024;

bool IsDosNameByte(uint8_t b) {
  if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) return true;
  if (b >= 0x80) return b != 0xFF;  // 0FFh is a blank that cannot be told from one
  return std::strchr("!#$%&'()-@^_`{}~", b) != nullptr && b != 0;
}

// One host character as DOS sees it: its upper-case byte, or -1 when DOS does not allow it.
int DosByteOf(char32_t ch) {
  const int b = ch < 0x80 ? int(ch) : UnicodeToCp866(ch);
  if (b < 0) return -1;
  const uint8_t upper = DosUpper(uint8_t(b));
  return IsDosNameByte(upper) ? upper : -1;
}

struct AliasParts {
  std::string Stem;  // at most six characters
  std::string Ext;   // at most three
};

AliasParts AliasPartsOf(std::string_view host) {
  // Each character becomes its DOS byte, '_' when not allowed; blanks go, dots are kept
  // apart so that leading ones and all but the last can be dropped.
  constexpr int Dot = -2, Blank = -3;
  std::vector<int> chars;
  chars.reserve(host.size());
  for (size_t pos = 0; pos < host.size();) {
    char32_t ch = 0;
    const int length = DecodeUtf8(host, pos, ch);
    if (length <= 0) {
      chars.push_back('_');
      ++pos;
      continue;
    }
    pos += size_t(length);
    if (ch == '.') chars.push_back(Dot);
    else if (ch == ' ') chars.push_back(Blank);
    else {
      const int b = DosByteOf(ch);
      chars.push_back(b < 0 ? '_' : b);
    }
  }
  std::erase(chars, Blank);
  size_t first = 0;
  while (first < chars.size() && chars[first] == Dot) ++first;
  size_t lastDot = chars.size();
  for (size_t i = first; i < chars.size(); ++i)
    if (chars[i] == Dot) lastDot = i;
  AliasParts parts;
  for (size_t i = first; i < lastDot && parts.Stem.size() < AliasStemCapacity; ++i)
    if (chars[i] != Dot) parts.Stem += char(chars[i]);
  for (size_t i = lastDot + 1; i < chars.size() && parts.Ext.size() < ExtCapacity; ++i)
    parts.Ext += char(chars[i]);
  if (parts.Stem.empty()) parts.Stem.assign(1, '_');
  return parts;
}

std::string AliasName(const AliasParts& parts, unsigned number) {
  std::string tail(1, '~');
  tail += std::to_string(number);
  const size_t keep = std::min(parts.Stem.size(), BaseCapacity - std::min<size_t>(tail.size(), BaseCapacity));
  std::string name = parts.Stem.substr(0, keep);
  name += tail;
  if (!parts.Ext.empty()) {
    name += '.';
    name += parts.Ext;
  }
  return name;
}

// The names given so far in one directory, as an open-addressed set of fixed-size keys.
class NameSet {
 public:
  explicit NameSet(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2 + 16) capacity *= 2;
    Slots.assign(capacity, Key{});
    Mask = capacity - 1;
  }
  // False when the name was already there.
  bool Insert(std::string_view name) {
    Key key{};
    std::memcpy(key.data(), name.data(), std::min<size_t>(name.size(), DosNameCapacity));
    uint64_t hash = 1469598103934665603ull;
    for (char c : key) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    for (size_t i = hash & Mask;; i = (i + 1) & Mask) {
      if (Slots[i][0] == 0) {
        Slots[i] = key;
        return true;
      }
      if (Slots[i] == key) return false;
    }
  }

 private:
  using Key = std::array<char, DosNameCapacity + 1>;
  std::vector<Key> Slots;
  size_t Mask = 0;
};

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

long long NanosecondsBetween(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1'000'000'000ll + (to.tv_nsec - from.tv_nsec);
}

struct CacheSlot {
  std::string HostDir;
  std::shared_ptr<const DirTable> Table;
};
std::list<CacheSlot> Cache;  // most recent first

bool StillValid(const DirTable& table, const struct stat& now) {
  return table.Device == now.st_dev && table.Inode == now.st_ino &&
         !Later(now.st_mtim, table.Modified) && !Later(table.Modified, now.st_mtim) &&
         NanosecondsBetween(table.Modified, table.ReadAt) > UnsettledNanoseconds;
}

void Remember(const std::shared_ptr<const DirTable>& table) {
  std::erase_if(Cache, [&](const CacheSlot& slot) { return slot.HostDir == table->HostDir; });
  Cache.push_front({table->HostDir, table});
  if (Cache.size() > CachedDirectories) Cache.pop_back();
}

struct LinuxDirent64 {
  uint64_t Inode;
  int64_t Offset;
  unsigned short Length;
  unsigned char Type;
  char Name[];
};

}  // namespace

uint8_t DosUpper(uint8_t b) {
  if (b >= 'a' && b <= 'z') return uint8_t(b - 32);
  if (b >= 0xA0 && b <= 0xAF) return uint8_t(b - 0x20);  // а..п
  if (b >= 0xE0 && b <= 0xEF) return uint8_t(b - 0x50);  // р..я
  if (b >= 0xF0 && b <= 0xF7) return uint8_t(b & ~1);     // Ё ё, Є є, Ї ї, Ў ў
  return b;
}

std::string DosUpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(DosUpper(uint8_t(c)));
  return out;
}

std::string ValidShortName(std::string_view host) {
  if (host.empty() || host == "." || host == "..") return {};
  std::string name;
  size_t base = 0, ext = 0;
  bool dot = false;
  for (size_t pos = 0; pos < host.size();) {
    char32_t ch = 0;
    const int length = DecodeUtf8(host, pos, ch);
    if (length <= 0) return {};
    pos += size_t(length);
    if (ch == '.') {
      if (dot || base == 0) return {};
      dot = true;
      name += '.';
      continue;
    }
    const int b = DosByteOf(ch);
    if (b < 0) return {};
    if (++(dot ? ext : base) > size_t(dot ? ExtCapacity : BaseCapacity)) return {};
    name += char(b);
  }
  if (dot && ext == 0) return {};
  return name;
}

void AssignDosNames(DirTable& table) {
  std::vector<DirEntryName>& entries = table.Entries;
  std::vector<uint32_t> order(entries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return table.HostName(entries[a]) < table.HostName(entries[b]);
  });
  NameSet taken(entries.size());
  std::vector<bool> needsAlias(entries.size(), false);
  // Valid names first, so that no alias takes a name that a host file really has; of host
  // names that differ only in case, the first in byte order keeps the name.
  for (uint32_t i : order) {
    const std::string valid = ValidShortName(table.HostName(entries[i]));
    if (valid.empty() || !taken.Insert(valid)) {
      needsAlias[i] = true;
      continue;
    }
    std::memcpy(entries[i].Dos, valid.data(), valid.size());
  }
  std::unordered_map<std::string, unsigned> nextNumber;
  for (uint32_t i : order) {
    if (!needsAlias[i]) continue;
    const AliasParts parts = AliasPartsOf(table.HostName(entries[i]));
    unsigned& number = nextNumber.try_emplace(parts.Stem, 1).first->second;
    std::string alias = AliasName(parts, number++);
    while (!taken.Insert(alias)) alias = AliasName(parts, number++);
    std::memcpy(entries[i].Dos, alias.data(), alias.size());
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntryName& a, const DirEntryName& b) {
    return std::strcmp(a.Dos, b.Dos) < 0;
  });
}

const DirEntryName* DirTable::Find(std::string_view dosName) const {
  std::string key = DosUpperText(dosName);
  if (!key.empty() && key.back() == '.' && key != "." && key != "..") key.pop_back();  // "FOO." is FOO
  if (key.empty() || key.size() > DosNameCapacity) return nullptr;
  const auto it = std::lower_bound(Entries.begin(), Entries.end(), key, [](const DirEntryName& e, const std::string& k) {
    return std::strcmp(e.Dos, k.c_str()) < 0;
  });
  return it != Entries.end() && key == it->Dos ? &*it : nullptr;
}

std::shared_ptr<const DirTable> ReadDirTable(const std::string& hostDir, bool fresh) {
  const int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info{};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  if (!fresh) {
    for (const CacheSlot& slot : Cache) {
      if (slot.HostDir == hostDir && StillValid(*slot.Table, info)) {
        close(fd);
        return slot.Table;
      }
    }
  }
  auto table = std::make_shared<DirTable>();
  table->HostDir = hostDir;
  table->Device = info.st_dev;
  table->Inode = info.st_ino;
  table->Modified = info.st_mtim;
  std::vector<char> chunk(ReadChunk);
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, chunk.data(), chunk.size());
    if (got < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return nullptr;
    }
    if (got == 0) break;
    for (long at = 0; at < got;) {
      const auto* record = reinterpret_cast<const LinuxDirent64*>(chunk.data() + at);
      at += record->Length;
      const std::string_view name(record->Name);
      if (name == "." || name == "..") continue;
      DirEntryName entry;
      entry.HostOffset = uint32_t(table->HostNames.size());
      entry.HostLength = uint32_t(name.size());
      entry.Type = record->Type;
      table->HostNames += name;
      table->Entries.push_back(entry);
    }
  }
  close(fd);
  AssignDosNames(*table);
  clock_gettime(CLOCK_REALTIME, &table->ReadAt);
  Remember(table);
  return table;
}

}  // namespace dos_detail
