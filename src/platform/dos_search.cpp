// The directory search: ".", ".." and then the entries in DOS name order, each described
// (attributes, size, time) only when it is returned, so long directories list quickly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/dos_internal.h"

using namespace dos_detail;

// Runs one directory search at a time and delivers each hit in SearchRecord, with SearchError 0.
// FirstEntry closes the earlier search, resolves the directory, stores pattern and mask in Search,
// and calls Advance for the first hit; NextEntry calls Advance again to go on from the stored
// position. Advance passes directory entries through Matches, Describe and Wanted, and Emit fills
// the record. When nothing is left, the search closes itself and SearchError becomes 18.
SearchRecordType SearchRecord;

namespace {

constexpr size_t PatternCapacity = 79;
constexpr uint16_t NoMoreFiles = 18;
constexpr int FcbBase = 8, FcbLength = 11;
// Only these bits can exclude an entry; read-only and archive files are returned whatever the
// mask.
constexpr uint8_t FilteredAttributes = AttrHidden | AttrSystem | AttrDirectory;

enum class Step { Dot, DotDot, Entries, Done };

// While At is not Done, Table is set and DirFd is an open descriptor owned here; EndSearch
// restores the idle state, with DirFd at -1.
struct SearchState {
  std::shared_ptr<const DirTable> Table;
  int DirFd = -1;
  size_t Next = 0;
  Step At = Step::Done;
  uint8_t Mask = 0;
  bool AtRoot = true;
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

// True for *.* but not for a lone *, whose extension positions are blanks.
bool MatchesEverything() {
  for (char c : Search.Template)
    if (c != '?') return false;
  return true;
}

// Bits from the top: 7 year, 4 month, 5 day, 5 hour, 6 minute, 5 for seconds halved. 23 June 2001,
// 14:30:21 local time gives date word 10967 and time word 29642, which UnpackStamp reads back as
// 14:30:20.
uint32_t PackTime(time_t seconds) {
  struct tm t{};
  localtime_r(&seconds, &t);
  const int year = t.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1 January 1980, midnight
  // Seven bits end at 1980 + 127 = 2107, so later years are held at its last even second.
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

// With mask 0, hidden, system and directory entries drop out; a directory bit in the mask adds
// directories to the plain files and does not replace them.
bool Wanted(uint8_t attr) { return (attr & FilteredAttributes & ~Search.Mask) == 0; }

// Describes one entry from the host; false when it has gone since the directory was read.
bool Describe(const DirEntryName& entry, uint8_t& attr, int64_t& size, time_t& modified) {
  const std::string name(Search.Table->HostName(entry));
  struct stat info{};
  attr = name[0] == '.' ? AttrHidden : 0;
  size = 0;
  // Links are followed, so a link to a directory is described as a directory.
  if (fstatat(Search.DirFd, name.c_str(), &info, 0) != 0) {
    // A link that dangles or loops: a file of size 0 that cannot be opened.
    if (fstatat(Search.DirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    attr |= AttrArchive;
    modified = info.st_mtim.tv_sec;
    return true;
  }
  modified = info.st_mtim.tv_sec;
  if (S_ISDIR(info.st_mode)) attr |= AttrDirectory;
  else if (S_ISREG(info.st_mode)) {
    attr |= AttrArchive;
    size = int64_t(info.st_size);
  } else attr |= AttrSystem;
  if (faccessat(Search.DirFd, name.c_str(), W_OK, AT_EACCESS) != 0) attr |= AttrReadOnly;
  return true;
}

void Advance() {
  struct stat info{};
  while (Search.At != Step::Done) {
    switch (Search.At) {
      case Step::Dot:
        // The step moves on before the test, so the next call cannot return the same entry twice.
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
          const DirEntryName& entry = Search.Table->Entries[Search.Next++];
          uint8_t attr = 0;
          int64_t size = 0;
          time_t modified = 0;
          // The name test comes first because it needs no system call; Wanted comes last because
          // it needs the attributes Describe found.
          if (!Matches(entry.Dos) || !Describe(entry, attr, size, modified) || !Wanted(attr)) continue;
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
    SearchError = PathErrorOf(dir);
    return;
  }
  Search.Table = ReadDirTable(dir.Host, false);
  if (Search.Table) Search.DirFd = open(dir.Host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!Search.Table || Search.DirFd < 0) {
    // errno is read before EndSearch, whose clean-up could change it.
    SearchError = DosCodeOf(errno, IoKind::Read, true);
    EndSearch();
    return;
  }
  Search.AtRoot = dir.DosParts.empty();
  Search.Mask = attributes;
  Search.Next = 0;
  // Set only once everything above succeeded; after an early return At is still Done and NextEntry
  // answers 18.
  Search.At = Step::Dot;
  FcbForm(namePart, Search.Template, true);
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
