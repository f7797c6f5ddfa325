// Drawing the text screen into pixels and writing them as a PNG file with libpng.
#include "tools/screen_picture.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <vector>

#include "platform/console/console.h"

// Renders text cells into an RGB picture in three passes. DrawCells turns each cell into 8x16
// colour numbers, WriteScreenPicture looks those numbers up in PcPalette, and WriteRgbRows passes
// the finished rows to libpng. The whole picture is built in memory before the output file is
// opened.
const uint8_t PcPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {
constexpr int PixelBytes = 3;
constexpr int PictureWidth = ScreenColumns * PictureFont::Width;

// One byte a pixel: the PC colour number, turned into RGB when the rows are written.
std::vector<uint8_t> DrawCells(const uint8_t* cells, int rows, const PictureFont& font) {
  std::vector<uint8_t> pixels(size_t(PictureWidth) * size_t(rows) * PictureFont::Height);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < ScreenColumns; ++column) {
      const uint8_t* cell = cells + (row * ScreenColumns + column) * 2;
      // The low four bits are the foreground and the next three the background: attribute 0x1F
      // gives white (15) on blue (1). Bit 7 is masked off.
      const uint8_t foreground = cell[1] & 0x0F, background = (cell[1] >> 4) & 0x07;
      for (int y = 0; y < PictureFont::Height; ++y) {
        const uint8_t bits = font.Glyphs[cell[0]][y];
        // The start of this glyph row in the picture. For row 1, column 2, y 3 it is (16 + 3) *
        // 640 + 16 = 12176.
        uint8_t* out = &pixels[size_t(row * PictureFont::Height + y) * PictureWidth +
                               size_t(column * PictureFont::Width)];
        for (int x = 0; x < PictureFont::Width; ++x)
          out[x] = (bits & (0x80 >> x)) ? foreground : background;
      }
    }
  return pixels;
}

// libpng reports errors by longjmp; nothing with a destructor lives in this frame.
bool WriteRgbRows(std::FILE* file, const std::vector<uint8_t>& rgb, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // An error in a libpng call below jumps back here with a nonzero value, so this branch also
  // cleans up after a failed write. png and info are set before setjmp and stay unchanged until
  // the final destroy, so they still hold after the jump.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, PictureWidth, png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, &rgb[size_t(y) * PictureWidth * PixelBytes]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

std::string WriteScreenPicture(const uint8_t* cells, int rows, const PictureFont& font,
                               const std::string& path) {
  const std::vector<uint8_t> colours = DrawCells(cells, rows, font);
  std::vector<uint8_t> rgb(colours.size() * PixelBytes);
  for (size_t i = 0; i < colours.size(); ++i)
    for (int c = 0; c < PixelBytes; ++c) rgb[i * PixelBytes + size_t(c)] = PcPalette[colours[i]][c];
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return "cannot create " + path;
  const bool written = WriteRgbRows(file, rgb, rows * PictureFont::Height);
  // Closed after a failed write too. fclose flushes what is still buffered, so a full disk may
  // show only here; the partial file stays on the disk.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return "cannot write " + path;
  return {};
}
