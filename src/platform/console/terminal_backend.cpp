// The console backend on a real terminal: ncursesw sets the terminal up and shows the
// too-small message; frames go out as changed cells through the writer; keys come from fd 0.
#include "platform/console/terminal_backend.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/key_decoder.h"
#include "platform/console/terminal_glyphs.h"
#include "platform/console/terminal_signals.h"
#include "platform/console/terminal_writer.h"
#include "platform/host_code_set.h"
#include "platform/process_endings.h"

namespace {
using Clock = std::chrono::steady_clock;

// The same monotonic clock to its tick (a few milliseconds), read without the processor's
// time counter: the frame and break checks ask it at every character written.
Clock::time_point CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                                        std::chrono::nanoseconds(now.tv_nsec)));
}
constexpr auto EscWait = std::chrono::milliseconds(25);           // a lone Esc after this
constexpr auto BreakCheckInterval = std::chrono::milliseconds(10);
constexpr unsigned WritesPerClockRead = 32;
constexpr int NeededColumns = ScreenColumns, NeededRows = 25;
constexpr int CellBytes = ScreenColumns * MaxScreenRows * 2;
constexpr uint8_t LeavingScan = 0x2D;      // Alt+X
constexpr int TerminalGoneStatus = 128 + SIGHUP;  // as when the hang-up's signal ends it

// PC colours number blue 1 and red 4; ANSI the other way round.
constexpr short AnsiColour(int pc) { return short((pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2)); }

// A terminfo string capability, or empty when the terminal has none.
std::string Capability(const char* name) {
  const char* s = tigetstr(name);
  return s && s != reinterpret_cast<const char*>(-1) ? std::string(s) : std::string();
}

class TerminalBackend final : public ConsoleBackend {
 public:
  bool Start();
  void Present(const uint8_t* cells, int rows, int cursorColumn, int cursorRow) override;
  bool KeyReady() override;
  BiosKey ReadKey() override;
  void Beep() override { beep(); }
  void Sleep(int milliseconds) override;
  void Suspend() override;
  void Resume() override;
  bool BreakPressed() override;
  Clock::time_point Now() override { return CoarseNow(); }
  void Shutdown() override;
  std::string FrameBytes(const char* term, const uint8_t* shown, const uint8_t* cells);

 private:
  bool Fits() const { return COLS >= NeededColumns && LINES >= NeededRows; }
  void SetUpColours();
  bool HandOverFromCurses();
  void HandOverToCurses(bool forText = false);
  void Paint();
  struct Run { int Row, Column, Length; uint8_t Attribute; };
  bool Changed(int row, int column) const;
  void FindRuns(int shown);
  void SendRuns();
  void SendRun(const Run& run);
  void ClearAround();
  void ShowTooSmall();
  void Repaint();
  void TakeSignals();
  void TakeSize();
  void ComeBack();
  void ReadInput(int timeoutMs);
  [[noreturn]] void TerminalGone();
  void DropKeysWhileTooSmall();
  void DecodeInput();

  const uint8_t* Cells = nullptr;
  int Rows = NeededRows, CursorX = 1, CursorY = 1;
  uint8_t Shadow[CellBytes]{};
  bool ShadowValid = false;
  std::vector<Run> Runs;  // of the frame being sent
  bool TooSmallShown = false;

  Pen PenOf[256]{};
  Pen BlankPen;
  std::string Glyph[256];
  TerminalWriter Writer;
  // ncurses has output of its own to send (the terminal's set-up) before the writer's.
  bool CursesOwes = true;
  std::string TakeBack;  // what puts the terminal back as the program had it, after a stop

  KeyTable Keys;
  KeyInput Input;
  Clock::time_point LastInput{}, LastBreakCheck{};
  unsigned WritesSinceClock = 0;
  std::deque<BiosKey> Decoded;
  bool Break = false;
  bool Active = false;
};

TerminalBackend TheTerminal;

