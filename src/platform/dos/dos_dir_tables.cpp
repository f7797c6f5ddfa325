// The table of each host directory, read once and used again while nothing but the program
// changed it: the cache, the stamps that tell a change it did not make, its own files noted.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>
#include <optional>

#include "platform/dos/dos_name_rules.h"
#include "platform/dos/dos_test_seams.h"

namespace dos_detail {

namespace {

// A table read within this time after the directory last changed is read again on the
// next lookup: the host clock that stamps directories is coarse, and a change in the same
// tick as the last one leaves the stamps as they were. A file system that stamps to the
// nanosecond ticks at least every 10 ms; any other, at least every second.
constexpr long long UnsettledNanoseconds = 1'000'000'000, UnsettledFineNanoseconds = 50'000'000;
constexpr long NanosecondsPerMillisecond = 1'000'000;
// A table the program keeps up to date with the files it makes serves lookups within that
// time too, this long after its last such file: what else changes the directory moves its
// stamps past those seen just after that file was made, save a change in that same moment
// (or tick, where the stamps are coarse), which a listing, or the first lookup after this
// time, reads.
constexpr long long OwnChangesTrustedNanoseconds = 1'000'000'000;
// A directory that holds more names of gone files than this is read again after a file is
// made in it rather than have them all searched for each file.
constexpr size_t MostGoneSearched = 4096;
constexpr size_t CachedDirectories = 32;
// A directory is read in parts at once from this size of it on, one part per this much.
constexpr size_t BytesPerPart = 64 * 1024;
constexpr unsigned MostParts = 8;
// A guess from the directory's size, to reserve for: a big table then never grows by copies.
constexpr size_t BytesPerExpectedEntry = 24, BytesPerExpectedName = 16;
constexpr size_t MostExpectedEntries = 1 << 20;
constexpr size_t FirstSorted = 2048;  // more than a panel holds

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

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

long long NanosecondsBetween(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1'000'000'000ll + (to.tv_nsec - from.tv_nsec);
}

struct CacheSlot {
  std::string HostDir;
  std::shared_ptr<DirTable> Table;  // changed in place as the program makes files in it
  unsigned LookedInSet = 0;         // the copy set whose first lookup found it valid
  // Armed before the reading: while it has seen nothing but the program's own new names
  // (noted in the table), the table is the directory's, and serves a listing too.
  DirWatch Watch;
};
std::list<CacheSlot> Cache;  // most recent first

// Within one set of copies each directory's table is looked at once, by the set's first
// lookup in it, and serves every later lookup of the set: what another program changes
// meanwhile is met by the file calls themselves (a source gone, a name taken at the link).
int64_t DirectoryLooks = 0;

timespec TimeOf(const statx_timestamp& stamp) { return {stamp.tv_sec, long(stamp.tv_nsec)}; }

DirIdentity IdentityOf(const struct statx& info) {
  DirIdentity dir;
  dir.Device = makedev(info.stx_dev_major, info.stx_dev_minor);
  dir.Inode = info.stx_ino;
  if (info.stx_mask & STATX_BTIME) dir.Born = TimeOf(info.stx_btime);
  return dir;
}

bool Same(const timespec& a, const timespec& b) { return !Later(a, b) && !Later(b, a); }

bool SameDir(const DirIdentity& a, const DirIdentity& b) {
  return a.Device == b.Device && a.Inode == b.Inode && Same(a.Born, b.Born);
}

bool FineStamps(const timespec& stamp) { return stamp.tv_nsec % NanosecondsPerMillisecond != 0; }

int64_t DirectoryReadings = 0;  // directories read from the host so far
constexpr int64_t NanosecondsPerSecond = 1'000'000'000;

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (Seams.ClockShift == 0) return now;
  const int64_t shifted = int64_t(now.tv_sec) * NanosecondsPerSecond + now.tv_nsec + Seams.ClockShift;
  return {time_t(shifted / NanosecondsPerSecond), long(shifted % NanosecondsPerSecond)};
}

// Whether the table still shows the directory whose stamps are now: the same directory with
// the same stamps, read long enough after they were set that a later change moves them, or,
// for names to be looked up, brought up to date by the program's own files a moment ago.
// Such a table never serves a listing: the look after a file the program made cannot tell
// whether another change came with it (on ramfs two changes in one tick share their
// stamps; anywhere, one between the looks before and after the file), and a file another
// program made then would be missing from the panel until a later reading.
bool StillValid(const DirTable& table, const DirIdentity& dir, const struct statx& now, TableUse use) {
  if (!SameDir(table.Identity, dir) || !Same(TimeOf(now.stx_mtime), table.Modified) ||
      !Same(TimeOf(now.stx_ctime), table.Changed))
    return false;
  const long long unsettled =
      FineStamps(table.Modified) && FineStamps(table.Changed) ? UnsettledFineNanoseconds : UnsettledNanoseconds;
  if (NanosecondsBetween(table.Modified, table.ReadAt) > unsettled) return true;
  return use == TableUse::Lookup && table.NotedAt.tv_sec != 0 &&
         NanosecondsBetween(table.NotedAt, Now()) <= OwnChangesTrustedNanoseconds;
}

constexpr unsigned DirFields = DirLookFields;

void Forget(std::list<CacheSlot>::iterator slot) {
  DropWatch(slot->Watch);
  Cache.erase(slot);
}

void Remember(const std::shared_ptr<DirTable>& table, const DirWatch& watch) {
  for (auto slot = Cache.begin(); slot != Cache.end();)
    if (slot->HostDir == table->HostDir) Forget(slot++);
    else ++slot;
  Cache.push_front({table->HostDir, table, CurrentCopySet(), watch});
  if (Cache.size() > CachedDirectories) Forget(std::prev(Cache.end()));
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

void DirTable::SortAll() const { SortFrom(*this, SortedCount, Entries.size()); }

const DirEntryName* DirTable::Find(std::string_view dosName) const {
  SortAll();
  const std::string key = DosUpperText(WithoutTrailingPoints(dosName));  // "FOO." is FOO
  if (key.empty() || key.size() > DosNameCapacity) return nullptr;
  const auto it = std::lower_bound(Entries.begin(), Entries.end(), key, [](const DirEntryName& e, const std::string& k) {
    return std::strcmp(e.Dos, k.c_str()) < 0;
  });
  return it != Entries.end() && key == it->Dos ? &*it : nullptr;
}

bool DirTable::HoldsHostName(std::string_view host) const {
  return std::any_of(Entries.begin(), Entries.end(), [&](const DirEntryName& e) { return HostName(e) == host; });
}

std::shared_ptr<const DirTable> ReadDirTable(const std::string& hostDir, TableUse use) {
  struct statx info{};
  const unsigned set = CurrentCopySet();
  if (use == TableUse::Lookup && set != 0)
    for (const CacheSlot& slot : Cache)
      if (slot.HostDir == hostDir && slot.LookedInSet == set) return slot.Table;
  // A table known good costs one look at the directory's stamps, by its path.
  if (use != TableUse::Fresh && (++DirectoryLooks, statx(AT_FDCWD, hostDir.c_str(), AT_STATX_SYNC_AS_STAT, DirFields, &info) == 0)) {
    const DirIdentity dir = IdentityOf(info);
    for (CacheSlot& slot : Cache)
      if (slot.HostDir == hostDir && (StillValid(*slot.Table, dir, info, use) ||
                                      (SameDir(slot.Table->Identity, dir) && QuietSinceArmed(slot.Watch)))) {
        if (use == TableUse::Lookup) slot.LookedInSet = set;
        return slot.Table;
      }
  }
  ++DirectoryLooks;
  const timespec readAt = Now();  // before the stamps are taken: what changes after, moves them
  const int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  ++DirectoryReadings;
  const DirWatch watch = ArmWatch(fd);  // before the reading: what changes after, it sees
  if (statx(fd, "", AT_EMPTY_PATH, DirFields, &info) != 0) {
    const int error = errno;
    DropWatch(watch);
    close(fd);
    errno = error;
    return nullptr;
  }
  const DirIdentity dir = IdentityOf(info);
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
    DropWatch(watch);
    errno = error;
    return nullptr;
  }
  NameEntries(*table, found, given ? &*given : nullptr, now.NextNumbers);
  SortFrom(*table, 0, FirstSorted);
  if (given) given->KeepGone(now);
  given.reset();
  now.Last = table;
  KeepGivenNames(dir, std::move(now));
  table->ReadAt = readAt;
  Remember(table, watch);
  return table;
}

timespec DirLookClock() { return Now(); }

}  // namespace dos_detail

