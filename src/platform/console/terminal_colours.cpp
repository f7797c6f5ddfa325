// Colours and attributes: the pen each PC attribute is shown in on this terminal, in its
// colours where it has 16 or 8, else in the attributes that tell the same things apart.
#include "platform/console/terminal_colours.h"

#include <curses.h>

#include <cstdint>

#include "platform/console/terminal_setup.h"

namespace {
// PC colours number blue 1 and red 4; ANSI the other way round.
constexpr short AnsiColour(int pc) { return short((pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2)); }

// Without colours, what the colours tell apart is told by the attributes the terminal has:
// a bright foreground (the frame, programs, the info line) is bold; a light background (the
// cursor bar, the active title, dialogs) or a black foreground on a coloured one is reversed;
// a red foreground (marked entries) is underlined, or blinks where the terminal cannot
// underline.
uint8_t MonochromeFlags(int attribute, uint8_t marking) {
  constexpr int BrightBit = 8, LightBackgroundBit = 2, ColourBits = 7, Red = 4;
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  uint8_t flags = 0;
  if (fg & BrightBit) flags |= Pen::Bold;
  if ((bg & LightBackgroundBit) || (bg != 0 && (fg & ColourBits) == 0)) flags |= Pen::Reverse;
  if ((fg & ColourBits) == Red) flags |= marking;
  return flags;
}
}  // namespace

// With 16 colours each attribute has its own; with 8, a bright foreground is the dark one in
// bold. Blink is the terminal's blink, or bold. Without colours: see MonochromeFlags.
void MakeTerminalPens(TerminalPens& pens) {
  if (has_colors()) start_color();  // ncurses's own text (the too-small message) in its colours
  const int colours = tigetnum("colors");
  const bool settable = !Capability("setaf").empty() && !Capability("setab").empty();
  const bool sixteen = settable && colours >= 16;
  const bool eight = settable && !sixteen && colours >= 8;
  const uint8_t blink = Capability("blink").empty() ? Pen::Bold : Pen::Blink;
  const uint8_t marking = !Capability("smul").empty() ? Pen::Underline : Capability("blink").empty() ? 0 : Pen::Blink;
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 0x0F, bg = (a >> 4) & 7;
    Pen pen;
    pen.Flags = (a & 0x80) ? blink : 0;
    if (sixteen) {
      pen.Fg = uint8_t(AnsiColour(fg)), pen.Bg = uint8_t(AnsiColour(bg));
    } else if (eight) {
      pen.Fg = uint8_t(AnsiColour(fg & 7)), pen.Bg = uint8_t(AnsiColour(bg));
      if (fg & 8) pen.Flags |= Pen::Bold;
    } else {
      pen.Flags |= MonochromeFlags(a, marking);
    }
    pens.Of[a] = pen;
  }
  if (sixteen || eight) pens.Blank = Pen{7, 0, 0};
}
