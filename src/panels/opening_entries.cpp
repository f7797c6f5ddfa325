// Enter on the active panel: into a directory or out through "..", with the page and cursor
// of each depth kept on a stack; a program file is handed to the launch.
#include <string>

#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "state/state.h"
#include "ui/ui.h"

namespace {
constexpr int FullNameLength = 79;

// Depths outside the nine slots keep nothing and bring back entry 1 at the top.
void SavePosition(PanelState& panel) {
  if (panel.Depth >= StackSlots) return;
  panel.TopStack[panel.Depth] = panel.Top;
  panel.CursorStack[panel.Depth] = panel.Cursor;
}

void RestorePosition(PanelState& panel) {
  if (panel.Depth >= StackSlots) {
    panel.Top = panel.Cursor = 1;
    return;
  }
  panel.Top = panel.TopStack[panel.Depth];
  panel.Cursor = panel.CursorStack[panel.Depth];
}

// A directory that cannot be entered (gone, too deep for a DOS path, not allowed, or one
// whose listing is refused, where the panel would show nothing, not even "..", and which is
// found so before DOS changes directory) leaves the panel's path, page, cursor, stack and
// depth as they were; the panel is read and drawn again all the same, for what it lists may
// have changed.
void EnterDirectory(PanelState& panel, const BoundedText<12>& openedName) {
  const std::string target = panel.Path.Str() + openedName.Str();
  const uint16_t unlistable = StartListing(target + "\\");
  if (unlistable != 0) PendingIoError = unlistable;
  else ChangeDir(target);
  const bool entered = PendingIoError == 0;
  CheckIo();
  const char side = SideLetterOf(panel);
  if (entered) {
    SavePosition(panel);
    panel.Path = CurrentDirPath();
    panel.Depth = uint8_t(openedName == ".." ? panel.Depth - 1 : panel.Depth + 1);
    RestorePosition(panel);
    TakeListing(side);
  } else {
    ReadDirectory(panel.Path, std::string_view(&side, 1));
  }
  ClearPanelCells(side);
  DrawPanel(side);
}
}  // namespace

void OpenEntry() {
  PanelState& panel = ActivePanel();
  if (panel.Count == 0) return;  // an empty panel lists no entry to open
  ClearMarks();
  const BoundedText<12> openedName = panel.Entries[panel.Cursor].Name;
  if (IsDirectoryAttr(panel.Entries[panel.Cursor].Attr)) {
    EnterDirectory(panel, openedName);
    return;
  }
  const BoundedText<FullNameLength> fullName = Joined<FullNameLength>(panel.Path, openedName);
  if (!IsProgramExtension(SplitPath(fullName).Ext)) return;
  RunCommand = Joined<120>(panel.Path, openedName);
  LaunchProgram();
}
