// The screen frame and the drawing of one panel: count line, marked summary, the page of
// 60 name cells with their colours and the cursor bar, the path title and the info line.
#include <cstdint>
#include <string>

#include "panels/panels.h"
#include "platform/code_page_866.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"

namespace {
constexpr std::string_view FrameTop = "╔════════════╤════════════╤════════════╗╔════════════╤════════════╤════════════╗"_cp866;
constexpr std::string_view FrameCells = "║            │            │            ║║            │            │            ║"_cp866;
constexpr std::string_view FrameCount = "║────────────┴────────────┴────────────║║────────────┴────────────┴────────────║"_cp866;
constexpr std::string_view FrameInfo = "╟                                      ╢╟                                      ╢"_cp866;
constexpr std::string_view FrameBottom = "╚══════════════════════════════════════╝╚══════════════════════════════════════╝"_cp866;
constexpr std::string_view PanelTop = FrameTop.substr(0, 40);
constexpr std::string_view PanelCountLine = FrameCount.substr(0, 40);
constexpr std::string_view PanelBottomInside = FrameBottom.substr(1, 38);
constexpr std::string_view NoMarks = "═════════════"_cp866;
constexpr std::string_view MarksEnd = ")═════════"_cp866;
constexpr std::string_view BlankCell = "            ";
constexpr std::string_view BlankInfo = "                                      ";
constexpr int CellWidth = 12;
constexpr int TitleLength = 38;
constexpr int TitleHead = 3, TitleTail = 32;
constexpr int FreeSpaceCells = 12;  // from column o + 28 to the border
constexpr int TotalSizeCells = 12;  // from column o + 15 to the separator
constexpr int InfoSizeField = 9;    // from column o + 14, right-aligned
constexpr int InfoSizeCells = 10;   // up to the date at column o + 24

struct ExtensionColour {
  std::string_view Extension;
  const uint8_t* Colour;
};

// Names in every other extension are drawn in FileColour.
const ExtensionColour ColourByExtension[] = {
    {".exe", &ProgramColour}, {".com", &ProgramColour}, {".bat", &ProgramColour},
    {".rar", &ArchiveColour}, {".zip", &ArchiveColour}, {".arj", &ArchiveColour},
    {".txt", &DocumentColour}, {".doc", &DocumentColour}, {".me", &DocumentColour},
    {".hlp", &DocumentColour},
};

uint8_t ColourOf(std::string_view extension) {
  for (const ExtensionColour& rule : ColourByExtension)
    if (rule.Extension == extension) return *rule.Colour;
  return FileColour;
}

int CellColumn(int position) { return 2 + (CellWidth + 1) * (position / ColumnEntries); }
int CellRow(int position) { return 2 + position % ColumnEntries; }

// A figure of bytes that does not fit its cells is shown in K, M or G (T only past
// 999999999G, which the 10 cells of the info line meet on the largest sparse files), so it
// never runs over the frame or the next figure.
std::string SizeText(int64_t bytes, int cells) {
  std::string text = std::to_string(bytes);
  for (const char* unit = "KMGT"; text.size() > size_t(cells) && *unit; ++unit) {
    bytes /= 1024;
    text = std::to_string(bytes) + *unit;
  }
  return text;
}

// Sums of sizes stop at the largest figure instead of wrapping to a wrong one.
int64_t SaturatedSum(int64_t sum, int64_t size) {
  int64_t result = 0;
  if (__builtin_add_overflow(sum, size, &result)) return size > 0 ? INT64_MAX : INT64_MIN;
  return result;
}

void DrawCountLine(PanelState& panel, int o) {
  const int row = ScreenRows - 3;
  SetForeground(FrameColour);
  SetBackground(PanelBackground);
  MoveCursor(o + 1, row);
  WriteText(PanelCountLine);
  MoveCursor(o + 3, row);
  WriteNumber(panel.Count);
  // The free space of the file system that holds the panel's own directory: a directory
  // of the drive may be a mount of its own. None is shown where the host cannot tell.
  const int64_t free = FreeSpaceOf(panel.Path);
  MoveCursor(o + 28, row);
  if (free >= 0) WriteText(SizeText(free, FreeSpaceCells));
  TotalSize = 0;
  for (int i = 1; i <= panel.Count; ++i) TotalSize = SaturatedSum(TotalSize, panel.Entries[size_t(i)].Size);
  MoveCursor(o + 15, row);
  WriteText(SizeText(TotalSize, TotalSizeCells));
}

void DrawMarkedSummary(PanelState& panel, int o) {
  MarkedSize = 0;
  MarkedCount = 0;
  for (int i = 1; i <= panel.Count; ++i)
    if (panel.Entries[size_t(i)].Marked == 1) {
      MarkedSize = SaturatedSum(MarkedSize, panel.Entries[size_t(i)].Size);
      ++MarkedCount;
    }
  // The border under the summary first: a shorter summary leaves nothing of a longer one.
  MoveCursor(o + 2, ScreenRows - 1);
  WriteText(PanelBottomInside);
  MoveCursor(o + 3, ScreenRows - 1);
  if (MarkedCount > 0) {
    WriteChar('-');
    WriteNumber(MarkedCount);
    WriteChar('(');
    WriteNumber(MarkedSize);
    WriteText(MarksEnd);
  } else {
    WriteText(NoMarks);
  }
}

void DrawPage(PanelState& panel, int o, bool active) {
  SetForeground(FileColour);
  for (int position = 0; position < PageSize; ++position) {
    const int index = panel.Top + position;
    const int column = o + CellColumn(position), row = CellRow(position);
    const bool listed = index <= panel.Count;
    PanelEntry* entry = listed ? &panel.Entries[size_t(index)] : nullptr;
    MoveCursor(column, row);
    // A directory keeps the colour in force and its upper-case name.
    if (listed && !IsDirectoryAttr(entry->Attr)) {
      entry->Name = LowerCaseName(entry->Name);
      SetForeground(ColourOf(SplitPath(panel.Path.Str() + entry->Name.Str()).Ext));
    }
    if (index == panel.Cursor && active) {
      SetForeground(CursorForeground);
      SetBackground(CursorBackground);
    }
    if (listed && entry->Marked == 1) SetForeground(MarkedColour);
    WriteText(BlankCell);
    MoveCursor(column, row);
    if (listed) WriteText(entry->Name);
    SetForeground(RestColour);
    SetBackground(PanelBackground);
  }
}

void DrawTitle(PanelState& panel, int o, bool active) {
  MoveCursor(o + 1, 1);
  SetForeground(FrameColour);
  SetBackground(PanelBackground);
  WriteText(PanelTop);
  SetBackground(active ? ActiveTitleBackground : PanelBackground);
  BoundedText<50> title;
  if (panel.Path.Size() <= TitleLength) {
    title = panel.Path;
  } else {
    const std::string_view path = panel.Path;
    title = path.substr(0, TitleHead);
    title.Append("...");
    title.Append(path.substr(path.size() - TitleTail));
  }
  MoveCursor(o + 2, 1);
  WriteText(title);
}

void DrawInfoLine(PanelState& panel, int o) {
  const int row = ScreenRows - 2;
  SetForeground(RestColour);
  SetBackground(PanelBackground);
  MoveCursor(o + 2, row);
  WriteText(BlankInfo);
  if (panel.Count == 0) return;  // no entry is listed, so none is described
  const PanelEntry& entry = panel.Entries[panel.Cursor];
  MoveCursor(o + 2, row);
  WriteText(entry.Name);
  MoveCursor(o + 14, row);
  WriteText(SizeText(entry.Size, InfoSizeCells), InfoSizeField);
  const StampParts stamp = UnpackStamp(entry.Time);
  MoveCursor(o + 24, row);
  WriteNumber(stamp.Day);
  WriteChar('.');
  WriteNumber(stamp.Month);
  WriteChar('.');
  WriteNumber(stamp.Year);
  MoveCursor(o + 35, row);
  WriteNumber(stamp.Hour, 2);
  WriteChar(':');
  WriteNumber(stamp.Minute);
}
}  // namespace

