// The copy command (F5): one confirming key, then the entry under the cursor or every
// marked entry of the active panel is copied into the other panel's directory.
#include <string>

#include "commands/commands.h"
#include "panels/panels.h"
#include "platform/console/console.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {
constexpr int TargetFieldCells = 62;
constexpr uint8_t TargetFieldBackground = 3, TargetFieldForeground = 0;


BoundedText<255> SourceOf(const PanelEntry& entry) { return Joined<255>(ActivePanel().Path, entry.Name); }
BoundedText<255> TargetOf(const PanelEntry& entry) { return Joined<255>(OtherPanel().Path, entry.Name); }

void CopyEntry(const PanelEntry& entry, int ticket = -1) { CopyFileInTurn(SourceOf(entry), TargetOf(entry), ticket); }

// The marked entries in mark order, each handed to the workers first where they can take it.
void CopyMarked(PanelState& active) {
  static int tickets[EntryCapacity + 1];
  for (uint16_t i = 1; i <= active.Count; ++i)
    tickets[i] = active.Entries[i].Marked == 1 ? CopyFileAhead(SourceOf(active.Entries[i]), TargetOf(active.Entries[i])) : -1;
  for (uint16_t i = 1; i <= active.Count; ++i)
    if (active.Entries[i].Marked == 1) CopyEntry(active.Entries[i], tickets[i]);
}
}  // namespace

void RebuildScreen() {
  SetWindow(1, 1, ScreenColumns, ScreenRows > 25 ? 50 : 25);
  DrawFrame();
  ReadDirectory(LeftPath, "L");
  ReadDirectory(RightPath, "R");
  DrawPanel('L');
  DrawPanel('R');
}

void AskCopyTarget(std::string_view closingText) {
  WriteText(closingText);
  MoveCursor(3, 3);
  SetBackground(TargetFieldBackground);
  WriteText(std::string(TargetFieldCells, ' '));
  SetForeground(TargetFieldForeground);
  MoveCursor(3, 3);
  WriteText(OtherPanel().Path);  // whole, even past the field and the window's edge
  ReadKeyCode();
}

void CopyCommand() {
  PanelState& active = ActivePanel();
  if (active.Count == 0) return;  // no entry under the cursor: nothing to offer
  OpenFramedWindow(8, 8, 73, 16, DialogForeground, DialogBackground);
  MoveCursor(2, 1);
  WriteText(CopyTitle);

  uint16_t marked = 0;
  for (uint16_t i = 1; i <= active.Count; ++i) marked += active.Entries[i].Marked == 1;

  MoveCursor(3, 2);
  WriteText(" Копировать "_cp866);
  if (marked == 0) {
    WriteText(active.Entries[active.Cursor].Name);
    AskCopyTarget(" в "_cp866);
  } else {
    WriteNumber(marked);
    AskCopyTarget(" файлов и(или) каталогов в "_cp866);
  }

  if (KeyChar == EnterChar && KeyScan == 0) {
    OpenCopySet();
    if (marked == 0) {
      CopyEntry(active.Entries[active.Cursor]);
    } else {
      CopyMarked(active);
    }
    EndCopySet();
  }
  ClearMarks();
  RebuildScreen();
}
