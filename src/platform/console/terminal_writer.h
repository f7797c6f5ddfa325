// What the terminal backend sends for its frames: it knows the terminal's pen and cursor and
// emits only the changes, from the terminal's own capabilities, the cheapest of the moves it
// has, in one write() per frame.
#pragma once
#include <cstdint>
#include <string>

// The colours and flags a cell is shown with; NoColour where the terminal has none.
struct Pen {
  static constexpr uint8_t NoColour = 0xFF;
  enum : uint8_t { Bold = 1, Blink = 2, Reverse = 4, Underline = 8 };
  uint8_t Fg = NoColour, Bg = NoColour, Flags = 0;
  bool operator==(const Pen&) const = default;
};

class TerminalWriter {
 public:
  // Reads the capabilities; the terminal must have been set up (newterm).
  void Setup(int width, int height);
  // The same for a terminal type named here (no terminal needed); false when it is unknown.
  bool SetupFor(const char* term, int width, int height);
  void SetSize(int width, int height) { Columns = width, Lines = height; }
  // Someone else wrote to the terminal: its pen and cursor are no longer known.
  void Forget() { PenKnown = false, Row = -1; }
  // A blank screen, cursor at the top-left, the pen given set; the blanks are in that pen
  // only where ClearsInPen().
  void Clear(const Pen& blank);
  bool ClearsInPen() const { return BackColourErase; }
  // Bytes of the terminal's set-up, after which its pen and cursor are not known.
  void Send(const std::string& bytes) { Out += bytes, Forget(); }
  // Someone else has just left it so.
  void Cleared() { Now = Pen{}, PenKnown = true, Row = 0, Column = 0; }
  // The pen back to the terminal's defaults (before the terminal is handed on).
  void ResetPen();
  void MoveTo(int row, int column);
  void SetPen(const Pen& pen);
  // One glyph (UTF-8) at the cursor, which then moves one to the right.
  void Put(const std::string& glyph);
  // One glyph at (row, column): no move where the glyph before ended the row above and the
  // terminal wraps on the next glyph.
  void PutAt(int row, int column, const std::string& glyph);
  // The glyph just written, more times again along the row: by the terminal's repeat where
  // that is shorter.
  void Repeat(const std::string& glyph, int more);
  void Flush();
  // The bytes that show the VT100 line-drawing character c (q a line, l a corner, ...) through
  // the terminal's alternate set, or empty where it has none or not that one.
  std::string LineDrawing(char c) const;

  // What a move from the cursor to (row, column) costs in bytes.
  size_t MoveCost(int row, int column) const;
  // What a move forward along the row by that many cells costs.
  size_t SkipCost(int by) const;
  // What SetPen(pen) would send.
  size_t PenCost(const Pen& pen) const;
  // The cell at the bottom-right corner cannot be written without scrolling the screen.
  bool Unwritable(int row, int column) const;
  // What Flush() would send.
  const std::string& Pending() const { return Out; }

 private:
  // A cursor move: up to three of the terminal's moves, each a capability and its argument.
  struct MovePlan {
    enum Kind : uint8_t { Absolute, Return, Down, Up, Row, Forward, Back, BackOne, Column, NewLine };
    struct Step { Kind What; int Arg; };
    Step Steps[3];
    int Count = 0;
    size_t Bytes = 0;
  };

  // The cursor waits past the row's end, and the next glyph goes to (row, column) by itself.
  bool WrapsInto(int row, int column) const { return Row >= 0 && Column >= Columns && row == Row + 1 && column == 0; }
  MovePlan PlanMove(int row, int column) const;
  std::string StepBytes(const MovePlan::Step& step, int row) const;
  size_t StepCost(MovePlan::Kind kind, int arg, int row = 0) const;
  std::string PenBytes(const Pen& pen) const;

  std::string Out;
  std::string Sgr0, Bold, Blink, Reverse, Underline, SetFg, SetBg, OrigPair, ClearScreen, Cup, Hpa, Cuf, Cuf1, NoWrap, Wrap;
  std::string Cr, Cub, Cub1, Cud, Cuu, Cuu1, Vpa, NewLine, RepeatCap;
  std::string LineSet, LineSetOn, LineSetOff;  // acsc pairs, smacs, rmacs
  // Where Out ends with the alternate set just left: a line-drawing glyph next stays in it.
  size_t LineSetLeftAt = std::string::npos;
  std::string FgBytes[16], BgBytes[16];
  // What each move costs for each argument, counted when first asked (0: not yet): on most
  // terminals the same wherever it goes, but not on all. Beyond these it is counted each time.
  static constexpr int CostRows = 50, CostColumns = 128;
  mutable uint8_t CupCost[CostRows][CostColumns]{};
  mutable uint8_t StepCosts[MovePlan::NewLine + 1][CostColumns]{};
  mutable bool CostsCounted = false;  // untouched, the tables cost no memory
  bool ScrollsAtCorner = false, WrapsOnGlyph = false, BackColourErase = false;
  int Columns = 80, Lines = 25;
  Pen Now;
  bool PenKnown = false;
  // Column == Columns: past the last column, waiting to wrap.
  int Row = -1, Column = -1;
};