bool TerminalBackend::Start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("quenvardolimbex: standard input and output must be a terminal\n", stderr);
    return false;
  }
  // The screen, typed text and file names are in the locale's code set; one that cannot
  // hold the Russian texts is refused before the terminal is touched.
  if (std::string reason; !TakeLocaleCodeSet(reason)) {
    std::fprintf(stderr, "quenvardolimbex: %s\n", reason.c_str());
    return false;
  }
  termios original{};
  tcgetattr(STDIN_FILENO, &original);
  const char* term = std::getenv("TERM");
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  // Every frame places its changes by cursor addressing: a terminal without it (dumb) would
  // get each row drawn where the last one ended.
  const bool addressable = screen && !Capability("cup").empty();
  if (!addressable) {
    if (screen) {
      endwin();
      delscreen(screen);
    }
    std::fprintf(stderr, "quenvardolimbex: cannot use the terminal type '%s'\n", term ? term : "");
    return false;
  }
  Active = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);  // the terminal then sends the key strings its terminfo lists
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  curs_set(1);
  Writer.Setup(COLS, LINES);
  SetUpColours();
  MakeGlyphs(Glyph, Writer);
  Keys = KeyTable();  // built here, not while static objects are still being made
  for (const KeyCapability& c : KeyCapabilities()) Keys.Add(Capability(c.Name), c.Key);
  const std::string restore =
      Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
  TakeBack = Capability("smcup") + Capability("smkx") + Capability("cnorm");
  InstallTerminalSignals(restore, original);
  std::atexit([] { TheTerminal.Shutdown(); });
  return true;
}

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

// With 16 colours each attribute has its own; with 8, a bright foreground is the dark one in
// bold. Blink is the terminal's blink, or bold. Without colours: see MonochromeFlags.
void TerminalBackend::SetUpColours() {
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
    PenOf[a] = pen;
  }
  if (sixteen || eight) BlankPen = Pen{7, 0, 0};
}

// ncurses's own output (the set-up at the start or on resuming) goes first, on a screen it
// clears; the writer then starts from a blank screen at the default pen.
bool TerminalBackend::HandOverFromCurses() {
  if (!CursesOwes) return false;
  CursesOwes = false;
  erase();
  clearok(curscr, TRUE);
  refresh();
  Writer.Cleared();  // ncurses ends its refresh at the default pen, the cursor where erase() put it
  ShadowValid = false;
  return true;
}

// ncurses believes its pair 0 is set; it is made so before ncurses writes: the terminal's
// defaults, or for ncurses's own text the white on black that pair 0 is once colours started.
void TerminalBackend::HandOverToCurses(bool forText) {
  Writer.ResetPen();
  if (forText) Writer.Clear(BlankPen);  // ncurses's clear alone leaves cells behind on some terminals
  Writer.Flush();
  Writer.Forget();
}

void TerminalBackend::Present(const uint8_t* cells, int rows, int cursorColumn, int cursorRow) {
  Cells = cells;
  Rows = std::min(rows, MaxScreenRows);
  CursorX = cursorColumn;
  CursorY = cursorRow;
  if (!Active) return;
  TakeSignals();
  Paint();
}

void TerminalBackend::Paint() {
  if (!Cells) return;
  if (!Fits()) {
    if (!TooSmallShown) ShowTooSmall();
    return;
  }
  Writer.SetSize(COLS, LINES);
  const bool cleared = HandOverFromCurses();
  if (!ShadowValid && !cleared) ClearAround();
  TooSmallShown = false;
  const int shown = std::min(Rows, LINES);
  FindRuns(shown);
  SendRuns();
  ShadowValid = true;
  Writer.MoveTo(std::clamp(CursorY, 1, shown) - 1, std::clamp(CursorX, 1, ScreenColumns) - 1);
  Writer.Flush();
}

bool TerminalBackend::Changed(int row, int column) const {
  const int at = (row * ScreenColumns + column) * 2;
  return (!ShadowValid || Shadow[at] != Cells[at] || Shadow[at + 1] != Cells[at + 1]) &&
         !Writer.Unwritable(row, column);
}

// The changed cells as runs along a row in one pen. A short gap of unchanged cells in that
// pen is taken into the run where writing it again is cheaper than moving past it.
void TerminalBackend::FindRuns(int shown) {
  Runs.clear();
  for (int row = 0; row < shown; ++row) {
    const uint8_t* line = &Cells[row * ScreenColumns * 2];
    const auto pen = [&](int column) -> const Pen& { return PenOf[line[column * 2 + 1]]; };
    for (int column = 0; column < ScreenColumns;) {
      if (!Changed(row, column)) {
        ++column;
        continue;
      }
      Run run{row, column, 1, line[column * 2 + 1]};
      for (int next = column + 1; next < ScreenColumns && pen(next) == pen(column);) {
        if (Changed(row, next)) {
          run.Length = next - column + 1;
          ++next;
          continue;
        }
        // Unchanged cells up to the next changed one, all in the run's pen.
        int end = next;
        size_t bytes = 0;
        while (end < ScreenColumns && !Changed(row, end) && pen(end) == pen(column) &&
               !Writer.Unwritable(row, end))
          bytes += Glyph[line[end * 2]].size(), ++end;
        if (end >= ScreenColumns || !Changed(row, end) || !(pen(end) == pen(column)) ||
            bytes > Writer.SkipCost(end - next))
          break;
        next = end;
      }
      Runs.push_back(run);
      column += run.Length;
    }
  }
}