bool IsProgramExtension(std::string_view extension) {
  for (std::string_view program : ProgramExtensions)
    if (program == extension) return true;
  return false;
}

void DrawFrame() {
  SetForeground(FrameColour);
  SetBackground(PanelBackground);
  WriteText(FrameTop);
  for (int row = 2; row <= ScreenRows - 4; ++row) WriteText(FrameCells);
  WriteText(FrameCount);
  WriteText(FrameInfo);
  WriteText(FrameBottom);
  SetForeground(7);
  SetBackground(0);
}

void DrawPanel(char side) {
  PanelState& panel = PanelOf(side);
  const int o = OffsetOf(panel);
  const bool active = ActiveSide == SideLetterOf(panel);
  if (panel.Top == 0) panel.Top = 1;
  if (panel.Cursor == 0) panel.Cursor = 1;
  if (panel.Cursor > panel.Count) panel.Cursor = 1;
  DrawCountLine(panel, o);
  DrawMarkedSummary(panel, o);
  DrawPage(panel, o, active);
  DrawTitle(panel, o, active);
  DrawInfoLine(panel, o);
}

void ClearPanelCells(char side) {
  const int o = OffsetOf(PanelOf(side));
  for (int position = 0; position < PageSize; ++position) {
    MoveCursor(o + CellColumn(position), CellRow(position));
    WriteText(BlankCell);
  }
}
