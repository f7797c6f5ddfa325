// The launched program's screen: terminal records replayed into the 80x25 start screen,
// read back row by row (text and attributes) after loading them into the console.
#include "platform/console/screen_replay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/console/record_tail.h"
#include "platform/console/terminal_backend.h"
#include "support/code_set.h"
#include "support/screen.h"

namespace {
namespace fs = std::filesystem;

// Replays terminal records with ReplayRecord, loads the cells into the headless console and reads
// back text, attributes and cursor. Whatever the size of the replayed terminal, the result is an
// 80x25 screen. Long records are replayed twice, once from a late starting point and once as
// ReplayScope::WholeRecord, and both screens must agree. The tests that call
// LoadLaunchedProgramScreen go through a real file found by way of QV_HOME, so they set that
// variable first and unset it when done.
constexpr int Rows = 25;

// Pads to the screen width in characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are not
// counted. A word of six Cyrillic letters is 12 bytes but counts as 6, so it gets 74 spaces. The
// max keeps a text over 80 characters from giving a negative count, which would turn into a huge
// size_t.
std::string Padded(std::string utf8) {
  int characters = 0;
  for (const char c : utf8) characters += (uint8_t(c) & 0xC0) != 0x80;
  return utf8.append(size_t(std::max(ScreenColumns - characters, 0)), ' ');
}

// The console is reset before each load, so that nothing from the previous case can pass for part
// of this screen.
void Show(const ReplayedScreen& screen) {
  FreshConsole();
  LoadStartScreen(screen.Cells, screen.CursorColumn, screen.CursorRow);
}

// Both ends are included, so Lines(0, 29) gives 30 lines. Each ends in CR LF, which leaves the
// cursor at column 1 of the row after the last line.
std::string Lines(int from, int to, const std::string& prefix = "line ") {
  std::string out;
  for (int n = from; n <= to; ++n) out += prefix + std::to_string(n) + "\r\n";
  return out;
}

// The rows that Lines leaves on the screen with its default prefix; the two must keep the same
// wording.
std::vector<std::string> LineTexts(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) out.push_back("line " + std::to_string(n));
  return out;
}

// Rows 1..n as given, the rest blank; every cell light grey on black.
void ExpectPlainScreen(const std::vector<std::string>& rows, const std::string& label) {
  for (int row = 1; row <= Rows; ++row) {
    // Rows past the end of the list expect an empty string, which Padded turns into 80 spaces, so
    // leftover text further down is caught too.
    const std::string expected = row <= int(rows.size()) ? rows[size_t(row - 1)] : "";
    EXPECT_EQ(RowText(row), Padded(expected)) << label << ", row " << row;
    EXPECT_EQ(RowAttrs(row), Attrs(0x07, ScreenColumns)) << label << ", row " << row;
  }
}

// Compares the raw cells without loading them into the console. Going row by row lets a failure
// name the row.
void ExpectSameScreen(const ReplayedScreen& a, const ReplayedScreen& b, const std::string& label) {
  EXPECT_EQ(a.CursorColumn, b.CursorColumn) << label;
  EXPECT_EQ(a.CursorRow, b.CursorRow) << label;
  for (int row = 0; row < Rows; ++row) {
    // A cell is two bytes, so a row takes 160 and row index 3 starts at byte 480.
    const auto* x = a.Cells + row * ScreenColumns * 2;
    const auto* y = b.Cells + row * ScreenColumns * 2;
    EXPECT_EQ(std::string(x, x + ScreenColumns * 2), std::string(y, y + ScreenColumns * 2))
        << label << ", row " << row + 1;
  }
}

const std::string Header =
    "Script started on 2026-01-05 10:00:00+00:00 [COMMAND=\"exec \\\"$QV_RECORD_RUN\\\"\" "
    "TERM=\"xterm-256color\" TTY=\"/dev/pts/3\" COLUMNS=\"80\" LINES=\"25\"]\n";
// The leading newline belongs to the trailer and must not move the cursor: after "one" and "two"
// it stays on row 3.
const std::string Trailer =
    "\nScript done on 2026-01-05 10:00:01+00:00 [COMMAND_EXIT_CODE=\"0\"]\n";

