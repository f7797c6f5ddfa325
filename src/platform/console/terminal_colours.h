// Colours and attributes: the pen each PC attribute is shown in on this terminal, in its
// colours where it has 16 or 8, else in the attributes that tell the same things apart.
#pragma once
#include "platform/console/terminal_writer.h"

struct TerminalPens {
  Pen Of[256];  // by PC attribute byte
  Pen Blank;    // what the terminal beyond the emulated screen is cleared in
};

// From the terminal's description, once it is set up (the running terminal or a named type).
void MakeTerminalPens(TerminalPens& pens);
