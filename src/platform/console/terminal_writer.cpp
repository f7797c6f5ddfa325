// What the terminal backend sends for its frames: pen and cursor changes only, SGR pieces
// joined into one sequence where the terminal's own strings are plain SGR.
#include "platform/console/terminal_writer.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace {
// Padding ("$<2>") is for terminals of the past; the bytes go out as they are.
std::string WithoutPadding(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      const char* end = std::strchr(s, '>');
      if (end) { s = end; continue; }
    }
    out += *s;
  }
  return out;
}

std::string Cap(const char* name) {
  const char* s = tigetstr(name);
  return s && s != reinterpret_cast<const char*>(-1) ? WithoutPadding(s) : std::string();
}

std::string Param(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s ? WithoutPadding(s) : std::string();
}

// Where a plain "ESC [ digits ; m" ending the text starts, or npos.
size_t TrailingSgr(const std::string& text, size_t from) {
  if (text.size() < from + 3 || text.back() != 'm') return std::string::npos;
  const size_t at = text.rfind("\x1b[");
  if (at == std::string::npos || at < from) return std::string::npos;
  for (size_t i = at + 2; i + 1 < text.size(); ++i)
    if (!((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) return std::string::npos;
  return at;
}
}  // namespace

void TerminalWriter::Setup(int width, int height) {
  SetSize(width, height);
  Sgr0 = Cap("sgr0"), Bold = Cap("bold"), Blink = Cap("blink"), Reverse = Cap("rev"), Underline = Cap("smul");
  SetFg = Cap("setaf"), SetBg = Cap("setab"), OrigPair = Cap("op");
  for (int c = 0; c < 16; ++c) FgBytes[c] = Param(SetFg, c), BgBytes[c] = Param(SetBg, c);
  ClearScreen = Cap("clear"), Cup = Cap("cup"), Hpa = Cap("hpa"), Cuf = Cap("cuf"), Cuf1 = Cap("cuf1");
  Cr = Cap("cr"), Cub = Cap("cub"), Cub1 = Cap("cub1"), Cud = Cap("cud"), Cuu = Cap("cuu"), Cuu1 = Cap("cuu1");
  Vpa = Cap("vpa");
  // A line feed after a return goes one row down whether or not the terminal's driver adds a
  // return of its own to it; a line feed alone might go to the row's start as well.
  NewLine = Cr.empty() || Cap("cud1") != "\n" ? std::string() : Cr + "\n";
  // The repeat's own string prints its character first: only what follows it is sent, so that
  // it repeats any glyph written before it, which needs the character to come first.
  RepeatCap = Cap("rep");
  if (Param(RepeatCap, 'x', 2).rfind('x', 0) != 0) RepeatCap.clear();
  NoWrap = Cap("rmam"), Wrap = Cap("smam");
  LineSet = Cap("acsc"), LineSetOn = Cap("smacs"), LineSetOff = Cap("rmacs");
  ScrollsAtCorner = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  WrapsOnGlyph = tigetflag("am") > 0 && tigetflag("xenl") > 0;
  BackColourErase = tigetflag("bce") > 0;
  if (CostsCounted) {  // of another terminal
    for (auto& row : CupCost) std::fill(std::begin(row), std::end(row), uint8_t(0));
    for (auto& row : StepCosts) std::fill(std::begin(row), std::end(row), uint8_t(0));
    CostsCounted = false;
  }
  Forget();
}

bool TerminalWriter::SetupFor(const char* term, int width, int height) {
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) return false;
  Setup(width, height);
  return true;
}

// "ESC[a m" + "ESC[b m" is "ESC[a;b m"; an empty list is 0.
std::string TerminalWriter::PenBytes(const Pen& pen) const {
  if (PenKnown && pen == Now) return {};
  std::string out;
  size_t sgrAt = std::string::npos;  // where a trailing plain SGR starts in out
  const auto append = [&](const std::string& piece) {
    if (piece.empty()) return;
    if (TrailingSgr(piece, 0) == 0 && sgrAt != std::string::npos) {
      out.pop_back();
      if (out.size() == sgrAt + 2) out += '0';
      out += ';';
      if (piece.size() == 3) out += '0';
      else out.append(piece.data() + 2, piece.size() - 3);
      out += 'm';
      return;
    }
    const size_t start = out.size();
    out += piece;
    sgrAt = TrailingSgr(out, start);
  };
  Pen now = Now;
  if (!PenKnown || (now.Flags & ~pen.Flags)) {  // flags go off only all at once
    append(Sgr0);
    now = Pen{};
  }
  const uint8_t on = uint8_t(pen.Flags & ~now.Flags);
  if (on & Pen::Bold) append(Bold);
  if (on & Pen::Blink) append(Blink);
  if (on & Pen::Reverse) append(Reverse);
  if (on & Pen::Underline) append(Underline);
  if (pen.Fg != Pen::NoColour && pen.Fg != now.Fg) append(pen.Fg < 16 ? FgBytes[pen.Fg] : Param(SetFg, pen.Fg));
  if (pen.Bg != Pen::NoColour && pen.Bg != now.Bg) append(pen.Bg < 16 ? BgBytes[pen.Bg] : Param(SetBg, pen.Bg));
  return out;
}