// Columns and TerminalRows give the size of the terminal the record was made on, while Screen and
// the cursor, counted from 1, describe the 80x25 result.
struct TextCase {
  const char* Name;
  std::string Record;
  int Columns, TerminalRows;
  std::vector<std::string> Screen;  // rows from the top; the rest blank
  int CursorColumn, CursorRow;
};

TEST(ScreenReplay, TextLayoutAndCursor) {
  // The 80-column edge falls inside the b's. On 80 columns the second row gets 20 of them and the
  // cursor stops at column 21; on 120 columns it would stand at 101 and is held at 80.
  const std::string hundred = std::string(70, 'a') + std::string(30, 'b');
  const std::vector<TextCase> cases = {
      {"empty record", "", 80, 25, {}, 1, 1},
      {"plain lines", "one\r\ntwo\r\n", 80, 25, {"one", "two"}, 1, 3},
      {"header and trailer", Header + "one\r\ntwo\r\n" + Trailer, 80, 25, {"one", "two"}, 1, 3},
      {"header only: the run was cut short", Header + "one\r\ntwo", 80, 25, {"one", "two"}, 4, 2},
      {"cursor movement and erasing",
       "abcdef\r\nsecond line\x1b[1;3HX\x1b[5;10HY\x1b[2A\x1b[3DZ\x1b[2;7H\x1b[K", 80, 25,
       {"abXdef", "second", "       Z", "", "         Y"}, 7, 2},
      {"screen cleared", "old\r\nolder\r\n\x1b[H\x1b[2Jnew", 80, 25, {"new"}, 4, 1},
      {"line longer than 80 columns wraps", hundred, 80, 25,
       {hundred.substr(0, 80), hundred.substr(80)}, 21, 2},
      {"line on a wider terminal: its first 80 columns", hundred + "\r\nnext", 120, 25,
       {hundred.substr(0, 80), "next"}, 5, 2},
      {"cursor beyond column 80 stays in the area", hundred, 120, 25, {hundred.substr(0, 80)}, 80, 1},
      {"narrow terminal", std::string(50, 'x'), 40, 25, {std::string(40, 'x'), std::string(10, 'x')},
       11, 2},
      {"cursor below row 25 on a taller terminal: the 25 rows ending at it", Lines(1, 35), 80, 40,
       LineTexts(12, 35), 1, 25},
      {"cursor higher on a taller terminal: the top 25 rows", Lines(1, 5) + "\x1b[30;1Hlow\x1b[3;4H",
       80, 40, LineTexts(1, 5), 4, 3},
      {"shorter terminal", Lines(1, 30), 80, 20, LineTexts(12, 30), 1, 20},
      {"full-screen program left: the normal screen again",
       "$ run\r\n\x1b[?1049h\x1b[H\x1b[2Jfull screen\x1b[10;10Hmore\x1b[?1049lafter\r\n", 80, 25,
       {"$ run", "after"}, 1, 3},
      {"full-screen program ended inside the alternate screen",
       "$ run\r\n\x1b[?1049h\x1b[H\x1b[2Jfull screen\x1b[10;10Hmore", 80, 25, {"$ run"}, 1, 2},
      {"characters outside code page 866",
       "Привет ☺ ─┼ € 中文x", 80, 25, {"Привет ☺ ─┼ ? ? ? x"}, 20, 1},
      {"bytes that are not UTF-8", "a\xff" "b\xc3(c\xe2\x82" "d\r\nnext\x80", 80, 25,
       {"a?b?(c?d", "next?"}, 6, 2},
  };
  for (const TextCase& c : cases) {
    Show(ReplayRecord(c.Record, c.Columns, c.TerminalRows));
    // A wide character fills two cells, so each Chinese one becomes a question mark and a space.
    // That puts the final x in column 19 and the cursor in column 20.
    ExpectPlainScreen(c.Screen, c.Name);
    EXPECT_EQ(CursorColumn(), c.CursorColumn) << c.Name;
    EXPECT_EQ(CursorRow(), c.CursorRow) << c.Name;
  }
}

// A program on a KOI8-R terminal wrote KOI8-R: its letters and frames come back as theirs.
TEST(ScreenReplay, ARecordInTheTerminalsCodeSetIsReadInIt) {
  ScopedCodeSet set("KOI8-R");
  Show(ReplayRecord("\xef\xd4\xde\xa3\xd4 \xa5\xa0\xa8\r\nnext", 80, 25));
  ExpectPlainScreen({"Отчёт ╔═╗", "next"}, "KOI8-R");
}

