// The cursor and mark keys of the active panel: each rule moves Cursor and Top on 16-bit
// values, then the panel is drawn again, whose clamps keep both at least 1.
#include "panels/panels.h"
#include "shell/program_state.h"

namespace {
// Down and Right assume the cursor is not above the page; when it is (after Home on a
// later page, or a clamp), the page moves back to begin at the cursor.
void FollowCursorForward(PanelState& panel, uint16_t step) {
  if (panel.Cursor < panel.Top) panel.Top = panel.Cursor;
  else if (panel.Cursor - panel.Top > PageLast) panel.Top = uint16_t(panel.Top + step);
}

void Redraw() { DrawPanel(ActiveSide); }
}  // namespace

void CursorDown() {
  PanelState& panel = ActivePanel();
  ++panel.Cursor;
  if (panel.Cursor > panel.Count) panel.Cursor = panel.Count;
  FollowCursorForward(panel, 1);
  Redraw();
}

void CursorUp() {
  PanelState& panel = ActivePanel();
  --panel.Cursor;
  if (panel.Cursor == 0) panel.Cursor = 1;
  if (panel.Cursor < panel.Top) --panel.Top;
  Redraw();
}

void CursorLeft() {
  PanelState& panel = ActivePanel();
  panel.Cursor = panel.Cursor <= ColumnEntries ? 1 : uint16_t(panel.Cursor - ColumnEntries);
  if (panel.Cursor < panel.Top) panel.Top = panel.Top <= ColumnEntries ? 1 : uint16_t(panel.Top - ColumnEntries);
  Redraw();
}

void CursorRight() {
  PanelState& panel = ActivePanel();
  panel.Cursor = uint16_t(panel.Cursor + ColumnEntries);
  if (panel.Cursor > panel.Count) panel.Cursor = panel.Count;
  FollowCursorForward(panel, ColumnEntries);
  Redraw();
}

void CursorHome() {
  ActivePanel().Cursor = 1;
  Redraw();
}

void CursorEnd() {
  ActivePanel().Cursor = ActivePanel().Count;
  Redraw();
}

void ToggleMark() {
  PanelState& panel = ActivePanel();
  // An empty panel lists no entry, so there is nothing to mark.
  if (panel.Count > 0) {
    PanelEntry& entry = panel.Entries[panel.Cursor];
    entry.Marked = entry.Marked == 0 ? 1 : 0;
    ++panel.Cursor;
    if (panel.Cursor >= panel.Count) panel.Cursor = panel.Count;
  }
  Redraw();
}

void ClearMarks() {
  MarkedCount = 0;
  MarkedSize = 0;
  for (PanelEntry& entry : ActivePanel().Entries) entry.Marked = 0;
}