size_t TerminalWriter::PenCost(const Pen& pen) const { return PenBytes(pen).size(); }

void TerminalWriter::SetPen(const Pen& pen) {
  if (PenKnown && pen == Now) return;
  Out += PenBytes(pen);
  Now = pen;
  PenKnown = true;
}

void TerminalWriter::ResetPen() {
  Out += Sgr0;
  Out += OrigPair;
  Now = Pen{};
  PenKnown = true;
}

void TerminalWriter::Clear(const Pen& blank) {
  ResetPen();
  SetPen(blank);
  Out += ClearScreen;
  Row = 0, Column = 0;
}

std::string TerminalWriter::StepBytes(const MovePlan::Step& step, int row) const {
  switch (step.What) {
    case MovePlan::Absolute: return Param(Cup, row, step.Arg);
    case MovePlan::Return: return Cr;
    case MovePlan::NewLine: return NewLine;
    case MovePlan::Down: return Param(Cud, step.Arg);
    case MovePlan::Up: return step.Arg == 1 && !Cuu1.empty() ? Cuu1 : Param(Cuu, step.Arg);
    case MovePlan::Row: return Param(Vpa, step.Arg);
    case MovePlan::Forward: return step.Arg == 1 && !Cuf1.empty() ? Cuf1 : Param(Cuf, step.Arg);
    case MovePlan::Back: return Param(Cub, step.Arg);
    case MovePlan::BackOne: {
      std::string out;
      for (int i = 0; i < step.Arg; ++i) out += Cub1;
      return out;
    }
    case MovePlan::Column: return Param(Hpa, step.Arg);
  }
  return {};
}

// 0 where the terminal has no such move.
size_t TerminalWriter::StepCost(MovePlan::Kind kind, int arg, int row) const {
  uint8_t* known = nullptr;
  if (kind == MovePlan::Absolute) {
    if (row < CostRows && arg < CostColumns) known = &CupCost[row][arg];
  } else if (arg < CostColumns) {
    known = &StepCosts[kind][arg];
  }
  if (known && *known) return *known == 0xFF ? 0 : *known;
  const size_t bytes = StepBytes({kind, arg}, row).size();
  if (known) *known = bytes == 0 ? 0xFF : uint8_t(std::min<size_t>(bytes, 0xFE)), CostsCounted = true;
  return bytes;
}

// The cheapest of: the absolute move; or a return or a new line first, then a move down, up
// or to the row, then one along the row, forward, back or to the column.
TerminalWriter::MovePlan TerminalWriter::PlanMove(int row, int column) const {
  MovePlan best;
  best.Steps[0] = {MovePlan::Absolute, column};
  best.Count = 1;
  best.Bytes = StepCost(MovePlan::Absolute, column, row);
  // Relative moves need a known cursor that is not waiting to wrap.
  if (Row < 0 || Column < 0 || Column >= Columns) return best;
  using Kind = MovePlan::Kind;
  struct Start { Kind What; int Row, Column; };
  Start starts[3] = {{Kind::Absolute, Row, Column}};  // Absolute here: no step
  int startCount = 1;
  if (!Cr.empty()) starts[startCount++] = {Kind::Return, Row, 0};
  if (!NewLine.empty() && row == Row + 1) starts[startCount++] = {Kind::NewLine, Row + 1, 0};
  for (int s = 0; s < startCount; ++s) {
    const Start& from = starts[s];
    const size_t first = from.What == Kind::Absolute ? 0 : StepCost(from.What, 0);
    MovePlan::Step vertical{Kind::Absolute, 0};
    size_t down = 0;
    if (from.Row != row) {
      const Kind k = row > from.Row ? Kind::Down : Kind::Up;
      const int by = row > from.Row ? row - from.Row : from.Row - row;
      const size_t byCost = StepCost(k, by), toCost = StepCost(Kind::Row, row);
      if (byCost == 0 && toCost == 0) continue;
      if (byCost != 0 && (toCost == 0 || byCost <= toCost)) vertical = {k, by}, down = byCost;
      else vertical = {Kind::Row, row}, down = toCost;
    }
    MovePlan::Step along{Kind::Absolute, 0};
    size_t across = 0;
    if (from.Column != column) {
      const int by = column > from.Column ? column - from.Column : from.Column - column;
      const Kind k = column > from.Column ? Kind::Forward : Kind::Back;
      constexpr int MostBackOnes = 4;
      const std::pair<Kind, int> options[] = {
          {k, by}, {Kind::Column, column}, {Kind::BackOne, k == Kind::Back && by <= MostBackOnes ? by : 0}};
      for (const auto& [what, arg] : options) {
        if (what == Kind::BackOne && arg == 0) continue;
        const size_t cost = StepCost(what, arg);
        if (cost != 0 && (across == 0 || cost < across)) along = {what, arg}, across = cost;
      }
      if (across == 0) continue;
    }
    const size_t total = first + down + across;
    if (total >= best.Bytes) continue;
    best = MovePlan{};
    if (from.What != Kind::Absolute) best.Steps[best.Count++] = {from.What, 0};
    if (vertical.What != Kind::Absolute) best.Steps[best.Count++] = vertical;
    if (along.What != Kind::Absolute) best.Steps[best.Count++] = along;
    best.Bytes = total;
  }
  return best;
}