// The runs in the order that costs least, found greedily: each time the run whose pen change
// and cursor move together cost least. That pays on the few runs of a key's frame; a whole
// screen goes in screen order, where the search would cost more time than it saves bytes.
void TerminalBackend::SendRuns() {
  constexpr size_t MostSearched = 48;
  if (Runs.size() > MostSearched) {
    for (const Run& run : Runs) SendRun(run);
    return;
  }
  size_t first = 0;  // runs before this one are sent
  std::vector<bool> sent(Runs.size(), false);
  while (first < Runs.size()) {
    size_t best = first, bestCost = SIZE_MAX;
    int penCost[256];
    std::fill(std::begin(penCost), std::end(penCost), -1);
    for (size_t i = first; i < Runs.size(); ++i) {
      if (sent[i]) continue;
      const Run& run = Runs[i];
      if (penCost[run.Attribute] < 0) penCost[run.Attribute] = int(Writer.PenCost(PenOf[run.Attribute]));
      const size_t cost = size_t(penCost[run.Attribute]) + Writer.MoveCost(run.Row, run.Column);
      if (cost < bestCost) best = i, bestCost = cost;
    }
    SendRun(Runs[best]);
    sent[best] = true;
    while (first < Runs.size() && sent[first]) ++first;
  }
}

// The glyphs of a run, a glyph repeated along it sent once with its count.
void TerminalBackend::SendRun(const Run& run) {
  Writer.SetPen(PenOf[run.Attribute]);
  const int row = run.Row;
  for (int column = run.Column, end = run.Column + run.Length; column < end;) {
    const int at = (row * ScreenColumns + column) * 2;
    int same = 1;
    while (column + same < end && Cells[at + same * 2] == Cells[at] && Cells[at + same * 2 + 1] == Cells[at + 1])
      ++same;
    const std::string& glyph = Glyph[Cells[at]];
    if (column == run.Column) Writer.PutAt(row, column, glyph);
    else Writer.Put(glyph);
    Writer.Repeat(glyph, same - 1);
    for (int i = 0; i < same; ++i) {
      Shadow[at + i * 2] = Cells[at + i * 2];
      Shadow[at + i * 2 + 1] = Cells[at + i * 2 + 1];
    }
    column += same;
  }
}

// The terminal beyond the emulated screen is blank in ncurses's own colours (white on black
// where there are colours), as ncurses leaves it when it clears.
void TerminalBackend::ClearAround() {
  Writer.Clear(BlankPen);
  if (Writer.ClearsInPen() || BlankPen == Pen{}) return;
  const std::string space = " ";
  for (int row = 0; row < LINES; ++row)
    for (int column = row < std::min(Rows, LINES) ? ScreenColumns : 0; column < COLS; ++column)
      if (!Writer.Unwritable(row, column)) Writer.PutAt(row, column, space);
}

// Word-wrapped to the width there is, from the top-left corner.
void TerminalBackend::ShowTooSmall() {
  char text[200];
  std::snprintf(text, sizeof text,
                "This terminal is %dx%d. Quenvardolimbex needs at least %dx%d: please make it larger.",
                COLS, LINES, NeededColumns, NeededRows);
  // ncurses's set-up, still owed, switches screens and clears: nothing of ours may come first.
  if (!CursesOwes) HandOverToCurses(true);
  CursesOwes = false;
  erase();
  clearok(curscr, TRUE);  // what ncurses last drew is long overwritten
  attrset(A_NORMAL);
  const int width = std::max(COLS, 1);
  int row = 0, column = 0;
  for (const char* p = text; *p && row < LINES;) {
    const char* end = p;
    while (*end && *end != ' ') ++end;
    const int word = int(end - p);
    if (column > 0 && column + 1 + word > width) {
      ++row;
      column = 0;
    } else if (column > 0) {
      ++column;
    }
    for (int i = 0; i < word && row < LINES; ++i) {
      mvaddch(row, column++, chtype(uint8_t(p[i])));
      if (column >= width) { ++row; column = 0; }
    }
    p = *end ? end + 1 : end;
  }
  move(0, 0);
  refresh();
  ShadowValid = false;
  TooSmallShown = true;
}

// Everything sent again: after a size change or when the terminal comes back.
void TerminalBackend::Repaint() {
  ShadowValid = false;
  if (Fits()) Paint();
  else ShowTooSmall();
}

// The flags are looked at on every frame; the wake-up pipe is emptied where poll() saw it.
void TerminalBackend::TakeSignals() {
  if (InterruptSignalled()) Break = true;
  if (TakeContinueSignal()) ComeBack();
  if (!TakeResizeSignal()) return;
  TakeSize();
  Repaint();
}

