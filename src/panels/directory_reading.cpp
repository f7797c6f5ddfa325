// Directory reading: a panel's entry table is filled in the order of the DOS directory
// search, "." dropped, at most 1200 entries kept, a vanished directory left for its parent.
#include <string>

#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"

namespace {
constexpr int PatternPathLength = 79;
constexpr uint8_t SearchAttributes = AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive;
constexpr uint16_t PathNotFound = 3;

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
}  // namespace

bool IsDirectoryAttr(uint8_t attr) { return (attr >> 4) == 1 || (attr >> 4) == 3; }

void ReadDirectory(std::string_view path, std::string_view side) {
  BoundedText<PatternPathLength> directory(path);
  if (directory.Empty() || directory.Last() != '\\') directory.Append('\\');
  PanelState& panel = PanelOf(side == "L" ? 'L' : 'R');
  FirstEntry(directory.Str() + "*.*", SearchAttributes);
  // A directory that no longer exists (removed behind the program's back, or a path of
  // Config.Dat that is gone) would list nothing, not even "..", and no key could leave it:
  // the panel goes up to the nearest directory that exists, as if ".." had been entered
  // once for each level, and starts at its first entry.
  int levelsUp = 0;
  while (SearchError == PathNotFound && GoUp(directory)) {
    ++levelsUp;
    FirstEntry(directory.Str() + "*.*", SearchAttributes);
  }
  if (levelsUp > 0) {
    panel.Path = directory;
    panel.Top = panel.Cursor = 1;
    panel.Depth = uint8_t(panel.Depth - levelsUp);
  }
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
}

BoundedText<12> LowerCaseName(std::string_view name) {
  BoundedText<12> lower(name);
  for (int i = 0; i < lower.Size(); ++i)
    if (lower.Chars[size_t(i)] >= 'A' && lower.Chars[size_t(i)] <= 'Z') lower.Chars[size_t(i)] += 'a' - 'A';
  return lower;
}

uint8_t DriveNumberOf(char letter) {
  if (letter >= 'A' && letter <= 'J') DriveNumber = uint8_t(letter - 'A' + 1);
  if (letter >= 'a' && letter <= 'j') DriveNumber = uint8_t(letter - 'a' + 1);
  return DriveNumber;
}
