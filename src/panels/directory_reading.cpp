// Directory reading: a panel's entry table is filled in the order of the DOS directory
// search, "." dropped, at most 1200 entries kept, a vanished or unlistable directory left
// for its parent.
#include <string>

#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"

namespace {
constexpr int PatternPathLength = 79;
constexpr uint8_t SearchAttributes = AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive;

// A directory the panel cannot show: gone, or its listing refused (mode 0711 to the user).
bool Unlistable(uint16_t searchError) { return searchError == PathNotFound || searchError == AccessDenied; }

// Marked stays as it was: marks belong to slots, not to files.
void StoreEntry(PanelEntry& entry) {
  entry.Attr = SearchRecord.Attr;
  entry.Time = SearchRecord.Time;
  entry.Size = SearchRecord.Size;
  entry.Name = SearchRecord.Name;
}

// The directory one level up, "C:\A\B\" giving "C:\A\"; false at a drive's root.
bool GoUp(BoundedText<PatternPathLength>& directory) {
  const std::string_view path = directory;
  const size_t cut = path.substr(0, path.size() - 1).rfind('\\');
  if (cut == std::string_view::npos) return false;
  directory = path.substr(0, cut + 1);
  return true;
}

// The entries of the search begun, from the first one found on.
void StoreFound(PanelState& panel) {
  uint16_t stored = 0;
  if (SearchError == 0) {
    if (std::string_view(SearchRecord.Name) != ".") StoreEntry(panel.Entries[++stored]);
    // A directory larger than the table shows its first 1200 entries.
    while (stored < EntryCapacity) {
      NextEntry();
      if (SearchError != 0) break;
      StoreEntry(panel.Entries[++stored]);
    }
  }
  panel.Count = stored;
  // A page top kept from elsewhere (the position stack of another directory at this depth,
  // Config.Dat, a directory that shrank) would show a page of blank cells.
  if (panel.Top > panel.Count) panel.Top = 1;
}
}  // namespace

bool IsDirectoryAttr(uint8_t attr) { return (attr >> 4) == 1 || (attr >> 4) == 3; }

void ReadDirectory(std::string_view path, std::string_view side) {
  BoundedText<PatternPathLength> directory(path);
  if (directory.Empty() || directory.Last() != '\\') directory.Append('\\');
  PanelState& panel = PanelOf(side == "L" ? 'L' : 'R');
  FirstEntry(directory.Str() + "*.*", SearchAttributes);
  // A directory that no longer exists or may not be listed (removed or locked behind the
  // program's back, or a path of Config.Dat) would list nothing, not even "..", and no key
  // could leave it: the panel goes up to the nearest directory it can list, as if ".." had
  // been entered once for each level, and starts at its first entry.
  int levelsUp = 0;
  while (Unlistable(SearchError) && GoUp(directory)) {
    ++levelsUp;
    FirstEntry(directory.Str() + "*.*", SearchAttributes);
  }
  if (levelsUp > 0) {
    panel.Path = directory;
    panel.Top = panel.Cursor = 1;
    panel.Depth = uint8_t(panel.Depth - levelsUp);
  }
  StoreFound(panel);
}

uint16_t StartListing(std::string_view directory) {
  FirstEntry(std::string(directory) + "*.*", SearchAttributes);
  return SearchError == NoMoreFiles ? 0 : SearchError;
}

void TakeListing(char side) { StoreFound(PanelOf(side)); }

BoundedText<12> LowerCaseName(std::string_view name) {
  BoundedText<12> lower(name);
  for (int i = 0; i < lower.Size(); ++i)
    if (lower.Chars[size_t(i)] >= 'A' && lower.Chars[size_t(i)] <= 'Z') lower.Chars[size_t(i)] += 'a' - 'A';
  return lower;
}
