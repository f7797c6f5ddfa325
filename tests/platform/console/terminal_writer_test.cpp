// The terminal writer: the bytes it sends for pen changes, cursor moves and row ends, from
// the terminal types' own descriptions; and the frames the terminal backend makes of them.
#include "platform/console/terminal_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/code_page_866.h"
#include "platform/console/terminal_backend.h"
#include "platform/console/terminal_glyphs.h"
#include "support/code_set.h"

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

// The costs the frame's order is chosen by are what the pen change and the move then send:
// from yellow on blue at row 6, column 21.
TEST(TerminalWriter, CostsAreTheBytesSent) {
  struct Step { Pen To; int Row, Column; std::string Bytes; };
  const Step steps[] = {
      {YellowOnBlue, 5, 20, ""},
      {WhiteOnBlue, 5, 20, "\x1b[97m"},
      {BoldYellowOnBlue, 5, 21, "\x1b[1m\x1b[C"},
      {BlackOnCyan, 5, 3, "\x1b[30;46m\x1b[4G"},
      {YellowOnBlue, 6, 0, "\r\n"},
      {YellowOnBlue, 6, 20, "\x1b[1B"},
      {BoldYellowOnBlue, 2, 20, "\x1b[1m\x1b[3A"},
      {YellowOnBlue, 24, 79, "\x1b[25;80H"},
      {YellowOnBlue, 0, 0, "\r\x1b[5A"},
  };
  TerminalWriter w;
  ASSERT_TRUE(w.SetupFor("xterm-256color", 80, 25));
  w.Cleared();
  w.SetPen(YellowOnBlue);
  w.MoveTo(5, 20);
  for (const Step& step : steps) {
    TerminalWriter t = w;
    const size_t before = t.Pending().size();
    const size_t cost = t.PenCost(step.To) + t.MoveCost(step.Row, step.Column);
    t.SetPen(step.To);
    t.MoveTo(step.Row, step.Column);
    EXPECT_EQ(t.Pending().substr(before), step.Bytes) << step.Row << "," << step.Column;
    EXPECT_EQ(cost, step.Bytes.size()) << step.Row << "," << step.Column;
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

// A terminal that scrolls when its bottom-right cell is written but can turn wrapping off
// gets that cell with wrapping off around it; the cursor is not known after it. No such
// terminal type comes with the base system: this one is made here.
TEST(TerminalWriter, TheBottomRightCellGoesWithWrappingOffWhereThatCanBeTurnedOff) {
  const std::string dir = ::testing::TempDir() + "qv-terminfo-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/source") << "qv-corner|wraps at once and turns wrapping off,\n"
                                    "\tam, cols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH, rmam=\\E[?7l, smam=\\E[?7h,\n";
  const int made = std::system(("tic -o '" + dir + "' '" + dir + "/source' 2>/dev/null").c_str());
  setenv("TERMINFO", dir.c_str(), 1);
  TerminalWriter w;
  const bool known = made == 0 && w.SetupFor("qv-corner", 80, 25);
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(known) << "tic could not make the terminal type";
  EXPECT_FALSE(w.Unwritable(24, 79));
  w.Cleared();
  w.MoveTo(24, 78);
  w.Put("a");
  w.Put("b");
  w.MoveTo(0, 0);
  EXPECT_EQ(w.Pending(), "\x1b[25;79Ha\x1b[?7lb\x1b[?7h\x1b[1;1H");
}

// 25 rows of blanks in light grey on black.
std::vector<uint8_t> BlankScreen() {
  std::vector<uint8_t> cells(80 * 25 * 2);
  for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
  return cells;
}

void Put(std::vector<uint8_t>& cells, int row, int column, const std::string& text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t at = (size_t(row) * 80 + size_t(column) + i) * 2;
    cells[at] = uint8_t(text[i]), cells[at + 1] = attribute;
  }
}