// Code page 866 text on an ISO-8859-5 terminal: its bytes 80h-9Fh ("Р" is 90h) are C1
// controls there, which the terminal shows as nothing. The replay and its cut read them so
// too, and give the screen the terminal showed; in the other code sets those bytes are
// characters, and the cut gives the whole record's screen there as well.
TEST(ScreenReplay, InASingleByteCodeSetTheBytes80hTo9FhAreNeverControls) {
  std::string lettered;
  std::vector<std::string> letteredShown;
  for (int n = 1; n <= 60; ++n) {
    lettered += "\x90\xae\xe1\xe2 " + std::to_string(n) + "\r\n";  // "Рост n" in code page 866
    if (n >= 37) letteredShown.push_back("Ўст " + std::to_string(n));
  }
  const struct {
    const char* Name;
    std::string Record;
    int Columns, TerminalRows;
    std::vector<std::string> Shown;  // on ISO-8859-5, rows from the top
    int CursorColumn, CursorRow;
  } cases[] = {
      {"a code page 866 line, then 60 lines", "\x8f\xe0\xa8\xa2\xa5\xe2\r\n" + Lines(1, 60), 80, 25,
       LineTexts(37, 60), 1, 25},
      {"9Bh before an alternate screen's setting", "\x9b?1049h", 80, 25, {"?1049h"}, 7, 1},
      {"9Bh before a colour setting", "\x9b" "44m", 80, 25, {"44m"}, 4, 1},
      {"9Dh after a line feed on one row", "\n\x9d" "5\r\n\n6", 81, 1, {"6"}, 2, 1},
      {"60 lines starting with 90h", lettered, 80, 25, letteredShown, 1, 25},
  };
  for (const char* set : {"ISO-8859-5", "KOI8-R", "CP1251", "IBM866"}) {
    ScopedCodeSet taken(set);
    for (const auto& c : cases) {
      const std::string label = std::string(set) + ": " + c.Name;
      const ReplayedScreen cut = ReplayRecord(c.Record, c.Columns, c.TerminalRows);
      ExpectSameScreen(cut, ReplayRecord(c.Record, c.Columns, c.TerminalRows, ReplayScope::WholeRecord), label);
      if (std::string(set) != "ISO-8859-5") continue;
      Show(cut);
      ExpectPlainScreen(c.Shown, label);
      EXPECT_EQ(CursorColumn(), c.CursorColumn) << label;
      EXPECT_EQ(CursorRow(), c.CursorRow) << label;
    }
  }
}

TEST(ScreenReplay, ColoursBecomePcAttributes) {
  // An attribute holds the background in the high digit and the foreground in the low one. Reverse
  // swaps the colours first: 7;31;44 turns 0x14 into 0x41. Bold then brightens the new foreground,
  // so 1;7 gives 0x78, while a bright colour moved to the background loses its brightness, so 7;91
  // gives 0x40.
  const struct {
    const char* Sgr;
    uint8_t Attribute;
  } cases[] = {
      {"0", 0x07},         {"31", 0x04},        {"34", 0x01},        {"33", 0x06},
      {"36", 0x03},        {"30;47", 0x70},     {"91", 0x0C},        {"94", 0x09},
      {"97", 0x0F},        {"41", 0x47},        {"44", 0x17},
      {"101", 0x47},       // no bright backgrounds: the hue stays
      {"1", 0x0F},         {"1;31", 0x0C},      {"1;94", 0x09},      {"5;32", 0x82},
      {"7", 0x70},         {"7;31;44", 0x41},   {"7;91", 0x40},      {"1;7", 0x78},
      {"38;5;2", 0x02},    {"38;5;12", 0x09},   {"38;5;196", 0x04},  {"38;5;21", 0x01},
      {"38;5;231", 0x0F},  {"38;5;232", 0x00},  {"38;5;226", 0x0E},  {"48;5;226", 0x67},
      {"1;38;5;2", 0x0A},  // one of the eight normal colours: bold brightens it
      {"38;2;255;255;85", 0x0E},  {"38;2;170;85;0", 0x06},  {"48;2;0;0;170", 0x17},
      {"1;38;2;0;170;0", 0x02},   // a true colour is taken as it is
      {"38;2;250;10;240;48;2;90;90;90", 0x0D},
  };
  for (const auto& c : cases) {
    Show(ReplayRecord(std::string("\x1b[") + c.Sgr + "mX\x1b[0mY", 80, 25));
    EXPECT_EQ(RowText(1, 1, 3), "XY ") << c.Sgr;
    // Y after the reset and the untouched third cell must both be 07, which shows that the colour
    // ends with X.
    EXPECT_EQ(RowAttrs(1, 1, 3), Attrs(c.Attribute, 1) + "0707") << c.Sgr;
  }
}

