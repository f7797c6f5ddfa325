// Reading a PSF console font into code page 866 order for screen pictures.
#include "tools/picture_font.h"

#include <cstring>
#include <map>
#include <zlib.h>

#include "platform/code_page_866.h"

namespace {
// Turns the bytes of a PSF font into 256 glyphs of 16 bytes, one for each code page 866 byte.
// LoadPsfFontFile unpacks the file and hands the bytes to ParsePsfFont, which has ReadHeader fill
// a Layout, ReadTable map characters to glyph numbers, and then copies the glyphs. The header goes
// first because the later steps find the table and the glyphs by its sizes. Errors travel up as
// text, and an empty string means success.
constexpr uint8_t Psf1Magic[2] = {0x36, 0x04};
constexpr uint8_t Psf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint8_t Psf1Has512 = 0x01, Psf1HasTable = 0x02;
constexpr uint32_t Psf2HasTable = 0x01;
constexpr uint16_t Psf1Separator = 0xFFFF, Psf1Sequence = 0xFFFE;
constexpr uint8_t Psf2Separator = 0xFF, Psf2Sequence = 0xFE;
constexpr size_t Psf1HeaderSize = 4, Psf2HeaderSize = 32;

// Characters that console fonts often carry under a neighbouring code point only.
struct Substitute { char32_t Wanted, Instead; };
constexpr Substitute Substitutes[] = {
    {0x25BA, 0x25B6}, {0x25C4, 0x25C0}, {0x00A0, 0x0020}, {0x2219, 0x00B7},
    {0x221F, 0x2514},
};

// Reads the low byte first whatever the host's byte order: 10 00 00 00 gives 16. The caller makes
// sure that four bytes are there.
uint32_t Le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}

// What both header versions come down to; after ReadHeader only the decoding of the table still
// asks for the version.
struct Layout {
  size_t GlyphsAt = 0, GlyphCount = 0, GlyphBytes = 0, Height = 0, Width = 0;
  bool HasTable = false, Version2 = false;
};

std::string ReadHeader(std::string_view b, Layout& l) {
  if (b.size() >= Psf1HeaderSize && std::memcmp(b.data(), Psf1Magic, 2) == 0) {
    const uint8_t mode = uint8_t(b[2]);
    l.GlyphCount = (mode & Psf1Has512) ? 512 : 256;
    // Version 1 stores no width: a row is one byte, so the height is also the glyph's size in
    // bytes.
    l.Height = l.GlyphBytes = uint8_t(b[3]);
    l.Width = 8;
    l.GlyphsAt = Psf1HeaderSize;
    l.HasTable = mode & Psf1HasTable;
  } else if (b.size() >= Psf2HeaderSize && std::memcmp(b.data(), Psf2Magic, 4) == 0) {
    l.GlyphsAt = Le32(b, 8);
    l.HasTable = Le32(b, 12) & Psf2HasTable;
    l.GlyphCount = Le32(b, 16);
    l.GlyphBytes = Le32(b, 20);
    l.Height = Le32(b, 24);
    l.Width = Le32(b, 28);
    l.Version2 = true;
  } else {
    return "not a PSF font";
  }
  // Must come before the division below, which needs GlyphBytes to be 16 and not 0.
  if (l.Width != size_t(PictureFont::Width) || l.Height != size_t(PictureFont::Height) ||
      l.GlyphBytes != size_t(PictureFont::Height))
    return "the font is " + std::to_string(l.Width) + "x" + std::to_string(l.Height) + ", not 8x16";
  // Dividing avoids the overflow that count times size could give. A version 1 file with 256
  // glyphs needs 4100 bytes: (4100 - 4) / 16 is just 256.
  if (l.GlyphsAt > b.size() || (b.size() - l.GlyphsAt) / l.GlyphBytes < l.GlyphCount)
    return "the font file is cut short";
  return {};
}

// Unicode character -> glyph index; the first glyph that names a character wins.
// Sequences (several characters for one glyph) are passed over.
std::map<char32_t, size_t> ReadTable(std::string_view b, const Layout& l) {
  std::map<char32_t, size_t> table;
  // The table follows the last glyph and has one entry a glyph, in glyph order, so the loop
  // counter is the glyph number.
  size_t at = l.GlyphsAt + l.GlyphCount * l.GlyphBytes;
  for (size_t glyph = 0; glyph < l.GlyphCount && at < b.size(); ++glyph) {
    bool inSequence = false;
    while (at < b.size()) {
      char32_t ch = 0;
      if (l.Version2) {
        const uint8_t lead = uint8_t(b[at]);
        if (lead == Psf2Separator) { ++at; break; }
        if (lead == Psf2Sequence) { ++at; inSequence = true; continue; }
        const int length = DecodeUtf8(b, at, ch);
        // One bad character drops the whole table; ParsePsfFont reports the empty map as
        // unreadable.
        if (length <= 0) return {};
        at += size_t(length);
      } else {
        if (at + 2 > b.size()) break;
        ch = uint8_t(b[at]) | uint8_t(b[at + 1]) << 8;
        at += 2;
        if (ch == Psf1Separator) break;
        if (ch == Psf1Sequence) { inSequence = true; continue; }
      }
      if (!inSequence) table.emplace(ch, glyph);
    }
  }
  return table;
}
}  // namespace

std::string ParsePsfFont(std::string_view bytes, PictureFont& font) {
  Layout layout;
  if (std::string error = ReadHeader(bytes, layout); !error.empty()) return error;
  const std::map<char32_t, size_t> table =
      layout.HasTable ? ReadTable(bytes, layout) : std::map<char32_t, size_t>{};
  if (layout.HasTable && table.empty()) return "the font's Unicode table is unreadable";
  // Errors return above this line, so a failed parse leaves font as it was.
  font.Missing = 0;
  for (int byte = 0; byte < 256; ++byte) {
    size_t glyph = size_t(byte);
    if (layout.HasTable) {
      char32_t ch = Cp866Glyphs[byte];
      auto found = table.find(ch);
      // A neighbour is tried only when the wanted character is missing: without 0x25BA, the glyph
      // of 0x25B6 is used.
      for (const Substitute& s : Substitutes)
        if (found == table.end() && s.Wanted == ch) found = table.find(s.Instead);
      if (found == table.end()) {
        std::memset(font.Glyphs[byte], 0, PictureFont::Height);
        ++font.Missing;
        continue;
      }
      glyph = found->second;
    }
    std::memcpy(font.Glyphs[byte], bytes.data() + layout.GlyphsAt + glyph * layout.GlyphBytes,
                PictureFont::Height);
  }
  return {};
}

std::string LoadPsfFontFile(const std::string& path, PictureFont& font) {
  gzFile file = gzopen(path.c_str(), "rb");  // reads plain files unchanged
  if (!file) return "cannot open " + path;
  std::string bytes;
  char chunk[16384];
  int got = 0;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) bytes.append(chunk, size_t(got));
  // gzread gives 0 at the end of the data and a negative number on failure.
  const bool failed = got < 0;
  gzclose(file);
  if (failed) return "cannot read " + path;
  if (std::string error = ParsePsfFont(bytes, font); !error.empty()) return path + ": " + error;
  return {};
}