// A cell that keeps its character and takes another colour is sent, and it alone.
TEST(TerminalFrame, SendsACellWhoseColourAloneChanged) {
  std::vector<uint8_t> shown = BlankScreen();
  Put(shown, 2, 10, "ABC", 0x1F);
  std::vector<uint8_t> next = shown;
  Put(next, 2, 11, "B", 0x1E);
  EXPECT_EQ(FrameBytesForTests("xterm-256color", shown.data(), next.data()), "\x1b[93;44m\x1b[3;12HB");
  EXPECT_EQ(FrameBytesForTests("xterm-256color", shown.data(), shown.data()), "");
}

// On a terminal that scrolls when its bottom-right cell is written and cannot stop that
// (ansi), a whole new last row goes out but for that cell.
TEST(TerminalFrame, LeavesOutTheCornerWhereWritingItWouldScroll) {
  const std::vector<uint8_t> shown = BlankScreen();
  std::vector<uint8_t> next = shown;
  Put(next, 24, 0, std::string(80, 'x'), 0x07);
  EXPECT_EQ(FrameBytesForTests("ansi", shown.data(), next.data()), "\x1b[37;40m\x1b[24Bx\x1b[78b");
}
// In KOI8-R the letters and the frame's double lines are the code set's own bytes, one a
// cell; nothing of UTF-8 goes out.
TEST(TerminalFrame, KoiEightFramesAndLettersAreItsOwnBytes) {
  ScopedCodeSet set("KOI8-R");
  const std::vector<uint8_t> shown = BlankScreen();
  std::vector<uint8_t> next = shown;
  Put(next, 0, 0, Utf8ToCp866("╔═══╗"), 0x1F);
  Put(next, 1, 0, Utf8ToCp866("║Отчёт"), 0x1F);
  EXPECT_EQ(FrameBytesForTests("xterm-256color", shown.data(), next.data()),
            "\x1b[97;44m\xa5\xa0\xa0\xa0\xa8\r\n\xa1\xef\xd4\xde\xa3\xd4");
}

// A code set without box characters draws frames in the terminal's line-drawing set, one
// switch to it and one back for a whole line, and the letters in its own bytes.
TEST(TerminalFrame, CodeSetsWithoutFramesDrawThemInTheLineDrawingSet) {
  ScopedCodeSet set("CP1251");
  const std::vector<uint8_t> shown = BlankScreen();
  std::vector<uint8_t> next = shown;
  Put(next, 0, 0, Utf8ToCp866("╔══╗Да"), 0x1F);
  EXPECT_EQ(FrameBytesForTests("xterm-256color", shown.data(), next.data()),
            "\x1b[97;44m\x1b(0lqqk\x1b(B\xc4\xe0");
  EXPECT_EQ(FrameBytesForTests("screen-256color", shown.data(), next.data()), "\x1b[97;44m\x0elqqk\x0f\xc4\xe0");
}

// Each glyph in one cell: the code set's byte, a line-drawing piece, an ASCII look-alike
// where the terminal has no line-drawing set, "?" for what has none.
TEST(TerminalGlyphs, EachByteHasAOneCellGlyphInTheCodeSet) {
  const struct {
    const char* CodeSet;
    const char* Term;
    const char* Text;
    std::vector<std::string> Glyphs;
  } cases[] = {
      {"UTF-8", "xterm-256color", "Я─☺", {"Я", "─", "☺"}},
      {"KOI8-R", "xterm-256color", "Я─░☺⌂", {"\xf1", "\x80", "\x90", "o", "?"}},
      {"CP1251", "xterm-256color", "Я─║▒•№", {"\xdf", "\x1b(0q\x1b(B", "\x1b(0x\x1b(B", "\x1b(0" "a\x1b(B", "\x95", "\xb9"}},
      {"ISO-8859-5", "dumb", "Я┼═▄↑", {"\xcf", "+", "=", "#", "^"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CodeSet);
    ScopedCodeSet set(c.CodeSet);
    TerminalWriter writer;
    ASSERT_TRUE(writer.SetupFor(c.Term, 80, 25));
    std::string glyphs[256];
    MakeGlyphs(glyphs, writer);
    const std::string text = Utf8ToCp866(c.Text);
    std::vector<std::string> got;
    for (char b : text) got.push_back(glyphs[uint8_t(b)]);
    EXPECT_EQ(got, c.Glyphs);
  }
}
}  // namespace
