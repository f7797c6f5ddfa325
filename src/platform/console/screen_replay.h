// Replays what a launched program wrote to its terminal (a script(1) record) through libvterm
// and turns the screen it left into the PC's 80x25 cells: code page 866 and PC colours.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/console/console.h"

constexpr int ReplayedRows = 25;

struct ReplayedScreen {
  uint8_t Cells[ScreenColumns * ReplayedRows * 2];  // character and attribute, row by row
  int CursorColumn = 1;                             // from 1, within the 80x25 area
  int CursorRow = 1;
};

enum class ReplayScope {
  FromLastSettledPoint,  // skips the part of a long record whose effect has scrolled away
  WholeRecord,           // feeds every byte: the same result, slower on long records
};

// The record as script(1) writes it (its "Script started" header line and "Script done"
// trailer are taken off when present), replayed on a terminal of the given size. The 80x25
// area is the first 80 columns of the 25 rows that end at the cursor's row (the top 25 rows
// when the cursor is higher); a terminal of one column is replayed as one of two, where
// wide characters fit. An empty record gives a blank screen (light grey on black);
// so does any record where libvterm cannot be opened, with a line on its top row saying so.
ReplayedScreen ReplayRecord(std::string_view record, int terminalColumns, int terminalRows,
                            ReplayScope scope = ReplayScope::FromLastSettledPoint);
