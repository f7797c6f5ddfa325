// What the terminal backend sends for its frames: pen and cursor changes only, SGR pieces
// joined into one sequence where the terminal's own strings are plain SGR.
#include "platform/console/terminal_writer.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  Sgr0 = Cap("sgr0"), Bold = Cap("bold"), Blink = Cap("blink"), Reverse = Cap("rev");
  SetFg = Cap("setaf"), SetBg = Cap("setab"), OrigPair = Cap("op");
  ClearScreen = Cap("clear"), Cup = Cap("cup"), Hpa = Cap("hpa"), Cuf = Cap("cuf"), Cuf1 = Cap("cuf1");
  NoWrap = Cap("rmam"), Wrap = Cap("smam");
  ScrollsAtCorner = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  WrapsOnGlyph = tigetflag("am") > 0 && tigetflag("xenl") > 0;
  BackColourErase = tigetflag("bce") > 0;
  Forget();
}

bool TerminalWriter::SetupFor(const char* term, int width, int height) {
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) return false;
  Setup(width, height);
  return true;
}

void TerminalWriter::AppendSgr(const std::string& piece) {
  const size_t own = TrailingSgr(piece, 0);
  if (own == 0 && SgrAt != std::string::npos) {
    // "ESC[a m" + "ESC[b m" is "ESC[a;b m"; an empty list is 0.
    Out.pop_back();
    if (Out.size() == SgrAt + 2) Out += '0';
    Out += ';';
    if (piece.size() == 3) Out += '0';
    else Out.append(piece.data() + 2, piece.size() - 3);
    Out += 'm';
    return;
  }
  const size_t start = Out.size();
  Out += piece;
  const size_t tail = TrailingSgr(Out, start);
  SgrAt = tail;
}

void TerminalWriter::SetPen(const Pen& pen) {
  if (PenKnown && pen == Now) return;
  SgrAt = std::string::npos;
  const bool colour = pen.Fg != Pen::NoColour;
  if (!PenKnown || (Now.Flags & ~pen.Flags)) {  // flags go off only all at once
    AppendSgr(Sgr0);
    Now = Pen{};
    PenKnown = true;
  }
  const uint8_t on = uint8_t(pen.Flags & ~Now.Flags);
  if (on & Pen::Bold) AppendSgr(Bold);
  if (on & Pen::Blink) AppendSgr(Blink);
  if (on & Pen::Reverse) AppendSgr(Reverse);
  if (colour && pen.Fg != Now.Fg) AppendSgr(Param(SetFg, pen.Fg));
  if (colour && pen.Bg != Now.Bg) AppendSgr(Param(SetBg, pen.Bg));
  SgrAt = std::string::npos;
  Now = pen;
}

void TerminalWriter::ResetPen() {
  SgrAt = std::string::npos;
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

std::string TerminalWriter::MoveBytes(int row, int column) const {
  std::string best = Param(Cup, row, column);
  if (Row != row || Column < 0) return best;
  const auto consider = [&](std::string s) { if (!s.empty() && s.size() < best.size()) best = std::move(s); };
  if (column > Column) {
    consider(Param(Cuf, column - Column));
    if (column == Column + 1) consider(Cuf1);
  }
  consider(Param(Hpa, column));
  return best;
}

size_t TerminalWriter::MoveCost(int row, int column) const {
  return Row == row && Column == column ? 0 : MoveBytes(row, column).size();
}

void TerminalWriter::MoveTo(int row, int column) {
  if (Row == row && Column == column) return;
  SgrAt = std::string::npos;
  Out += MoveBytes(row, column);
  Row = row, Column = column;
}

void TerminalWriter::Put(const std::string& glyph) {
  SgrAt = std::string::npos;
  if (Row >= 0 && Column >= Columns) ++Row, Column = 0;  // this glyph wraps
  if (ScrollsAtCorner && Row == Lines - 1 && Column == Columns - 1) {
    Out += NoWrap + glyph + Wrap;
    Row = -1, Column = -1;
    return;
  }
  Out += glyph;
  // Past the last column the cursor waits to wrap; where a terminal does not, it is not known.
  if (++Column >= Columns && !WrapsOnGlyph) Row = -1, Column = -1;
}

void TerminalWriter::PutAt(int row, int column, const std::string& glyph) {
  if (!(Row >= 0 && Column >= Columns && row == Row + 1 && column == 0)) MoveTo(row, column);
  Put(glyph);
}

bool TerminalWriter::Unwritable(int row, int column) const {
  return ScrollsAtCorner && NoWrap.empty() && row == Lines - 1 && column == Columns - 1;
}

void TerminalWriter::Flush() {
  SgrAt = std::string::npos;
  size_t done = 0;
  while (done < Out.size()) {
    const ssize_t n = write(STDOUT_FILENO, Out.data() + done, Out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the terminal has gone; input will tell
    done += size_t(n);
  }
  Out.clear();
}
