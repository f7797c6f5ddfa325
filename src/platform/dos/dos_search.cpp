// The directory search: ".", ".." and then the entries in DOS name order, each described
// (attributes, size, time) only when it is returned, so long directories list quickly.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

SearchRecordType SearchRecord;

namespace {

constexpr size_t PatternCapacity = 79;
constexpr int FcbBase = 8, FcbLength = 11;
constexpr uint8_t FilteredAttributes = AttrHidden | AttrSystem | AttrDirectory;
// Entries described ahead of a search, a panel's worth, by up to eight threads of at least
// this many entries each.
constexpr size_t DescribedAhead = 1200, EntriesPerDescriber = 150, MostDescribers = 8;

enum class Step { Dot, DotDot, Entries, Done };

struct SearchState {
  std::shared_ptr<const DirTable> Table;
  int DirFd = -1;
  size_t Next = 0;
  Step At = Step::Done;
  uint8_t Mask = 0;
  bool AtRoot = true;
  bool MountWritable = false;  // the directory's mount is not read-only
  uid_t Euid = 0;
  uint32_t DirDevMajor = 0, DirDevMinor = 0;
  uint64_t DirMountId = 0;  // 0 when the kernel does not tell mounts apart
  char Template[FcbLength] = {};
};
SearchState Search;

void EndSearch() {
  if (Search.DirFd >= 0) close(Search.DirFd);
  Search.DirFd = -1;
  Search.Table.reset();
  Search.At = Step::Done;
}

// A name in the blank-padded 11-character form that DOS matches patterns in; a "*" fills
// the rest of its part with "?".
void FcbForm(std::string_view name, char* out, bool isPattern) {
  std::memset(out, ' ', FcbLength);
  const size_t dot = name.find('.');
  const std::string_view parts[2] = {name.substr(0, dot),
                                     dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1)};
  const int starts[2] = {0, FcbBase}, lengths[2] = {FcbBase, FcbLength - FcbBase};
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < lengths[p] && size_t(i) < parts[p].size(); ++i) {
      const char c = char(DosUpper(uint8_t(parts[p][size_t(i)])));
      if (isPattern && c == '*') {
        std::memset(out + starts[p] + i, '?', size_t(lengths[p] - i));
        break;
      }
      out[starts[p] + i] = c;
    }
  }
}

bool Matches(const char* name) {
  char form[FcbLength];
  FcbForm(name, form, false);
  for (int i = 0; i < FcbLength; ++i)
    if (Search.Template[i] != '?' && Search.Template[i] != form[i]) return false;
  return true;
}

bool MatchesEverything() {
  for (char c : Search.Template)
    if (c != '?') return false;
  return true;
}

uint32_t PackTime(time_t seconds) {
  struct tm t{};
  localtime_r(&seconds, &t);
  const int year = t.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1 January 1980, midnight
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return uint32_t(year - 1980) << 25 | uint32_t(t.tm_mon + 1) << 21 | uint32_t(t.tm_mday) << 16 |
         uint32_t(t.tm_hour) << 11 | uint32_t(t.tm_min) << 5 | uint32_t(t.tm_sec / 2);
}

void Emit(const char* name, uint8_t attr, int64_t size, time_t modified) {
  SearchRecord = SearchRecordType{};
  SearchRecord.Attr = attr;
  SearchRecord.Size = size;
  SearchRecord.Time = PackTime(modified);
  std::strncpy(SearchRecord.Name, name, DosNameCapacity);
  SearchError = 0;
}

bool Wanted(uint8_t attr) { return (attr & FilteredAttributes & ~Search.Mask) == 0; }

