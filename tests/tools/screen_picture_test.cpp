// Screen pictures: PSF fonts put into code page 866 order, and the PNG written from the
// cells, read back with libpng pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <png.h>
#include <unistd.h>
#include <vector>

#include "platform/code_page_866.h"
#include "platform/console/console.h"
#include "tools/picture_font.h"
#include "tools/screen_picture.h"

namespace {
constexpr int H = PictureFont::Height;

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}

std::string Glyph(uint8_t rowBits) { return std::string(H, char(rowBits)); }

// A PSF2 font of three glyphs: blank (space), a left bar ("A" and Cyrillic "А") and a
// full block (U+2588, then a sequence that must not count as the block's own character).
std::string SmallPsf2() {
  std::string font = "\x72\xB5\x4A\x86" + Le32(0) + Le32(32) + Le32(1) + Le32(3) + Le32(H) + Le32(H) + Le32(8);
  font += Glyph(0x00) + Glyph(0x80) + Glyph(0xFF);
  font += " \xFF";
  font += "A\xD0\x90\xFF";                              // "A", U+0410
  font += "\xE2\x96\x88\xFE" "A\xCC\x81\xFF";           // U+2588; sequence A + U+0301
  return font;
}

// A PSF1 font of 256 glyphs and no table: glyph n is drawn for byte n.
std::string NumberedPsf1(uint8_t height = H) {
  std::string font = {char(0x36), char(0x04), char(0x00), char(height)};
  for (int g = 0; g < 256; ++g) font += std::string(height, char(g));
  return font;
}

struct Picture {
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  std::vector<uint8_t> At(int x, int y) const {
    const size_t i = (size_t(y) * Width + size_t(x)) * 3;
    return {Rgb[i], Rgb[i + 1], Rgb[i + 2]};
  }
};

Picture ReadPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.Rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr)) return picture;
  picture.Width = image.width;
  picture.Height = image.height;
  return picture;
}

std::vector<uint8_t> Colour(int pc) { return {PcPalette[pc][0], PcPalette[pc][1], PcPalette[pc][2]}; }
}  // namespace

TEST(PictureFont, UnicodeTablePutsGlyphsInCodePage866Order) {
  PictureFont font;
  ASSERT_EQ(ParsePsfFont(SmallPsf2(), font), "");
  EXPECT_EQ(font.Glyphs[uint8_t('A')][0], 0x80);
  EXPECT_EQ(font.Glyphs[0x80][H - 1], 0x80);  // Cyrillic А shares the glyph of A
  EXPECT_EQ(font.Glyphs[0xDB][0], 0xFF);      // the full block
  EXPECT_EQ(font.Glyphs[uint8_t(' ')][0], 0x00);
  // 0x00, space and 0xFF (no-break space) are blank; everything without a glyph is counted.
  EXPECT_EQ(font.Glyphs[uint8_t('B')][0], 0x00);
  EXPECT_EQ(font.Missing, 256 - 6);
}

TEST(PictureFont, FontWithoutTableIsTakenInCodePage866Order) {
  PictureFont font;
  ASSERT_EQ(ParsePsfFont(NumberedPsf1(), font), "");
  for (int byte : {0x00, 0x41, 0x80, 0xDB, 0xFF}) EXPECT_EQ(font.Glyphs[byte][7], byte) << byte;
  EXPECT_EQ(font.Missing, 0);
}

TEST(PictureFont, RejectsWhatIsNoUsableFont) {
  const std::string psf2 = SmallPsf2();
  const struct { const char* What; std::string Bytes; std::string Error; } cases[] = {
      {"no font", "hello, world", "not a PSF font"},
      {"empty", "", "not a PSF font"},
      {"8x14", NumberedPsf1(14), "the font is 8x14, not 8x16"},
      {"cut short", psf2.substr(0, 32 + 2 * H), "the font file is cut short"},
  };
  for (const auto& c : cases) {
    PictureFont font;
    EXPECT_EQ(ParsePsfFont(c.Bytes, font), c.Error) << c.What;
  }
}

// The console font the screenshot tool uses, when it is installed: every code page 866
// character has its glyph, and the glyphs are the right ones.
TEST(PictureFont, InstalledConsoleFontCoversCodePage866) {
  const char* path = "/usr/share/consolefonts/FullCyrSlav-VGA16.psf.gz";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed (Debian package console-setup-linux)";
  PictureFont font;
  ASSERT_EQ(LoadPsfFontFile(path, font), "");
  EXPECT_EQ(font.Missing, 0);
  const auto pixels = [&](uint8_t byte) {
    int n = 0;
    for (uint8_t row : font.Glyphs[byte]) n += __builtin_popcount(row);
    return n;
  };
  EXPECT_EQ(pixels(' '), 0);
  EXPECT_EQ(pixels(0xDB), 8 * H);  // full block
  EXPECT_EQ(font.Glyphs[0xDF][0], 0xFF);  // upper half block
  EXPECT_EQ(font.Glyphs[0xDF][H - 1], 0x00);
  for (uint8_t byte : {uint8_t('A'), uint8_t(0x80), uint8_t(0xCD), uint8_t(0xBA), uint8_t(0x10)})
    EXPECT_GT(pixels(byte), 0) << int(byte);
  EXPECT_EQ(std::memcmp(font.Glyphs[uint8_t('A')], font.Glyphs[0x80], H), 0);  // A and А look alike
  EXPECT_NE(std::memcmp(font.Glyphs[uint8_t('B')], font.Glyphs[0x81], H), 0);  // B and Б do not
}

TEST(ScreenPicture, DrawsEachCellInItsColoursAndSize) {
  PictureFont font;
  ASSERT_EQ(ParsePsfFont(SmallPsf2(), font), "");
  std::vector<uint8_t> cells(ScreenColumns * 25 * 2);
  for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
  const auto put = [&](int column, int row, uint8_t ch, uint8_t attr) {
    cells[size_t(((row - 1) * ScreenColumns + column - 1) * 2)] = ch;
    cells[size_t(((row - 1) * ScreenColumns + column - 1) * 2 + 1)] = attr;
  };
  put(3, 2, 'A', 0x1E);   // yellow on blue
  put(80, 25, 'A', 0x9C); // light red on blue, blinking: drawn steady
  put(1, 1, 0xDB, 0x4F);  // a full block in white on red shows no red

  char dir[] = "/tmp/qv-picture-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/screen.png";
  ASSERT_EQ(WriteScreenPicture(cells.data(), 25, font, path), "");
  const Picture picture = ReadPng(path);
  std::filesystem::remove_all(dir);

  ASSERT_EQ(picture.Width, 640u);
  ASSERT_EQ(picture.Height, 400u);
  const struct { int X, Y, Pc; } pixels[] = {
      {16, 16, 14}, {16, 31, 14}, {17, 16, 1}, {23, 31, 1},  // the bar of A and its background
      {632, 384, 12}, {633, 384, 1}, {639, 399, 1},          // the blinking cell, steady
      {0, 0, 15}, {7, 15, 15},                               // the full block
      {8, 0, 0}, {320, 200, 0},                              // blank cells in light grey on black
  };
  for (const auto& p : pixels) EXPECT_EQ(picture.At(p.X, p.Y), Colour(p.Pc)) << p.X << "," << p.Y;
}

TEST(ScreenPicture, ReportsAFileItCannotCreate) {
  PictureFont font;
  std::vector<uint8_t> cells(ScreenColumns * 25 * 2);
  EXPECT_EQ(WriteScreenPicture(cells.data(), 25, font, "/nonexistent-dir/screen.png"),
            "cannot create /nonexistent-dir/screen.png");
}
