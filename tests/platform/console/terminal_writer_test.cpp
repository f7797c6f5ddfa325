// The terminal writer: the bytes it sends for pen changes, cursor moves and row ends, from
// the terminal types' own descriptions.
#include "platform/console/terminal_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
constexpr Pen WhiteOnBlue{15, 4, 0}, YellowOnBlue{11, 4, 0}, BoldYellowOnBlue{11, 4, Pen::Bold},
    BlackOnCyan{0, 6, 0};

struct Case {
  const char* Name;
  const char* Term;
  std::function<void(TerminalWriter&)> Steps;
  std::string Bytes;
};

const Case Cases[] = {
    {"an unknown pen is reset, and the reset joins the colours", "xterm-256color",
     [](TerminalWriter& w) { w.SetPen(WhiteOnBlue); }, "\x1b(B\x1b[0;97;44m"},
    {"a reset that ends in another byte stays apart", "screen-256color",
     [](TerminalWriter& w) { w.SetPen(WhiteOnBlue); }, "\x1b[m\x0f\x1b[97;44m"},
    {"only the foreground that changed", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.SetPen(WhiteOnBlue), w.SetPen(YellowOnBlue); },
     "\x1b[97;44m\x1b[93m"},
    {"the same pen again sends nothing", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.SetPen(BlackOnCyan), w.SetPen(BlackOnCyan); }, "\x1b[30;46m"},
    {"bold going off resets and sends both colours again", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.SetPen(BoldYellowOnBlue), w.SetPen(YellowOnBlue); },
     "\x1b[1;93;44m\x1b(B\x1b[0;93;44m"},
    {"eight colours: setaf of the terminal", "xterm",
     [](TerminalWriter& w) { w.Cleared(), w.SetPen(Pen{3, 4, Pen::Bold}); }, "\x1b[1;33;44m"},
    {"padding is left out", "vt100",
     [](TerminalWriter& w) { w.SetPen(Pen{Pen::NoColour, Pen::NoColour, Pen::Reverse}); }, "\x1b[m\x0f\x1b[7m"},
    {"an unknown cursor moves by cup", "xterm-256color",
     [](TerminalWriter& w) { w.MoveTo(4, 17); }, "\x1b[5;18H"},
    {"along the row by the shortest form", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.MoveTo(0, 1), w.MoveTo(0, 40), w.MoveTo(0, 3); },
     "\x1b[C\x1b[39C\x1b[4G"},
    {"the cursor where it is sends nothing", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.Put("a"), w.MoveTo(0, 1), w.PutAt(0, 1, "b"); }, "ab"},
    {"past the row's end the next glyph wraps onto the next row", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.MoveTo(0, 79), w.Put("a"), w.PutAt(1, 0, "b"), w.MoveTo(1, 1); },
     "\x1b[79Cab"},
    {"past the row's end the cursor is moved again for anywhere else", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.MoveTo(0, 79), w.Put("a"), w.MoveTo(1, 0); },
     "\x1b[79Ca\x1b[2;1H"},
    {"a terminal that moves at once: the cursor is not known after the row's end", "ansi",
     [](TerminalWriter& w) { w.Cleared(), w.MoveTo(0, 79), w.Put("a"), w.PutAt(1, 0, "b"); },
     "\x1b[79Ca\x1b[2;1Hb"},
};

TEST(TerminalWriter, SendsOnlyWhatChangedInTheTerminalsOwnStrings) {
  for (const Case& c : Cases) {
    TerminalWriter w;
    ASSERT_TRUE(w.SetupFor(c.Term, 80, 25)) << c.Term;
    c.Steps(w);
    EXPECT_EQ(w.Pending(), c.Bytes) << c.Name;
  }
}

// Where writing the bottom-right cell would scroll the screen and nothing turns wrapping off,
// that cell is left alone; anywhere else, and on terminals that wait to wrap, it is written.
TEST(TerminalWriter, TheBottomRightCellIsWrittenWhereItCannotScroll) {
  TerminalWriter w;
  ASSERT_TRUE(w.SetupFor("ansi", 80, 25));
  EXPECT_TRUE(w.Unwritable(24, 79));
  EXPECT_FALSE(w.Unwritable(24, 78));
  EXPECT_FALSE(w.Unwritable(23, 79));
  ASSERT_TRUE(w.SetupFor("xterm-256color", 80, 25));
  EXPECT_FALSE(w.Unwritable(24, 79));
}
}  // namespace