// A real record: script(1)'s header and trailer around the program's coloured line.
TEST(ScreenReplay, RecordMadeByScript) {
  // mkdtemp fills in the X's in place, so it needs a writable buffer. The temporary string lives
  // until the end of the statement, by which time the path has its own copy.
  const fs::path dir = fs::path(mkdtemp(std::string("/tmp/qv-replay-XXXXXX").data()));
  const fs::path log = dir / "Screen.log";
  // The doubled backslashes leave \033 and \n for the shell's printf to interpret. With -e script
  // returns the command's own exit status, so a zero below covers both programs.
  const std::string command = "script -q -e -c \"printf '\\033[31mred\\033[0m plain\\n'\" '" +
                              log.string() + "' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(log, std::ios::binary);
  const std::string record{std::istreambuf_iterator<char>(in), {}};
  Show(ReplayRecord(record, 80, 25));
  EXPECT_EQ(RowText(1), Padded("red plain"));
  EXPECT_EQ(RowAttrs(1), Attrs(0x04, 3) + Attrs(0x07, 77));
  // A blank second row shows that the trailer script wrote did not reach the screen.
  EXPECT_EQ(RowText(2), Padded(""));
  EXPECT_EQ(CursorRow(), 2);
  fs::remove_all(dir);
}
// Where a long record is replayed from its last settled point, the screen must be the one the
// whole record gives: records shaped around that point, at the line counts where it moves.
TEST(ScreenReplay, LongRecordCutGivesTheWholeRecordsScreen) {
  using Builder = std::string (*)(int lines);
  const struct {
    const char* Name;
    Builder Build;
  } shapes[] = {
      {"coloured lines, each reset",
       [](int n) {
         std::string r;
         for (int i = 0; i < n; ++i)
           r += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\x1b[0m\r\n";
         return r;
       }},
      {"background set once and never reset",
       [](int n) {
         // The blue background is set once, before the first line, so a replay that starts later
         // has to bring it along.
         std::string r = "\x1b[44m";
         for (int i = 0; i < n; ++i) r += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
         return r + "end";
       }},
      {"colours changed without resets",
       [](int n) {
         std::string r = "\x1b[1;7m";
         for (int i = 0; i < n; ++i) {
           if (i % 5 == 0) r += "\x1b[4" + std::to_string(i % 8) + "m";
           if (i % 7 == 0) r += "\x1b[22;27m";
           if (i % 11 == 0) r += "\x1b[38;5;" + std::to_string(i % 256) + "m";
           r += "line " + std::to_string(i) + "\r\n";
         }
         return r;
       }},
      {"bare line feeds", [](int n) { return std::string("start") + Lines(0, n).substr(0, 0) + [&] {
         // The substr(0, 0) above contributes nothing, so the record is "start" and these lines. A
         // bare line feed keeps the column, so the text steps to the right: ab0 begins at column 6
         // and ab1 at column 9 of the next row.
         std::string r;
         for (int i = 0; i < n; ++i) r += "ab" + std::to_string(i) + "\n";
         return r;
       }(); }},
      {"lines that wrap", [](int n) { return Lines(0, n - 1, std::string(150, '=') + " "); }},
      {"lines, then rewritten above",
       [](int n) { return Lines(0, n - 1) + "\x1b[5A\x1b[2Kchanged\x1b[3;5Hmid\x1b[?25l"; }},
      {"lines, then a full-screen program",
       [](int n) { return Lines(0, n - 1) + "\x1b[?1049h\x1b[2J\x1b[41mtui\x1b[?1049lback\r\n"; }},
      {"lines with a reverse index in UTF-8 among them",
       [](int n) { return Lines(0, n / 2) + "\xc2\x8d\xc2\x8dup" + Lines(0, n / 2); }},
      {"multibyte text at line ends",
       [](int n) {
         // Every third line ends in a character cut short, and a stray continuation byte opens the
         // line after it, so a start just after a line feed can meet half a character.
         std::string r;
         for (int i = 0; i < n; ++i) r += i % 3 ? "\xd0\x9f\xd1\x80\r\n" : "\xe2\x94\r\n\x80";
         return r;
       }},
      {"characters cut short before empty lines and colour settings",
       [](int n) {
         // The unfinished character sits before the run of empty lines, and the red set just ahead
         // of it must still colour "end" after them.
         std::string r = Lines(0, n) + "\x1b[31m\xe2\x94";
         for (int i = 0; i < n; ++i) r += "\r\n";
         return r + "end";
       }},
      {"tabs, backspaces and bells",
       [](int n) {
         // The tab goes to column 9, the backspace returns there after the b, and the c overwrites
         // it. The number then starts at column 10.
         std::string r;
         for (int i = 0; i < n; ++i) r += "a\tb\bc\a" + std::to_string(i) + "\r\n";
         return r;
       }},
  };
  for (const int rows : {10, 25}) {
    // The counts sit on both sides of one and two screenfuls; for 10 rows they are 9 to 12, 19 to
    // 22, and 35.
    for (const int lines : {rows - 1, rows, rows + 1, rows + 2, 2 * rows - 1, 2 * rows, 2 * rows + 1,
                            2 * rows + 2, 3 * rows + 5}) {
      for (const auto& shape : shapes) {
        const std::string record = shape.Build(lines);
        ExpectSameScreen(ReplayRecord(record, 80, rows),
                         ReplayRecord(record, 80, rows, ReplayScope::WholeRecord),
                         std::string(shape.Name) + ", " + std::to_string(lines) + " lines on " +
                             std::to_string(rows) + " rows");
      }
    }
  }
}

TEST(ScreenReplay, TenMegabyteRecord) {
  std::string record = "\x1b[44m";  // a background for the whole run, scrolled-in rows too
  int lines = 0;
  while (record.size() < (10u << 20)) {
    record += "\x1b[3" + std::to_string(lines % 8) + "mline " + std::to_string(lines) + " of a long run\r\n";
    ++lines;
  }
  record += "\x1b[0mdone";
  const ReplayedScreen screen = ReplayRecord(record, 80, 25);
  ExpectSameScreen(screen, ReplayRecord(record, 80, 25, ReplayScope::WholeRecord), "10 MB");
  // Only the last lines are replayed.
  EXPECT_LT(SettledTail(record, 25).Rest.size(), 4096u);

  // The two numberings swap the red and blue bits: 1 becomes 4 and 3 becomes 6, while 0, 2, 5 and
  // 7 stay as they are.
  constexpr uint8_t AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Show(screen);
  for (int row = 1; row < Rows; ++row) {
    // The last numbered line is lines - 1 and stands on row 24, above "done": lines - 25 + 24.
    const int line = lines - Rows + row;
    const std::string text = "line " + std::to_string(line) + " of a long run";
    EXPECT_EQ(RowText(row), Padded(text)) << row;
    // The 0x10 is the blue background from the very start of the record, megabytes before the part
    // that is replayed.
    EXPECT_EQ(RowAttrs(row, 1, int(text.size())), Attrs(uint8_t(0x10 | AnsiToPc[line % 8]), int(text.size())))
        << row;
  }
  EXPECT_EQ(RowText(Rows), Padded("done"));
  EXPECT_EQ(RowAttrs(Rows, 1, 4), Attrs(0x07, 4));
  EXPECT_EQ(CursorRow(), Rows);
  EXPECT_EQ(CursorColumn(), 5);
}

// Sequences on which libvterm writes out of bounds or never ends go in as what a terminal
// makes of them: each record replays to the screen of the one beside it.
TEST(ScreenReplay, SequencesLibvtermCannotTakeGiveATerminalsScreen) {
  const auto repeated = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const struct {
    const char* Name;
    std::string Record, Same;
  } cases[] = {
      {"colours of 20 parameters keep the first 16", "\x1b[" + repeated("0;", 15) + "1;31;4;5mX", "\x1b[1mX"},
      {"a cursor move of 17 parameters", "\x1b[3;4" + repeated(";1", 15) + "Hx", "\x1b[3;4Hx"},
      {"an unfinished sequence of 19 separators", "ab\x1b[" + repeated(";", 19), "ab"},
      {"a repeat before any character", "\x1b[5bab", "ab"},
      {"a repeat after a combining mark alone", "\xcc\x81\x1b[3bx", "\xcc\x81x"},
      {"a repeat with a line feed inside", "\x1b[\n5bx", "\nx"},
      {"a repeat after a combining mark with nothing to combine with", "b\x1b[H\xcc\x81\x1b[b", "b\x1b[H\xcc\x81"},
      {"a repeat after an escape with an intermediate byte", "\x1b [b", "\x1b ["},
      {"a repeat after an escape and a byte of 80h", "\x1b\x9c[b", "\x1b\x9c["},
      {"a repeat after a combining mark beyond a sequence cut short",
       "P\x1b[b\x1b[5?\xcc\x81\x1b[b", "P\x1b[b\x1b[5?\xcc\x81"},
      {"a repeat after a character", "a\x1b[3b", "aaaa"},
      {"a character cut short by a line feed", "ab\xd0\n\x9fz", "ab\n\x9fz"},
      {"a character cut short by DEL shows nothing", "ab\xd0\x7f" "c", "abc"},
      {"a title ended by ESC \\, then a character cut short by DEL", "\x1b]0;title\x1b\\ab\xd0\x7f" "c", "abc"},
      {"a title ended by BEL, then a character cut short by DEL", "\x1b]0;title\aab\xd0\x7f" "c", "abc"},
      {"a device control request libvterm does not know", "ab\x1bP$q[\acd\x1bP$q[\x1b\\e", "abcde"},
      {"a no-break space ends a sequence as any character does", "\x1b[3\xc2\xa0X", "\x1b[3\xc3\xa9X"},
      {"a CSI in UTF-8 inside a sequence starts one", "\x1b[3\xc2\x9b" "5Cx", "\x1b[3\x1b[5Cx"},
  };
  for (const auto& c : cases) {
    ExpectSameScreen(ReplayRecord(c.Record, 80, Rows, ReplayScope::WholeRecord),
                     ReplayRecord(c.Same, 80, Rows, ReplayScope::WholeRecord), c.Name);
  }
  // A C1 control made of a character cut short by a line feed took the cursor left of the
  // first column; a wide character on a terminal of one column wrote past libvterm's rows.
  const ReplayedScreen c1 = ReplayRecord("\xc2\n\x8f", 14, 11);
  EXPECT_EQ(c1.CursorRow, 2);
  EXPECT_GE(c1.CursorColumn, 1);
  const ReplayedScreen wide = ReplayRecord("\xe4\xb8\x80" "ab\xe4\xb8\x80", 1, 1);
  EXPECT_GE(wide.CursorColumn, 1);
}

// Arbitrary bytes, escape sequences and UTF-8 pieces among them, replay to some screen.
TEST(ScreenReplay, ArbitraryBytesNeitherCrashNorHang) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string pieces[] = {"\x1b", "[", "]", "?", ";", "m", "H", "J", "\r\n", "\xc2\x9b",
                                "\xe2\x94", "\xff", "\x1b[?1049h", "\x1b[?1049l", "999999999"};
  std::string record;
  while (record.size() < (1u << 20)) {
    // Picks 0 to 14 take a piece from the list and 15 to 31 a random byte, so escape sequences
    // form often but are also broken off.
    const unsigned pick = random() % 32;
    record += pick < std::size(pieces) ? pieces[pick] : std::string(1, char(random() % 256));
  }
  for (const int rows : {25, 60}) {
    const ReplayedScreen screen = ReplayRecord(record, 132, rows);
    ExpectSameScreen(screen, ReplayRecord(record, 132, rows, ReplayScope::WholeRecord), "arbitrary");
    // The replayed terminal is 132 columns wide and up to 60 rows high, so its cursor may lie
    // outside the 80x25 area and has to be brought inside.
    EXPECT_TRUE(screen.CursorColumn >= 1 && screen.CursorColumn <= ScreenColumns);
    EXPECT_TRUE(screen.CursorRow >= 1 && screen.CursorRow <= Rows);
  }
}