size_t TerminalWriter::MoveCost(int row, int column) const {
  if (Row == row && Column == column) return 0;
  if (WrapsInto(row, column)) return 0;
  return PlanMove(row, column).Bytes;
}

void TerminalWriter::MoveTo(int row, int column) {
  if (Row == row && Column == column) return;
  const MovePlan plan = PlanMove(row, column);
  for (int i = 0; i < plan.Count; ++i) Out += StepBytes(plan.Steps[i], row);
  Row = row, Column = column;
}

std::string TerminalWriter::LineDrawing(char c) const {
  if (LineSetOn.empty() || LineSetOff.empty()) return {};
  for (size_t i = 0; i + 1 < LineSet.size(); i += 2)
    if (LineSet[i] == c) return LineSetOn + LineSet[i + 1] + LineSetOff;
  return {};
}

void TerminalWriter::Put(const std::string& glyph) {
  if (Row >= 0 && Column >= Columns) ++Row, Column = 0;  // this glyph wraps
  if (ScrollsAtCorner && Row == Lines - 1 && Column == Columns - 1) {
    Out += NoWrap + glyph + Wrap;
    Row = -1, Column = -1;
    return;
  }
  // A frame's line in the alternate set goes out as one switch to it and one back.
  const bool lineDrawn = !LineSetOn.empty() && glyph.size() > LineSetOn.size() + LineSetOff.size() &&
                         glyph.compare(0, LineSetOn.size(), LineSetOn) == 0;
  if (lineDrawn && LineSetLeftAt == Out.size()) {
    Out.resize(Out.size() - LineSetOff.size());
    Out.append(glyph, LineSetOn.size());
  } else {
    Out += glyph;
  }
  LineSetLeftAt = lineDrawn ? Out.size() : std::string::npos;
  // Past the last column the cursor waits to wrap; where a terminal does not, it is not known.
  if (++Column >= Columns && !WrapsOnGlyph) Row = -1, Column = -1;
}

void TerminalWriter::Repeat(const std::string& glyph, int more) {
  // The repeat stays off the row's last column, where wrapping rules differ between terminals,
  // and takes only ASCII, as its description does (multiplexers repeat nothing else).
  const bool ascii = glyph.size() == 1 && uint8_t(glyph[0]) < 0x80;
  if (more > 0 && ascii && !RepeatCap.empty() && Row >= 0 && Column + more < Columns) {
    const std::string tail = Param(RepeatCap, 'x', more + 1).substr(1);
    if (tail.size() < size_t(more) * glyph.size()) {
      Out += tail;
      Column += more;
      return;
    }
  }
  for (int i = 0; i < more; ++i) Put(glyph);
}

size_t TerminalWriter::SkipCost(int by) const {
  if (by <= 0) return 0;
  const size_t forward = StepCost(MovePlan::Forward, by);
  return forward != 0 ? forward : StepCost(MovePlan::Absolute, by, 0);
}

void TerminalWriter::PutAt(int row, int column, const std::string& glyph) {
  if (!WrapsInto(row, column)) MoveTo(row, column);
  Put(glyph);
}

bool TerminalWriter::Unwritable(int row, int column) const {
  return ScrollsAtCorner && NoWrap.empty() && row == Lines - 1 && column == Columns - 1;
}

void TerminalWriter::Flush() {
  size_t done = 0;
  while (done < Out.size()) {
    const ssize_t n = write(STDOUT_FILENO, Out.data() + done, Out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the terminal has gone; input will tell
    done += size_t(n);
  }
  Out.clear();
  LineSetLeftAt = std::string::npos;
}