// Read-only as access(W_OK) would say it, without asking the kernel for each entry where
// the answer is sure: the owner with write permission on a writable mount may write (no ACL
// takes that from the owner). Every other case, root's and other users' files included, asks.
bool SurelyWritable(const struct statx& info) {
  if (!Search.MountWritable || info.stx_uid != Search.Euid || !(info.stx_mode & S_IWUSR)) return false;
  if (info.stx_attributes & STATX_ATTR_IMMUTABLE) return false;
  if (info.stx_dev_major != Search.DirDevMajor || info.stx_dev_minor != Search.DirDevMinor) return false;
  if (Search.DirMountId != 0) return (info.stx_mask & STATX_MNT_ID) && info.stx_mnt_id == Search.DirMountId;
  return !(info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || !(info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// What the search needs to know of the directory's own mount to judge its entries.
void TakeDirMount() {
  struct statx info{};
  struct statvfs volume{};
  Search.Euid = geteuid();
  Search.DirMountId = 0;
  Search.MountWritable = false;
  if (statx(Search.DirFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &info) != 0 ||
      fstatvfs(Search.DirFd, &volume) != 0)
    return;
  Search.DirDevMajor = info.stx_dev_major;
  Search.DirDevMinor = info.stx_dev_minor;
  if (info.stx_mask & STATX_MNT_ID) Search.DirMountId = info.stx_mnt_id;
  Search.MountWritable = !(volume.f_flag & ST_RDONLY);
}

constexpr unsigned DescribedFields = STATX_TYPE | STATX_MODE | STATX_UID | STATX_SIZE | STATX_MTIME | STATX_MNT_ID;

// Describes one entry from the host; false when it has gone since the directory was read.
bool DescribeFromHost(const DirEntryName& entry, uint8_t& attr, int64_t& size, time_t& modified) {
  char name[NAME_MAX + 1];
  const std::string_view host = Search.Table->HostName(entry);
  if (host.size() > NAME_MAX) return false;
  std::memcpy(name, host.data(), host.size());
  name[host.size()] = 0;
  struct statx info{};
  attr = name[0] == '.' ? AttrHidden : 0;
  size = 0;
  if (statx(Search.DirFd, name, AT_STATX_SYNC_AS_STAT, DescribedFields, &info) != 0) {
    // A link that dangles or loops: a file of size 0 that cannot be opened.
    if (statx(Search.DirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_MTIME, &info) != 0) return false;
    attr |= AttrArchive;
    modified = info.stx_mtime.tv_sec;
    return true;
  }
  modified = info.stx_mtime.tv_sec;
  if (S_ISDIR(info.stx_mode)) attr |= AttrDirectory;
  else if (S_ISREG(info.stx_mode)) {
    attr |= AttrArchive;
    size = int64_t(info.stx_size);
  } else attr |= AttrSystem;
  if (!SurelyWritable(info) && faccessat(Search.DirFd, name, W_OK, AT_EACCESS) != 0) attr |= AttrReadOnly;
  return true;
}

// The same, once between two moments at which files may change.
bool Describe(size_t position, uint8_t& attr, int64_t& size, time_t& modified) {
  const DirTable& table = *Search.Table;
  if (table.Facts.size() <= position) table.Facts.resize(position + 1);
  EntryFacts& facts = table.Facts[position];
  const DirEntryName& entry = table.Entries[position];
  if (facts.Generation != FileFactsGeneration) {
    facts.Exists = DescribeFromHost(entry, facts.Attr, facts.Size, facts.Modified);
    facts.Generation = FileFactsGeneration;
  }
  attr = facts.Attr;
  size = facts.Size;
  modified = facts.Modified;
  return facts.Exists;
}

// Describes at once, in parallel, the entries a panel will ask for next: one look at each
// is most of the time a long directory takes to list.
void DescribeAhead() {
  const DirTable& table = *Search.Table;
  std::vector<uint32_t> wanted;
  for (size_t i = 0, matching = 0; i < table.SortedCount && matching < DescribedAhead; ++i) {
    if (!Matches(table.Entries[i].Dos)) continue;
    ++matching;
    if (i >= table.Facts.size() || table.Facts[i].Generation != FileFactsGeneration) wanted.push_back(uint32_t(i));
  }
  if (wanted.size() < EntriesPerDescriber * 2) return;  // one by one, as they are returned
  if (table.Facts.size() < wanted.back() + 1u) table.Facts.resize(wanted.back() + 1u);
  const size_t describers = std::min({MostDescribers, wanted.size() / EntriesPerDescriber, UsableCores()});
  if (describers < 2) return;
  InParallel(describers, [&](size_t d) {
    for (size_t k = d; k < wanted.size(); k += describers) {
      EntryFacts& facts = table.Facts[wanted[k]];
      facts.Exists = DescribeFromHost(table.Entries[wanted[k]], facts.Attr, facts.Size, facts.Modified);
      facts.Generation = FileFactsGeneration;
    }
  });
}

void Advance() {
  struct stat info{};
  while (Search.At != Step::Done) {
    switch (Search.At) {
      case Step::Dot:
        Search.At = Step::DotDot;
        if (!Search.AtRoot && MatchesEverything() && Wanted(AttrDirectory) && fstat(Search.DirFd, &info) == 0)
          return Emit(".", AttrDirectory, 0, info.st_mtim.tv_sec);
        break;
      case Step::DotDot:
        Search.At = Step::Entries;
        if (!Search.AtRoot && MatchesEverything() && Wanted(AttrDirectory) &&
            fstatat(Search.DirFd, "..", &info, 0) == 0)
          return Emit("..", AttrDirectory, 0, info.st_mtim.tv_sec);
        break;
      case Step::Entries:
        while (Search.Next < Search.Table->Entries.size()) {
          if (Search.Next >= Search.Table->SortedCount) Search.Table->SortAll();
          const size_t position = Search.Next++;
          const DirEntryName& entry = Search.Table->Entries[position];
          uint8_t attr = 0;
          int64_t size = 0;
          time_t modified = 0;
          if (!Matches(entry.Dos) || !Describe(position, attr, size, modified) || !Wanted(attr)) continue;
          return Emit(entry.Dos, attr, size, modified);
        }
        Search.At = Step::Done;
        break;
      case Step::Done:
        break;
    }
  }
  EndSearch();
  SearchError = NoMoreFiles;
}

}  // namespace

uint32_t dos_detail::FileFactsGeneration = 1;

void ForgetFileFacts() {
  if (++dos_detail::FileFactsGeneration == 0) dos_detail::FileFactsGeneration = 1;
}

void FirstEntry(std::string_view pattern, uint8_t attributes) {
  EndSearch();
  pattern = pattern.substr(0, std::min(pattern.find('\0'), PatternCapacity));
  const size_t cut = pattern.find_last_of("\\/:");
  const std::string_view dirPart = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  const std::string_view namePart = pattern.substr(dirPart.size());
  if (namePart.empty()) {
    SearchError = NoMoreFiles;
    return;
  }
  const ResolvedPath dir = ResolveDosPath(dirPart.empty() ? std::string_view(".") : dirPart);
  if (dir.Error != 0 || !dir.Found) {
    SearchError = DirErrorOf(dir);
    return;
  }
  Search.Table = ReadDirTable(dir.Host, TableUse::Listing);
  if (Search.Table) Search.DirFd = open(dir.Host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!Search.Table || Search.DirFd < 0) {
    SearchError = DosCodeOf(errno, IoKind::Read, true);
    EndSearch();
    return;
  }
  TakeDirMount();
  Search.AtRoot = dir.DosParts.empty();
  Search.Mask = attributes;
  Search.Next = 0;
  Search.At = Step::Dot;
  FcbForm(namePart, Search.Template, true);
  DescribeAhead();
  Advance();
}

void NextEntry() {
  if (Search.At == Step::Done) {
    SearchError = NoMoreFiles;
    return;
  }
  Advance();
}

StampParts UnpackStamp(uint32_t packed) {
  return {uint16_t(1980 + (packed >> 25)),       uint16_t((packed >> 21) & 15), uint16_t((packed >> 16) & 31),
          uint16_t((packed >> 11) & 31),         uint16_t((packed >> 5) & 63),  uint16_t((packed & 31) * 2)};
}