// The resumed start reads $QV_HOME/Screen.log; without a readable record the screen is blank.
TEST(ScreenReplay, LaunchedProgramScreenFromTheRecordFile) {
  const fs::path home = fs::path(mkdtemp(std::string("/tmp/qv-replay-XXXXXX").data()));
  const fs::path log = home / "Screen.log";
  setenv("QV_HOME", home.c_str(), 1);

  std::ofstream(log, std::ios::binary) << Header << "\x1b[32mgreen\x1b[0m\r\nplain" << Trailer;
  FreshConsole();
  LoadLaunchedProgramScreen();
  EXPECT_EQ(RowText(1), Padded("green"));
  EXPECT_EQ(RowAttrs(1), Attrs(0x02, 5) + Attrs(0x07, 75));
  EXPECT_EQ(RowText(2), Padded("plain"));
  EXPECT_EQ(CursorColumn(), 6);
  EXPECT_EQ(CursorRow(), 2);

  const auto blank = [&](const char* label) {
    FreshConsole();
    WriteText("left from before");
    LoadLaunchedProgramScreen();
    ExpectPlainScreen({}, label);
    EXPECT_EQ(CursorRow(), 1) << label;
  };
  fs::remove(log);
  blank("missing record");
  std::ofstream(log, std::ios::binary).flush();
  blank("empty record");
  fs::remove(log);
  fs::create_directory(log);
  blank("a directory in its place");
  fs::remove(log);
  // libvterm takes some 15 s over this one (a screen filled with "E" 1.4 million times, the
  // most the record is read of): given up on.
  {
    std::ofstream out(log, std::ios::binary);
    for (int i = 0; i < (4 << 20) / 3; ++i) out << "\x1b#8";
  }
  blank("a record the emulator cannot finish in time");
  unsetenv("QV_HOME");
  blank("no home directory");
  fs::remove_all(home);
}

