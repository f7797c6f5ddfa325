// Code page 866, the PC's Cyrillic code page: the glyph of every byte as Unicode and the
// conversions between code page 866 texts and UTF-8.
#include "platform/code_page_866.h"

// Bytes become Unicode through one glyph table, and both text conversions walk their input a
// character at a time, sharing the UTF-8 encoder and decoder. Going to code page 866, input that
// is malformed or has no byte there becomes a question mark.
char32_t Cp866ToUnicode(uint8_t byte) { return Cp866Glyphs[byte]; }

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += char(ch);
  } else if (ch < 0x800) {
    out += char(0xC0 | (ch >> 6));
    out += char(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += char(0xE0 | (ch >> 12));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  } else {
    out += char(0xF0 | (ch >> 18));
    out += char(0x80 | ((ch >> 12) & 0x3F));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  }
}

// Gives the bytes used, 0 when the text ends too early or -1 when malformed; ch is set only on
// success. The bytes D0 94 give 0x10, then 0x10 << 6 | 0x14 = 0x414. The caller keeps pos inside
// text.
int DecodeUtf8(std::string_view text, size_t pos, char32_t& ch) {
  const auto byte = [&](size_t i) { return uint8_t(text[i]); };
  const uint8_t b0 = byte(pos);
  int length = 0;
  char32_t value = 0, minimum = 0;
  if (b0 < 0x80) { ch = b0; return 1; }
  if ((b0 & 0xE0) == 0xC0) { length = 2; value = b0 & 0x1F; minimum = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { length = 3; value = b0 & 0x0F; minimum = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { length = 4; value = b0 & 0x07; minimum = 0x10000; }
  else return -1;
  if (pos + length > text.size()) return 0;  // incomplete: more bytes may follow
  for (int i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return -1;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // The minimum refuses overlong forms: C0 80 would give 0, below 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  ch = value;
  return length;
}

std::string Cp866ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto b = uint8_t(c);
    AppendUtf8(out, b < 0x80 ? char32_t(b) : Cp866Glyphs[b]);
  }
  return out;
}

std::string Utf8ToCp866(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t ch = 0;
    const int length = DecodeUtf8(text, pos, ch);
    // A cut-off end counts as bad too. Stepping one byte keeps the loop moving, so a final E2 82
    // gives two question marks.
    if (length <= 0) {
      out += '?';
      ++pos;
      continue;
    }
    const int b = ch < 0x80 ? int(ch) : UnicodeToCp866(ch);
    out += b < 0 ? '?' : char(b);
    pos += size_t(length);
  }
  return out;
}