void TerminalBackend::TakeSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
}

// Continued after a stop: the stop gave the shell its screen and terminal mode, and other
// programs may have written since, so the terminal is set up again and shown whole.
void TerminalBackend::ComeBack() {
  if (!Active) return;
  reset_prog_mode();
  Writer.Send(TakeBack);
  TakeSize();
  Repaint();
}

// Takes what the keyboard has sent, waiting up to timeoutMs (-1: until something comes).
void TerminalBackend::ReadInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  if (poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs) <= 0) return;
  if (fds[1].revents & POLLIN) {
    DrainSignalWake();
    TakeSignals();
  }
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) TerminalGone();
  if (n > 0) {
    Input.Append({buffer, size_t(n)});
    LastInput = Clock::now();
  }
}

// The terminal was closed (end of input, or EIO once it hung up) and no SIGHUP came, as when
// the program is not the terminal's own process: the same ending as that signal.
void TerminalBackend::TerminalGone() {
  EndProcess(TerminalGoneStatus);
}

// Keys typed while the screen cannot be seen are not acted on, but for the one that leaves:
// a terminal too small for the screen can still be left.
void TerminalBackend::DropKeysWhileTooSmall() {
  if (Fits()) return;
  std::erase_if(Decoded, [](const BiosKey& key) { return key.Char != 0 || key.Scan != LeavingScan; });
}

void TerminalBackend::DecodeInput() {
  if (Input.Decode(Keys, Clock::now() - LastInput >= EscWait, Decoded)) Break = true;
}

bool TerminalBackend::KeyReady() {
  ReadInput(0);
  DecodeInput();
  return Break || !Decoded.empty();
}

BiosKey TerminalBackend::ReadKey() {
  for (;;) {
    DecodeInput();
    // The console sees the break right after this returns.
    if (Break) return {};
    DropKeysWhileTooSmall();
    if (!Decoded.empty()) {
      const BiosKey key = Decoded.front();
      Decoded.pop_front();
      return key;
    }
    int timeout = -1;
    if (!Input.Empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(LastInput + EscWait - Clock::now());
      timeout = std::max(0, int(left.count()));
    }
    ReadInput(timeout);
  }
}

void TerminalBackend::Sleep(int milliseconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    pollfd wake{SignalWakeFd(), POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (poll(&wake, wake.fd >= 0 ? 1 : 0, int(left.count())) > 0) {
      DrainSignalWake();
      TakeSignals();
    }
  }
}

bool TerminalBackend::BreakPressed() {
  if (Break || !Active) return Break;
  if (InterruptSignalled()) return Break = true;
  // Looking at the keyboard on every write would cost a system call each time, and even the
  // clock costs more than a character: it is read every so many writes.
  if (++WritesSinceClock < WritesPerClockRead) return Break;
  WritesSinceClock = 0;
  const auto now = CoarseNow();
  if (now - LastBreakCheck >= BreakCheckInterval) {
    LastBreakCheck = now;
    ReadInput(0);
    DecodeInput();
  }
  return Break;
}

void TerminalBackend::Suspend() {
  if (!Active) return;
  HandOverToCurses();
  CursesOwes = true;  // ncurses takes the terminal back at its next refresh
  def_prog_mode();
  endwin();
}

void TerminalBackend::Resume() {
  if (!Active) return;
  reset_prog_mode();
  TakeSize();
  Repaint();
}

void TerminalBackend::Shutdown() {
  if (!Active) return;
  Active = false;
  HandOverToCurses();
  endwin();
  RemoveTerminalSignals();
  std::fflush(stdout);
}

// The frame alone, on a terminal type's description: the writer's bytes, not sent.
std::string TerminalBackend::FrameBytes(const char* term, const uint8_t* shown, const uint8_t* cells) {
  if (!Writer.SetupFor(term, NeededColumns, NeededRows)) return {};
  SetUpColours();
  MakeGlyphs(Glyph, Writer);
  Writer.Cleared();
  ShadowValid = shown != nullptr;
  if (shown) std::memcpy(Shadow, shown, size_t(NeededRows) * ScreenColumns * 2);
  Cells = cells;
  FindRuns(NeededRows);
  SendRuns();
  return Writer.Pending();
}
}  // namespace

std::string FrameBytesForTests(const char* term, const uint8_t* shown, const uint8_t* cells) {
  return TerminalBackend().FrameBytes(term, shown, cells);
}

ConsoleBackend* StartTerminalBackend(bool) { return TheTerminal.Start() ? &TheTerminal : nullptr; }
