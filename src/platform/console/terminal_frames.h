// Frames: the emulated screen sent as the cells changed since the last frame, in runs ordered
// to cost the fewest bytes, or the too-small message while the terminal cannot hold it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/terminal_setup.h"

class TerminalWriter;
struct TerminalPens;

class TerminalFrames {
 public:
  TerminalFrames(TerminalWriter& writer, TerminalSetup& setup, const TerminalPens& pens,
                 const std::string (&glyphs)[256])
      : Writer(writer), Setup(setup), Pens(pens), Glyph(glyphs) {}
  // What the next frame shows: rows x 80 cells, the cursor at (column, row) from 1.
  void Take(const uint8_t* cells, int rows, int cursorColumn, int cursorRow);
  // The changes since the last frame, sent.
  void Paint();
  // Everything sent again: after a size change or when the terminal comes back.
  void Repaint();
  // The frame from shown (nullptr: a screen just cleared) to cells, left in the writer.
  void Compose(const uint8_t* shown, const uint8_t* cells);

 private:
  struct Run { int Row, Column, Length; uint8_t Attribute; };
  static constexpr int CellBytes = ScreenColumns * MaxScreenRows * 2;

  bool Changed(int row, int column) const;
  void FindRuns(int shown);
  void SendRuns();
  void SendRun(const Run& run);
  void ClearAround();
  void ShowTooSmall();

  TerminalWriter& Writer;
  TerminalSetup& Setup;
  const TerminalPens& Pens;
  const std::string (&Glyph)[256];
  const uint8_t* Cells = nullptr;
  int Rows = NeededRows, CursorX = 1, CursorY = 1;
  uint8_t Shadow[CellBytes]{};  // what the terminal shows
  bool ShadowValid = false;
  std::vector<Run> Runs;  // of the frame being sent
  bool TooSmallShown = false;
};
