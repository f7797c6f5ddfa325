// A picture of the emulated text screen: the cells (code page 866 character, PC attribute)
// drawn with an 8x16 console font in the 16 PC colours and written as a PNG file.
#pragma once
#include <cstdint>
#include <string>

#include "tools/picture_font.h"

// The standard VGA text palette, red, green and blue for colours 0 to 15.
extern const uint8_t PcPalette[16][3];

// Draws rows x 80 cells (character and attribute bytes in turn, as in VideoMemory) into a
// picture of 640 x rows*16 pixels at path. Blink (attribute bit 7) is drawn steady.
// Returns "" or the error.
std::string WriteScreenPicture(const uint8_t* cells, int rows, const PictureFont& font,
                               const std::string& path);
