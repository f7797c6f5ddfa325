// 8.3 names over host names: valid short names in upper case, ~N aliases for the rest
// numbered in host-name order and kept for the run, in per-directory tables lookups share.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>
#include <optional>

#include "platform/code_page_866.h"
#include "platform/dos/dos_internal.h"

namespace dos_detail {

namespace {

constexpr int BaseCapacity = 8, ExtCapacity = 3, AliasStemCapacity = 6;
// A table read within this time after the directory last changed is read again on the
// next lookup: the host clock that stamps directories is coarse.
constexpr long UnsettledNanoseconds = 1'000'000'000;
constexpr size_t CachedDirectories = 32;
// A directory is read in parts at once from this size of it on, one part per this much.
constexpr size_t BytesPerPart = 64 * 1024;
constexpr unsigned MostParts = 8;
// A guess from the directory's size, to reserve for: a big table then never grows by copies.
constexpr size_t BytesPerExpectedEntry = 24, BytesPerExpectedName = 16;
constexpr size_t MostExpectedEntries = 1 << 20;
constexpr size_t FirstSorted = 2048;  // more than a panel holds
constexpr size_t LookAhead = 8;     // aliases ahead whose memory is fetched early

// Bytes allowed in a DOS name once upper-cased: letters, digits, the marks below, and
// code page 866's upper half but 0FFh, a blank that cannot be told from one.
constexpr std::array<bool, 256> DosNameBytes = [] {
  std::array<bool, 256> allowed{};
  for (int b = 'A'; b <= 'Z'; ++b) allowed[size_t(b)] = true;
  for (int b = '0'; b <= '9'; ++b) allowed[size_t(b)] = true;
  for (const char* c = "!#$%&'()-@^_`{}~"; *c; ++c) allowed[uint8_t(*c)] = true;
  for (int b = 0x80; b < 0xFF; ++b) allowed[size_t(b)] = true;
  return allowed;
}();

// DosByteOf for characters below 80h, looked up: most host names are nothing else.
constexpr std::array<int16_t, 0x80> AsciiDosBytes = [] {
  std::array<int16_t, 0x80> bytes{};
  for (int b = 0; b < 0x80; ++b) {
    const int upper = b >= 'a' && b <= 'z' ? b - 32 : b;
    bytes[size_t(b)] = int16_t(DosNameBytes[size_t(upper)] ? upper : -1);
  }
  return bytes;
}();

// One host character as DOS sees it: its upper-case byte, or -1 when DOS does not allow it.
int DosByteOf(char32_t ch) {
  if (ch < 0x80) return AsciiDosBytes[ch];
  const int b = UnicodeToCp866(ch);
  if (b < 0) return -1;
  const uint8_t upper = DosUpper(uint8_t(b));
  return DosNameBytes[upper] ? upper : -1;
}

// The next character of a host name (bytes below 80h at once), or -1 for a byte that is
// not valid UTF-8, which then counts as one character.
char32_t NextChar(std::string_view host, size_t& pos) {
  const auto b = uint8_t(host[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  char32_t ch = 0;
  const int length = DecodeUtf8(host, pos, ch);
  if (length <= 0) {
    ++pos;
    return char32_t(-1);
  }
  pos += size_t(length);
  return ch;
}

// A DOS name (at most 12 bytes, zero-padded) as two integers that order as its bytes do.
struct NameKey {
  uint64_t High = 0;
  uint32_t Low = 0;
  bool operator==(const NameKey&) const = default;
  auto operator<=>(const NameKey&) const = default;
};

NameKey KeyOf(const char* name) {
  uint64_t high;
  uint32_t low;
  std::memcpy(&high, name, sizeof high);
  std::memcpy(&low, name + sizeof high, sizeof low);
  if constexpr (std::endian::native == std::endian::little) return {__builtin_bswap64(high), __builtin_bswap32(low)};
  return {high, low};
}

uint64_t PrefixOf(std::string_view text, size_t from) {
  uint64_t value = 0;
  for (size_t i = from; i < from + 8; ++i) value = value << 8 | (i < text.size() ? uint8_t(text[i]) : 0);
  return value;
}

// What an alias is made of, with what orders it among the others: aliases are numbered per
// stem in host-name byte order, and most comparisons need not look at the host names.
struct Pending {
  uint64_t Stem;              // at most six characters, as PrefixOf gives them
  uint64_t Prefix1, Prefix2;  // the first sixteen bytes of the host name
  uint32_t Index;             // the entry
  char Ext[ExtCapacity];      // at most three characters
  uint8_t ExtLength;
};

Pending PendingAlias(std::string_view host, uint32_t index) {
  // Blanks go, leading dots go, every dot but the last goes; a character DOS does not
  // allow, or a byte that is not UTF-8, becomes '_'.
  size_t lastDot = std::string_view::npos, first = 0;
  while (first < host.size() && (host[first] == '.' || host[first] == ' ')) ++first;
  for (size_t i = first; i < host.size(); ++i)
    if (host[i] == '.') lastDot = i;
  Pending alias{0, PrefixOf(host, 0), PrefixOf(host, 8), index, {}, 0};
  char stem[AliasStemCapacity];
  size_t stemLength = 0;
  for (size_t pos = first; pos < host.size();) {
    const bool inExt = lastDot != std::string_view::npos && pos > lastDot;
    if (pos == lastDot) {
      ++pos;
      continue;
    }
    const char32_t ch = NextChar(host, pos);
    if (ch == ' ' || ch == '.') continue;
    const int b = ch == char32_t(-1) ? -1 : DosByteOf(ch);
    const char c = b < 0 ? '_' : char(b);
    if (inExt && alias.ExtLength < ExtCapacity) alias.Ext[alias.ExtLength++] = c;
    else if (!inExt && stemLength < AliasStemCapacity) stem[stemLength++] = c;
  }
  if (stemLength == 0) stem[stemLength++] = '_';
  alias.Stem = PrefixOf(std::string_view(stem, stemLength), 0);
  return alias;
}

int DigitsOf(unsigned number) {
  int count = 1;
  while ((number /= 10) > 0) ++count;
  return count;
}

// STEM~N.EXT into out (zero-padded to 13 bytes); the stem gives up characters from ~10 on.
void AliasName(const Pending& alias, unsigned number, char* out) {
  const int count = DigitsOf(number);
  char digits[12];
  for (int i = count - 1; i >= 0; --i, number /= 10) digits[i] = char('0' + number % 10);
  std::memset(out, 0, DosNameCapacity + 1);
  size_t at = 0;
  for (int i = 0; i < AliasStemCapacity && at < size_t(std::max(0, BaseCapacity - 1 - count)); ++i) {
    const auto c = char(alias.Stem >> (56 - 8 * i));
    if (c == 0) break;
    out[at++] = c;
  }
  out[at++] = '~';
  for (int i = 0; i < count && at < size_t(BaseCapacity); ++i) out[at++] = digits[i];
  if (alias.ExtLength > 0) {
    out[at++] = '.';
    std::memcpy(out + at, alias.Ext, alias.ExtLength);
  }
}

// The names given so far in one directory: an open-addressed set of entry numbers, each
// slot with a part of the name's hash so that most probes need not look at the entry.
// It grows as names are added.
class NameSet {
 public:
  NameSet(const std::vector<DirEntryName>& entries, size_t expected) : Entries(entries) { Resize(expected); }
  // The entry holding the name, or Empty; Claim then gives it to entry.
  uint32_t Holder(const char* name) {
    if ((Count + 1) * 2 + 16 > Slots.size()) Resize(Count + 1);
    const uint64_t hash = HashOf(name);
    const auto tag = uint32_t(hash);
    for (size_t i = SlotOf(hash);; i = (i + 1) & Mask) {
      Slot& slot = Slots[i];
      if (slot.Index == Empty || (slot.Tag == tag && std::strcmp(Entries[slot.Index].Dos, name) == 0)) {
        Last = &slot;
        slot.Tag = tag;
        return slot.Index;
      }
    }
  }
  // Starts fetching the slot a later Holder(name) is likely to look at first.
  void Prefetch(const char* name) const { __builtin_prefetch(&Slots[SlotOf(HashOf(name))]); }
  void Claim(uint32_t entry) {  // the slot found by the last Holder
    if (Last->Index == Empty) ++Count;
    Last->Index = entry;
  }
  static constexpr uint32_t Empty = UINT32_MAX;

 private:
  struct Slot {
    uint32_t Index, Tag;
  };
  static uint64_t HashOf(const char* name) {
    uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < DosNameCapacity && name[i]; ++i) hash = (hash ^ uint8_t(name[i])) * 1099511628211ull;
    return hash ^ hash >> 32;
  }
  size_t SlotOf(uint64_t hash) const { return (hash * 0x9E3779B97F4A7C15ull >> 20) & Mask; }
  void Resize(size_t names) {
    size_t capacity = 16;
    while (capacity < names * 2 + 16) capacity *= 2;
    std::vector<Slot> old(capacity, Slot{Empty, 0});
    old.swap(Slots);
    Mask = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.Index == Empty) continue;
      size_t i = SlotOf(HashOf(Entries[slot.Index].Dos));
      while (Slots[i].Index != Empty) i = (i + 1) & Mask;
      Slots[i] = slot;
    }
  }
  const std::vector<DirEntryName>& Entries;
  std::vector<Slot> Slots;
  Slot* Last = nullptr;
  size_t Mask = 0, Count = 0;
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

timespec TimeOf(const statx_timestamp& stamp) { return {stamp.tv_sec, long(stamp.tv_nsec)}; }

DirIdentity IdentityOf(const struct statx& info) {
  DirIdentity dir;
  dir.Device = makedev(info.stx_dev_major, info.stx_dev_minor);
  dir.Inode = info.stx_ino;
  if (info.stx_mask & STATX_BTIME) dir.Born = TimeOf(info.stx_btime);
  return dir;
}

bool Same(const timespec& a, const timespec& b) { return !Later(a, b) && !Later(b, a); }

bool StillValid(const DirTable& table, const DirIdentity& dir, const struct statx& now) {
  return table.Identity.Device == dir.Device && table.Identity.Inode == dir.Inode && Same(table.Identity.Born, dir.Born) &&
         Same(TimeOf(now.stx_mtime), table.Modified) && Same(TimeOf(now.stx_ctime), table.Changed) &&
         NanosecondsBetween(table.Modified, table.ReadAt) > UnsettledNanoseconds;
}

void Remember(const std::shared_ptr<const DirTable>& table) {
  std::erase_if(Cache, [&](const CacheSlot& slot) { return slot.HostDir == table->HostDir; });
  Cache.push_front({table->HostDir, table});
  if (Cache.size() > CachedDirectories) Cache.pop_back();
}

// Moves the `count` smallest of entries [from, end) to its front, in order, and the entries
// they displace into the places they leave: one pass with a bounded heap, no copy of the rest.
void SortFirstOf(std::vector<DirEntryName>& entries, size_t from, size_t count) {
  using Keyed = std::pair<NameKey, uint32_t>;
  std::vector<Keyed> smallest;
  smallest.reserve(count);
  for (size_t i = from; i < entries.size(); ++i) {
    const Keyed keyed{KeyOf(entries[i].Dos), uint32_t(i)};
    if (smallest.size() < count) {
      smallest.push_back(keyed);
      std::push_heap(smallest.begin(), smallest.end());
    } else if (keyed < smallest.front()) {
      std::pop_heap(smallest.begin(), smallest.end());
      smallest.back() = keyed;
      std::push_heap(smallest.begin(), smallest.end());
    }
  }
  std::sort_heap(smallest.begin(), smallest.end());
  std::vector<bool> chosen(entries.size() - from, false);
  std::vector<DirEntryName> front;
  front.reserve(count);
  std::vector<uint32_t> leftBehind;  // places beyond the front that chosen entries leave
  for (const auto& [key, index] : smallest) {
    chosen[index - from] = true;
    front.push_back(entries[index]);
    if (index >= from + count) leftBehind.push_back(index);
  }
  for (size_t i = from, next = 0; i < from + count; ++i)
    if (!chosen[i - from]) entries[leftBehind[next++]] = entries[i];
  std::copy(front.begin(), front.end(), entries.begin() + ptrdiff_t(from));
}

// Puts entries [from, end) in order far enough that the first `count` of them are final
// (all of them when count reaches the end). Entries before from never move, so whoever
// holds one keeps it.
void SortFrom(const DirTable& table, size_t from, size_t count) {
  std::vector<DirEntryName>& entries = table.Entries;
  const size_t end = entries.size();
  if (from >= end) return;
  if (count < end - from) {
    SortFirstOf(entries, from, count);
    table.SortedCount = from + count;
    return;
  }
  std::vector<std::pair<NameKey, uint32_t>> order(end - from);
  for (size_t i = from; i < end; ++i) order[i - from] = {KeyOf(entries[i].Dos), uint32_t(i)};
  std::sort(order.begin(), order.end());
  std::vector<DirEntryName> sorted;
  sorted.reserve(order.size());
  for (const auto& [key, index] : order) sorted.push_back(entries[index]);
  std::copy(sorted.begin(), sorted.end(), entries.begin() + ptrdiff_t(from));
  table.SortedCount = end;
}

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

namespace {

// The valid short name of host into out (zero-padded to 13 bytes); false when it needs an alias.
bool ValidShortNameInto(std::string_view host, char* out) {
  constexpr size_t LongestUtf8 = DosNameCapacity * 3;
  std::memset(out, 0, DosNameCapacity + 1);
  if (host.empty() || host.size() > LongestUtf8 || host == "." || host == "..") return false;
  size_t base = 0, ext = 0, at = 0;
  bool dot = false;
  for (size_t pos = 0; pos < host.size();) {
    const char32_t ch = NextChar(host, pos);
    if (ch == char32_t(-1)) return false;
    if (ch == '.') {
      if (dot || base == 0) return false;
      dot = true;
      out[at++] = '.';
      continue;
    }
    const int b = DosByteOf(ch);
    if (b < 0) return false;
    if (++(dot ? ext : base) > size_t(dot ? ExtCapacity : BaseCapacity)) return false;
    out[at++] = char(b);
  }
  return !dot || ext > 0;
}

}  // namespace

std::string ValidShortName(std::string_view host) {
  char name[DosNameCapacity + 1];
  return ValidShortNameInto(host, name) ? std::string(name) : std::string();
}

namespace {

template <class HostNameOf>
auto AliasOrder(const HostNameOf& hostName) {
  return [&hostName](const Pending& a, const Pending& b) {
    if (a.Stem != b.Stem) return a.Stem < b.Stem;
    if (a.Prefix1 != b.Prefix1) return a.Prefix1 < b.Prefix1;
    if (a.Prefix2 != b.Prefix2) return a.Prefix2 < b.Prefix2;
    return hostName(a.Index) < hostName(b.Index);
  };
}

// The entries one part of a reading found, each with its valid name or what its alias is
// made of: the work on one name that needs no other, done in the part's own thread. Parts
// lie on cache lines of their own, as threads fill them side by side. A name given
// before (found in given, at a reading after the first) is taken as it is.
struct alignas(64) NamedPart {
  std::string HostNames;
  std::vector<DirEntryName> Entries;  // Dos left empty where an alias is needed
  std::vector<Pending> Queue;
  std::vector<uint32_t> Kept;  // the entries whose names come from before