// Bytes this process has read so far, pipes and files alike.
uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  // ADD_FAILURE is used because the fatal macros return without a value and so do not compile in a
  // function that returns one.
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// A record of several GB (sparse, so the disk holds only its tail) is read from its last
// part only: the screen is the one its tail leaves, and the bytes read stay a few MB. (What
// was set before that part is not replayed: the tail sets its own colours.)
TEST(ScreenReplay, AHugeRecordIsReadFromItsTailOnly) {
  const fs::path home = fs::path(mkdtemp(std::string("/tmp/qv-replay-XXXXXX").data()));
  const fs::path log = home / "Screen.log";
  setenv("QV_HOME", home.c_str(), 1);
  constexpr uint64_t Huge = 5ull << 30, FewMegabytes = 8u << 20;
  const std::string tail = "a line the cut may halve\r\n" + Lines(0, 29) + "\x1b[32mend" + Trailer;
  {
    std::ofstream(log, std::ios::binary) << Header;
  }
  // Growing the file this way leaves a hole that reads as zeros. The header must already be
  // written and closed, and the tail is appended after it, at the new end.
  fs::resize_file(log, Huge);
  std::ofstream(log, std::ios::binary | std::ios::app) << tail;
  ASSERT_EQ(fs::file_size(log), Huge + tail.size());

  FreshConsole();
  // Taken right before the load, so that the difference covers little more than the load's own
  // reading.
  const uint64_t before = BytesReadSoFar();
  LoadLaunchedProgramScreen();
  EXPECT_LT(BytesReadSoFar() - before, FewMegabytes);
  const std::vector<std::string> lines = LineTexts(6, 29);
  for (int row = 1; row < Rows; ++row) {
    EXPECT_EQ(RowText(row), Padded(lines[size_t(row - 1)])) << row;
    EXPECT_EQ(RowAttrs(row), Attrs(0x07, ScreenColumns)) << row;
  }
  EXPECT_EQ(RowText(Rows), Padded("end"));
  EXPECT_EQ(RowAttrs(Rows, 1, 3), Attrs(0x02, 3));
  EXPECT_EQ(CursorRow(), Rows);
  EXPECT_EQ(CursorColumn(), 4);
  unsetenv("QV_HOME");
  fs::remove_all(home);
}
}  // namespace
