// Frames: the emulated screen sent as the cells changed since the last frame, in runs ordered
// to cost the fewest bytes, or the too-small message while the terminal cannot hold it.
#include "platform/console/terminal_frames.h"

#include <curses.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/console/terminal_colours.h"
#include "platform/console/terminal_writer.h"

void TerminalFrames::Take(const uint8_t* cells, int rows, int cursorColumn, int cursorRow) {
  Cells = cells;
  Rows = std::min(rows, MaxScreenRows);
  CursorX = cursorColumn;
  CursorY = cursorRow;
}

void TerminalFrames::Paint() {
  if (!Cells) return;
  if (!TerminalFits()) {
    if (!TooSmallShown) ShowTooSmall();
    return;
  }
  Writer.SetSize(COLS, LINES);
  if (Setup.HandOverFromCurses()) ShadowValid = false;
  else if (!ShadowValid) ClearAround();
  TooSmallShown = false;
  const int shown = std::min(Rows, LINES);
  FindRuns(shown);
  SendRuns();
  ShadowValid = true;
  Writer.MoveTo(std::clamp(CursorY, 1, shown) - 1, std::clamp(CursorX, 1, ScreenColumns) - 1);
  Writer.Flush();
}

void TerminalFrames::Repaint() {
  ShadowValid = false;
  if (TerminalFits()) Paint();
  else ShowTooSmall();
}

void TerminalFrames::Compose(const uint8_t* shown, const uint8_t* cells) {
  ShadowValid = shown != nullptr;
  if (shown) std::memcpy(Shadow, shown, size_t(NeededRows) * ScreenColumns * 2);
  Cells = cells;
  FindRuns(NeededRows);
  SendRuns();
}

bool TerminalFrames::Changed(int row, int column) const {
  const int at = (row * ScreenColumns + column) * 2;
  return (!ShadowValid || Shadow[at] != Cells[at] || Shadow[at + 1] != Cells[at + 1]) &&
         !Writer.Unwritable(row, column);
}

// The changed cells as runs along a row in one pen. A short gap of unchanged cells in that
// pen is taken into the run where writing it again is cheaper than moving past it.
void TerminalFrames::FindRuns(int shown) {
  Runs.clear();
  for (int row = 0; row < shown; ++row) {
    const uint8_t* line = &Cells[row * ScreenColumns * 2];
    const auto pen = [&](int column) -> const Pen& { return Pens.Of[line[column * 2 + 1]]; };
    for (int column = 0; column < ScreenColumns;) {
      if (!Changed(row, column)) {
        ++column;
        continue;
      }
      Run run{row, column, 1, line[column * 2 + 1]};
      for (int next = column + 1; next < ScreenColumns && pen(next) == pen(column);) {
        if (Changed(row, next)) {
          run.Length = next - column + 1;
          ++next;
          continue;
        }
        // Unchanged cells up to the next changed one, all in the run's pen.
        int end = next;
        size_t bytes = 0;
        while (end < ScreenColumns && !Changed(row, end) && pen(end) == pen(column) &&
               !Writer.Unwritable(row, end))
          bytes += Glyph[line[end * 2]].size(), ++end;
        if (end >= ScreenColumns || !Changed(row, end) || !(pen(end) == pen(column)) ||
            bytes > Writer.SkipCost(end - next))
          break;
        next = end;
      }
      Runs.push_back(run);
      column += run.Length;
    }
  }
}

// The runs in the order that costs least, found greedily: each time the run whose pen change
// and cursor move together cost least. That pays on the few runs of a key's frame; a whole
// screen goes in screen order, where the search would cost more time than it saves bytes.
void TerminalFrames::SendRuns() {
  constexpr size_t MostSearched = 48;
  if (Runs.size() > MostSearched) {
    for (const Run& run : Runs) SendRun(run);
    return;
  }
  size_t first = 0;  // runs before this one are sent
  std::vector<bool> sent(Runs.size(), false);
  while (first < Runs.size()) {
    size_t best = first, bestCost = SIZE_MAX;
    int penCost[256];
    std::fill(std::begin(penCost), std::end(penCost), -1);
    for (size_t i = first; i < Runs.size(); ++i) {
      if (sent[i]) continue;
      const Run& run = Runs[i];
      if (penCost[run.Attribute] < 0) penCost[run.Attribute] = int(Writer.PenCost(Pens.Of[run.Attribute]));
      const size_t cost = size_t(penCost[run.Attribute]) + Writer.MoveCost(run.Row, run.Column);
      if (cost < bestCost) best = i, bestCost = cost;
    }
    SendRun(Runs[best]);
    sent[best] = true;
    while (first < Runs.size() && sent[first]) ++first;
  }
}

// The glyphs of a run, a glyph repeated along it sent once with its count.
void TerminalFrames::SendRun(const Run& run) {
  Writer.SetPen(Pens.Of[run.Attribute]);
  const int row = run.Row;
  for (int column = run.Column, end = run.Column + run.Length; column < end;) {
    const int at = (row * ScreenColumns + column) * 2;
    int same = 1;
    while (column + same < end && Cells[at + same * 2] == Cells[at] && Cells[at + same * 2 + 1] == Cells[at + 1])
      ++same;
    const std::string& glyph = Glyph[Cells[at]];
    if (column == run.Column) Writer.PutAt(row, column, glyph);
    else Writer.Put(glyph);
    Writer.Repeat(glyph, same - 1);
    for (int i = 0; i < same; ++i) {
      Shadow[at + i * 2] = Cells[at + i * 2];
      Shadow[at + i * 2 + 1] = Cells[at + i * 2 + 1];
    }
    column += same;
  }
}

// The terminal beyond the emulated screen is blank in ncurses's own colours (white on black
// where there are colours), as ncurses leaves it when it clears.
void TerminalFrames::ClearAround() {
  Writer.Clear(Pens.Blank);
  if (Writer.ClearsInPen() || Pens.Blank == Pen{}) return;
  const std::string space = " ";
  for (int row = 0; row < LINES; ++row)
    for (int column = row < std::min(Rows, LINES) ? ScreenColumns : 0; column < COLS; ++column)
      if (!Writer.Unwritable(row, column)) Writer.PutAt(row, column, space);
}

// Word-wrapped to the width there is, from the top-left corner.
void TerminalFrames::ShowTooSmall() {
  char text[200];
  std::snprintf(text, sizeof text,
                "This terminal is %dx%d. Quenvardolimbex needs at least %dx%d: please make it larger.",
                COLS, LINES, NeededColumns, NeededRows);
  Setup.HandOverForText(Pens.Blank);
  erase();
  clearok(curscr, TRUE);  // what ncurses last drew is long overwritten
  attrset(A_NORMAL);
  const int width = std::max(COLS, 1);
  int row = 0, column = 0;
  for (const char* p = text; *p && row < LINES;) {
    const char* end = p;
    while (*end && *end != ' ') ++end;
    const int word = int(end - p);
    if (column > 0 && column + 1 + word > width) {
      ++row;
      column = 0;
    } else if (column > 0) {
      ++column;
    }
    for (int i = 0; i < word && row < LINES; ++i) {
      mvaddch(row, column++, chtype(uint8_t(p[i])));
      if (column >= width) { ++row; column = 0; }
    }
    p = *end ? end + 1 : end;
  }
  move(0, 0);
  refresh();
  ShadowValid = false;
  TooSmallShown = true;
}