int64_t DirectoryLooksForTests() { return dos_detail::DirectoryLooks; }
int64_t DirectoryReadingsForTests() { return dos_detail::DirectoryReadings; }

namespace dos_detail {

void NoteMadeHostFile(const std::string& hostPath, const DirLook* dirAfter) {
  const size_t cut = hostPath.rfind('/');
  if (cut == std::string::npos) return;
  const std::string_view host = std::string_view(hostPath).substr(cut + 1);
  const auto slot = std::find_if(Cache.begin(), Cache.end(),
                                 [&](const CacheSlot& s) { return JoinHost(s.HostDir, host) == hostPath; });
  if (slot == Cache.end()) return;  // not looked up: the next lookup reads it
  // The look after the file was made serves, taken before now as a look of its own would be.
  const bool looked = dirAfter && dirAfter->Taken;
  const timespec notedAt = looked ? dirAfter->Before : Now();
  struct statx info{};
  if (looked) info = dirAfter->Facts;
  const GivenNames* given = nullptr;
  const bool known = (looked || statx(AT_FDCWD, slot->HostDir.c_str(), AT_STATX_SYNC_AS_STAT, DirFields, &info) == 0) &&
                     SameDir(slot->Table->Identity, IdentityOf(info)) &&
                     (given = GivenNamesOf(slot->Table->Identity)) != nullptr && given->Last == slot->Table &&
                     given->Gone.size() <= MostGoneSearched;
  if (!known) {
    Forget(slot);
    return;
  }
  ExpectOwnName(slot->Watch, host);
  // A table someone still holds (a search under way) stays as it is; the cache and the
  // names given go on with a copy.
  constexpr long Holders = 2;  // the cache and the names given
  if (slot->Table.use_count() > Holders) slot->Table = std::make_shared<DirTable>(*slot->Table);
  DirTable& table = *slot->Table;
  ChangeGivenNames(table.Identity, [&](GivenNames& names) {
    DirEntryName entry;
    NameMadeEntry(table, names, host, entry.Dos);
    names.Last = slot->Table;
    // The table may still name a file of this host name that has gone unseen: it names the
    // new one then, as a reading would.
    if (const DirEntryName* same = table.Find(entry.Dos); same && table.HostName(*same) == host) {
      const size_t position = size_t(same - table.Entries.data());
      if (table.Facts.size() > position) table.Facts[position] = EntryFacts{};  // another file's facts
      return;
    }
    entry.HostOffset = uint32_t(table.HostNames.size());
    entry.HostLength = uint32_t(host.size());
    table.HostNames += host;
    table.SortAll();
    const auto at = std::lower_bound(table.Entries.begin(), table.Entries.end(), entry, [](const DirEntryName& a, const DirEntryName& b) {
      return std::strcmp(a.Dos, b.Dos) < 0;
    });
    const auto position = at - table.Entries.begin();
    table.Entries.insert(at, entry);
    ++table.SortedCount;
    if (table.Facts.size() > size_t(position)) table.Facts.insert(table.Facts.begin() + position, EntryFacts{});
  });
  table.Modified = TimeOf(info.stx_mtime);
  table.Changed = TimeOf(info.stx_ctime);
  table.ReadAt = notedAt;
  table.NotedAt = notedAt;
}

}  // namespace dos_detail