  void Add(std::string_view host, GivenLookup* given) {
    DirEntryName entry;
    entry.HostOffset = uint32_t(HostNames.size());
    entry.HostLength = uint32_t(host.size());
    HostNames += host;
    char valid[DosNameCapacity + 1];
    if (const char* before = given ? given->Find(host) : nullptr) {
      std::memcpy(entry.Dos, before, sizeof entry.Dos);
      Kept.push_back(uint32_t(Entries.size()));
    } else if (ValidShortNameInto(host, valid)) {
      std::memcpy(entry.Dos, valid, sizeof valid);
    } else {
      Queue.push_back(PendingAlias(host, uint32_t(Entries.size())));
    }
    Entries.push_back(entry);
  }
};

// How many leading characters two stems share (they differ).
int SharedLength(uint64_t a, uint64_t b) { return a == b ? AliasStemCapacity : std::countl_zero(a ^ b) / 8; }

bool HasTilde(std::string_view name) { return name.find('~') != std::string_view::npos; }

bool StemHasTilde(uint64_t stem) {
  for (int i = 0; i < AliasStemCapacity; ++i)
    if (char(stem >> (56 - 8 * i)) == '~') return true;
  return false;
}

// Merges the sorted runs of aliases into queue, sized for them all: the output is cut into
// as many pieces as there are runs, at keys taken from the longest run, and the pieces are
// merged at once, each from where it begins in every run.
template <class Order>
void MergeRuns(const std::vector<std::vector<Pending>>& runs, std::vector<Pending>& queue, const Order& inOrder) {
  const size_t count = runs.size();
  if (queue.empty()) return;
  size_t longest = 0;
  for (size_t r = 0; r < count; ++r)
    if (runs[r].size() > runs[longest].size()) longest = r;
  // cuts[piece][run]: where the piece begins in the run; the last row is every run's end.
  std::vector<std::vector<size_t>> cuts(count + 1, std::vector<size_t>(count, 0));
  for (size_t piece = 1; piece <= count; ++piece) {
    for (size_t r = 0; r < count; ++r) {
      if (piece == count) {
        cuts[piece][r] = runs[r].size();
        continue;
      }
      const Pending& key = runs[longest][runs[longest].size() * piece / count];
      cuts[piece][r] = size_t(std::lower_bound(runs[r].begin(), runs[r].end(), key, inOrder) - runs[r].begin());
    }
  }
  InParallel(count, [&](size_t piece) {
    std::vector<size_t> next = cuts[piece];
    size_t out = 0;
    for (size_t r = 0; r < count; ++r) out += next[r];
    for (;;) {
      size_t from = count;
      for (size_t r = 0; r < count; ++r)
        if (next[r] < cuts[piece + 1][r] && (from == count || inOrder(runs[r][next[r]], runs[from][next[from]])))
          from = r;
      if (from == count) return;
      queue[out++] = runs[from][next[from]++];
    }
  });
}

// Per alias stem, in stem order: the number its next new alias takes.
using StemNumbers = std::vector<std::pair<uint64_t, uint32_t>>;

uint32_t FirstNumberOf(const StemNumbers& numbers, uint64_t stem) {
  const auto it = std::lower_bound(numbers.begin(), numbers.end(), std::make_pair(stem, uint32_t(0)));
  return it != numbers.end() && it->first == stem ? it->second : 1;
}

// The numbers stems reached in a reading over those they had reached before.
StemNumbers Merged(const StemNumbers& before, const StemNumbers& reached) {
  StemNumbers out;
  out.reserve(before.size() + reached.size());
  size_t a = 0, b = 0;
  while (a < before.size() || b < reached.size()) {
    if (b == reached.size() || (a < before.size() && before[a].first < reached[b].first)) {
      out.push_back(before[a++]);
      continue;
    }
    if (a < before.size() && before[a].first == reached[b].first) ++a;
    out.push_back(reached[b++]);
  }
  return out;
}

// Gives the entries of all parts their DOS names in the table. A host name given a name
// before (given, when the directory was read earlier in the run) keeps it. Then the valid
// names, so that no alias takes a name a host file really has (of host names that differ
// only in case, the first in byte order keeps it), unless the name is held by another host
// name from before; then the aliases, numbered per stem in host-name order from where the
// stem's numbering had got to (numbers); and sorts the first entries.
void NameEntries(DirTable& table, std::vector<NamedPart>& found, GivenLookup* given, StemNumbers& numbers) {
  std::vector<size_t> nameBase, entryBase;
  size_t names = 0, entries = 0;
  for (const NamedPart& part : found) {
    nameBase.push_back(names);
    entryBase.push_back(entries);
    names += part.HostNames.size();
    entries += part.Entries.size();
  }
  table.HostNames.resize(names);
  table.Entries.resize(entries);
  const auto hostName = [&table](uint32_t i) { return table.HostName(table.Entries[i]); };
  const auto inOrder = AliasOrder(hostName);
  std::vector<uint8_t> kept(given ? entries : 0, 0);  // the name comes from before
  size_t keptCount = 0;
  for (const NamedPart& part : found) keptCount += part.Kept.size();
  // Each part moves its entries into the table and puts its aliases in order, all at once.
  std::vector<std::vector<Pending>> runs(found.size());
  InParallel(found.size(), [&](size_t p) {
    NamedPart& part = found[p];
    std::copy(part.HostNames.begin(), part.HostNames.end(), table.HostNames.begin() + ptrdiff_t(nameBase[p]));
    for (size_t i = 0; i < part.Entries.size(); ++i) {
      DirEntryName& entry = table.Entries[entryBase[p] + i];
      entry = part.Entries[i];
      entry.HostOffset += uint32_t(nameBase[p]);
    }
    for (uint32_t i : part.Kept) kept[entryBase[p] + i] = 1;
    for (Pending& pending : part.Queue) pending.Index += uint32_t(entryBase[p]);
    std::sort(part.Queue.begin(), part.Queue.end(), inOrder);
    runs[p].swap(part.Queue);
    part = NamedPart{};  // its memory is not needed any more
  });
  found.clear();
  size_t aliases = 0;
  for (const auto& run : runs) aliases += run.size();
  std::vector<Pending> queue(aliases);
  MergeRuns(runs, queue, inOrder);
  runs.clear();

  std::vector<DirEntryName>& all = table.Entries;
  if (keptCount == all.size()) {  // nothing new: every name is the one given before
    SortFrom(table, 0, FirstSorted);
    return;
  }
  const size_t merged = queue.size();
  // The names given in this reading; those given before are asked of given.
  NameSet taken(all, all.size() - queue.size() - keptCount);
  constexpr uint32_t Empty = NameSet::Empty;
  const auto heldBefore = [given](const char* name) { return given && given->Holds(name); };
  bool validTilde = false;  // a valid name that looks like an alias
  for (uint32_t i = 0; i < all.size(); ++i) {
    if (all[i].Dos[0] == 0 || (given && kept[i])) continue;
    validTilde = validTilde || HasTilde(all[i].Dos);
    if (heldBefore(all[i].Dos)) {
      queue.push_back(PendingAlias(hostName(i), i));
      continue;
    }
    const uint32_t holder = taken.Holder(all[i].Dos);
    if (holder == Empty) {
      taken.Claim(i);
    } else if (hostName(i) < hostName(holder)) {
      queue.push_back(PendingAlias(hostName(holder), holder));
      taken.Claim(i);
    } else {
      queue.push_back(PendingAlias(hostName(i), i));
    }
  }
  // Valid names that lost their name to another spelling join the aliases, in order.
  std::sort(queue.begin() + ptrdiff_t(merged), queue.end(), inOrder);
  std::inplace_merge(queue.begin(), queue.begin() + ptrdiff_t(merged), queue.end(), inOrder);

  // Two aliases of one stem never meet, unless the stem has a "~" of its own. Aliases of
  // two stems meet only with the same number, where both stems give up characters down to
  // what they share; and an alias meets a valid name only if that has a "~". Only aliases
  // that may meet another name go through the set of names taken: at a reading after the
  // first, all of them, as names held from before may be anything.
  StemNumbers reached;
  unsigned number = 1;
  size_t groupEnd = 0;
  int shared = 0;
  bool mayAlwaysMeet = false;
  for (size_t k = 0; k < queue.size(); ++k) {
    const Pending& alias = queue[k];
    if (k == groupEnd) {
      number = given ? FirstNumberOf(numbers, alias.Stem) : 1;
      while (groupEnd < queue.size() && queue[groupEnd].Stem == alias.Stem) ++groupEnd;
      shared = std::max(k > 0 ? SharedLength(alias.Stem, queue[k - 1].Stem) : 0,
                        groupEnd < queue.size() ? SharedLength(alias.Stem, queue[groupEnd].Stem) : 0);
      mayAlwaysMeet = given || validTilde || StemHasTilde(alias.Stem);
    }
    if (k + LookAhead < queue.size()) __builtin_prefetch(&all[queue[k + LookAhead].Index], 1);
    DirEntryName& entry = all[alias.Index];
    if (!mayAlwaysMeet && shared < BaseCapacity - 1 - DigitsOf(number)) {
      AliasName(alias, number++, entry.Dos);
    } else {
      do AliasName(alias, number++, entry.Dos);
      while (heldBefore(entry.Dos) || taken.Holder(entry.Dos) != Empty);
      taken.Claim(alias.Index);
    }
    if (k + 1 == groupEnd) reached.emplace_back(alias.Stem, uint32_t(number));
  }
  numbers = given ? Merged(numbers, reached) : std::move(reached);
  SortFrom(table, 0, FirstSorted);
}

}  // namespace

std::string AliasOf(std::string_view hostName, unsigned number) {
  char name[DosNameCapacity + 1];
  AliasName(PendingAlias(hostName, 0), number, name);
  return name;
}

void DirTable::SortAll() const { SortFrom(*this, SortedCount, Entries.size()); }

const DirEntryName* DirTable::Find(std::string_view dosName) const {
  SortAll();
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
  struct statx info{};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  const DirIdentity dir = IdentityOf(info);
  if (!fresh) {
    for (const CacheSlot& slot : Cache) {
      if (slot.HostDir == hostDir && StillValid(*slot.Table, dir, info)) {
        close(fd);
        return slot.Table;
      }
    }
  }
  auto table = std::make_shared<DirTable>();
  table->HostDir = hostDir;
  table->Identity = dir;
  table->Modified = TimeOf(info.stx_mtime);
  table->Changed = TimeOf(info.stx_ctime);
  // Guessed from the directory's size and reserved for: a big table never grows by copies.
  const size_t expected = std::min(size_t(info.stx_size) / BytesPerExpectedEntry, MostExpectedEntries);
  size_t parts = std::min(size_t(info.stx_size) / BytesPerPart, size_t(MostParts));
  if (parts > 1) parts = ReadableInParts(fd) ? std::min(parts, UsableCores()) : 1;
  parts = std::max(parts, size_t(1));
  // Names given earlier in the run stay with their host names; what went is kept as gone.
  const GivenNames* before = GivenNamesOf(dir);
  GivenNames now;
  std::optional<GivenLookup> given;
  if (before) {
    now.NextNumbers = before->NextNumbers;
    given.emplace(*before);
  }
  std::vector<NamedPart> found;
  int error = 0;
  do {
    found.assign(parts, NamedPart{});
    for (NamedPart& part : found) {
      part.Entries.reserve(expected / parts);
      part.HostNames.reserve(expected / parts * BytesPerExpectedName);
    }
    if (given) given->ForgetFound();  // a reading begun again finds everything again
    error = ReadDirNames(fd, parts, [&](size_t part, const char* name) { found[part].Add(name, given ? &*given : nullptr); });
  } while (error == EAGAIN);
  close(fd);
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  NameEntries(*table, found, given ? &*given : nullptr, now.NextNumbers);
  if (given) given->KeepGone(now);
  given.reset();
  now.Last = table;
  KeepGivenNames(dir, std::move(now));
  clock_gettime(CLOCK_REALTIME, &table->ReadAt);
  Remember(table);
  return table;
}

}  // namespace dos_detail
