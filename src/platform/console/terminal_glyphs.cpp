// The glyphs of code page 866 in the terminal's code set: UTF-8 holds them all; a single-byte
// code set holds the letters, and frames and marks it lacks come from the line-drawing set
// or ASCII, so every cell still takes one column.
#include "platform/console/terminal_glyphs.h"

#include "platform/code_page_866.h"
#include "platform/console/terminal_writer.h"
#include "platform/host_code_set.h"

namespace {
// A character's stand-ins: the VT100 line-drawing character of its shape (0: none) and an
// ASCII look-alike. Double and mixed frame lines are drawn single where there is no other.
struct StandIn {
  char32_t Ch;
  char LineDrawing, Ascii;
};
constexpr StandIn StandIns[] = {
    {0x2500, 'q', '-'}, {0x2550, 'q', '='}, {0x2502, 'x', '|'}, {0x2551, 'x', '|'},
    {0x250C, 'l', '+'}, {0x2552, 'l', '+'}, {0x2553, 'l', '+'}, {0x2554, 'l', '+'},
    {0x2510, 'k', '+'}, {0x2555, 'k', '+'}, {0x2556, 'k', '+'}, {0x2557, 'k', '+'},
    {0x2514, 'm', '+'}, {0x2558, 'm', '+'}, {0x2559, 'm', '+'}, {0x255A, 'm', '+'},
    {0x2518, 'j', '+'}, {0x255B, 'j', '+'}, {0x255C, 'j', '+'}, {0x255D, 'j', '+'},
    {0x251C, 't', '+'}, {0x255E, 't', '+'}, {0x255F, 't', '+'}, {0x2560, 't', '+'},
    {0x2524, 'u', '+'}, {0x2561, 'u', '+'}, {0x2562, 'u', '+'}, {0x2563, 'u', '+'},
    {0x252C, 'w', '+'}, {0x2564, 'w', '+'}, {0x2565, 'w', '+'}, {0x2566, 'w', '+'},
    {0x2534, 'v', '+'}, {0x2567, 'v', '+'}, {0x2568, 'v', '+'}, {0x2569, 'v', '+'},
    {0x253C, 'n', '+'}, {0x256A, 'n', '+'}, {0x256B, 'n', '+'}, {0x256C, 'n', '+'},
    {0x2591, 'a', '#'}, {0x2592, 'a', '#'}, {0x2593, 'a', '#'}, {0x2588, '0', '#'},
    {0x2584, '0', '#'}, {0x2580, '0', '#'}, {0x258C, '0', '#'}, {0x2590, '0', '#'},
    {0x25A0, '0', '#'}, {0x00B0, 'f', 'o'}, {0x00B7, '~', '.'}, {0x2219, '~', '.'},
    {0x2022, '~', '*'}, {0x2191, '-', '^'}, {0x2193, '.', 'v'}, {0x2190, ',', '<'},
    {0x2192, '+', '>'}, {0x25B2, '-', '^'}, {0x25BC, '.', 'v'}, {0x25C4, ',', '<'},
    {0x25BA, '+', '>'}, {0x2195, 0, '|'}, {0x2194, 0, '-'}, {0x221A, 0, 'v'},
    {0x2116, 0, 'N'}, {0x00A4, 0, '*'}, {0x00A0, 0, ' '}, {0x263A, 0, 'o'},
    {0x263B, 0, 'o'}, {0x25CB, 0, 'o'}, {0x2665, 0, '*'}, {0x2666, 0, '*'},
    {0x2663, 0, '*'}, {0x2660, 0, '*'}, {0x0401, 0, 'E'}, {0x0451, 0, 'e'},
};
constexpr char Unknown = '?';

std::string GlyphOf(char32_t ch, const TerminalWriter& writer) {
  const int byte = HostByteOfUnicode(ch);
  if (byte >= 0) return std::string(1, char(byte));
  for (const StandIn& s : StandIns) {
    if (s.Ch != ch) continue;
    std::string drawn = s.LineDrawing ? writer.LineDrawing(s.LineDrawing) : std::string();
    return drawn.empty() ? std::string(1, s.Ascii) : drawn;
  }
  return std::string(1, Unknown);
}
}  // namespace

void MakeGlyphs(std::string (&glyphs)[256], const TerminalWriter& writer) {
  for (int b = 0; b < 256; ++b) {
    glyphs[b].clear();
    if (HostIsUtf8()) AppendUtf8(glyphs[b], Cp866ToUnicode(uint8_t(b)));
    else glyphs[b] = GlyphOf(Cp866ToUnicode(uint8_t(b)), writer);
  }
}
