// The 8x16 console font that screen pictures are drawn with: a PSF font (version 1 or 2)
// read from its bytes, its glyphs put into code page 866 order through its Unicode table.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct PictureFont {
  static constexpr int Width = 8, Height = 16;
  // One byte a pixel row, the leftmost pixel in the high bit, for each code page 866 byte.
  uint8_t Glyphs[256][Height] = {};
  // Code page 866 characters the font has no glyph for (drawn blank).
  int Missing = 0;
};

// Parses unpacked PSF bytes into font. A font without a Unicode table is taken to be in
// code page 866 order. Returns "" or what is wrong with the bytes.
std::string ParsePsfFont(std::string_view bytes, PictureFont& font);
// Reads a PSF file, gzip-compressed or plain, and parses it. Returns "" or the error.
std::string LoadPsfFontFile(const std::string& path, PictureFont& font);
