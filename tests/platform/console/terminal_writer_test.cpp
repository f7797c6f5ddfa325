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
    {"without colours, a mark's underline beside the cursor bar's reverse", "vt100",
     [](TerminalWriter& w) {
       w.Cleared(), w.SetPen(Pen{Pen::NoColour, Pen::NoColour, Pen::Reverse}),
           w.SetPen(Pen{Pen::NoColour, Pen::NoColour, Pen::Reverse | Pen::Underline | Pen::Bold});
     },
     "\x1b[7m\x1b[1;4m"},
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
    {"to the start of the next row: a return and a line feed", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.MoveTo(3, 40), w.MoveTo(4, 0), w.MoveTo(5, 1); },
     "\x1b[4;41H\r\n\r\n\x1b[C"},
    {"one back is a backspace; down the same column by rows", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.MoveTo(2, 30), w.MoveTo(2, 29), w.MoveTo(12, 29), w.MoveTo(11, 29); },
     "\x1b[3;31H\b\x1b[10B\x1b[A"},
    {"a run of one ASCII glyph by the terminal's repeat", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.Put(" "), w.Repeat(" ", 9), w.MoveTo(0, 12); }, " \x1b[9b\x1b[2C"},
    {"no repeat where it saves nothing, nor of other glyphs", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.Put(" "), w.Repeat(" ", 3), w.Put("\u2550"), w.Repeat("\u2550", 2); },
     "    \u2550\u2550\u2550"},
    {"no repeat onto the row's last column", "xterm-256color",
     [](TerminalWriter& w) { w.Cleared(), w.MoveTo(0, 69), w.Put("-"), w.Repeat("-", 10); },
     "\x1b[69C-----------"},
    {"a terminal without a repeat writes the run", "screen-256color",
     [](TerminalWriter& w) { w.Cleared(), w.Put(" "), w.Repeat(" ", 9); }, std::string(10, ' ')},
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

// The costs the frame's order is chosen by are what the pen change and the move then send.
TEST(TerminalWriter, CostsAreTheBytesSent) {
  TerminalWriter w;
  ASSERT_TRUE(w.SetupFor("xterm-256color", 80, 25));
  w.Cleared();
  w.SetPen(YellowOnBlue);
  w.MoveTo(5, 20);
  const Pen pens[] = {WhiteOnBlue, BoldYellowOnBlue, BlackOnCyan, YellowOnBlue};
  const int places[][2] = {{5, 20}, {5, 21}, {5, 3}, {6, 0}, {6, 20}, {2, 20}, {24, 79}, {0, 0}};
  for (const Pen& pen : pens)
    for (const auto& place : places) {
      TerminalWriter t = w;
      const size_t before = t.Pending().size();
      const size_t expected = t.PenCost(pen) + t.MoveCost(place[0], place[1]);
      t.SetPen(pen);
      t.MoveTo(place[0], place[1]);
      EXPECT_EQ(t.Pending().size() - before, expected) << place[0] << "," << place[1];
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
