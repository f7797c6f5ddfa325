// Where a long terminal record can start to be replayed without changing the screen it ends
// with: after enough plain, scrolling lines nothing written before them is still visible.
#pragma once
#include <string>
#include <string_view>

struct RecordTail {
  std::string Preamble;   // puts a fresh terminal where the record stood at the cut
  std::string_view Rest;  // the record from the cut on
};

// Plain output is text, the controls BEL, BS, HT, LF and CR, and colour settings (SGR): none
// of it moves the cursor up or changes a mode, so once the cursor has reached the bottom row,
// terminalRows + 1 further line feeds scroll away everything that came before. The cut is
// made at a carriage return (the column is then known) within the record's plain beginning,
// and the preamble gives the bottom row, the last character written before it (which the
// lines after it scroll away) and the colours in force there. A record with no
// such point comes back whole, with an empty preamble.
RecordTail SettledTail(std::string_view output, int terminalRows);
