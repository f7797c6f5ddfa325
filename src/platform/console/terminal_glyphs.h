// How each code page 866 byte is shown in the terminal's code set: as its own character,
// else as a piece of the terminal's line-drawing set, else as a look-alike in ASCII.
#pragma once
#include <string>

class TerminalWriter;

// The 256 glyphs, each the bytes that show it in one cell.
void MakeGlyphs(std::string (&glyphs)[256], const TerminalWriter& writer);
