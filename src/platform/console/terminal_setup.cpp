// The terminal taken and given back: the checks and ncurses's set-up at the start, the hand-over
// between ncurses's output and the writer's, a child's or a stop's turn, the restore at the end.
#include "platform/console/terminal_setup.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console/terminal_signals.h"
#include "platform/console/terminal_writer.h"
#include "platform/host_code_set.h"

std::string Capability(const char* name) {
  const char* s = tigetstr(name);
  return s && s != reinterpret_cast<const char*>(-1) ? std::string(s) : std::string();
}

bool TerminalFits() { return COLS >= NeededColumns && LINES >= NeededRows; }

bool TerminalSetup::Take() {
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
  tcgetattr(STDIN_FILENO, &Original);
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
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);  // the terminal then sends the key strings its terminfo lists
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  curs_set(1);
  Writer.Setup(COLS, LINES);
  RestoreBytes = Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
  ResumeBytes = Capability("smcup") + Capability("smkx") + Capability("cnorm");
  return true;
}

void TerminalSetup::CatchSignals() { InstallTerminalSignals(RestoreBytes, Original); }

// ncurses's own output (the set-up at the start or on resuming) goes first, on a screen it
// clears; the writer then starts from a blank screen at the default pen.
bool TerminalSetup::HandOverFromCurses() {
  if (!CursesOwes) return false;
  CursesOwes = false;
  erase();
  clearok(curscr, TRUE);
  refresh();
  Writer.Cleared();  // ncurses ends its refresh at the default pen, the cursor where erase() put it
  return true;
}

// ncurses believes its pair 0 is set; it is made so before ncurses writes: the terminal's
// defaults, or for ncurses's own text the white on black that pair 0 is once colours started.
void TerminalSetup::HandOverToCurses(const Pen* blank) {
  Writer.ResetPen();
  if (blank) Writer.Clear(*blank);  // ncurses's clear alone leaves cells behind on some terminals
  Writer.Flush();
  Writer.Forget();
}

// ncurses's set-up, still owed, switches screens and clears: nothing of ours may come first.
void TerminalSetup::HandOverForText(const Pen& blank) {
  if (!CursesOwes) HandOverToCurses(&blank);
  CursesOwes = false;
}

void TerminalSetup::GiveToChild() {
  HandOverToCurses();
  CursesOwes = true;  // ncurses takes the terminal back at its next refresh
  def_prog_mode();
  endwin();
}

void TerminalSetup::TakeFromChild() {
  reset_prog_mode();
}

// The stop gave the shell its screen and terminal mode, and other programs may have written
// since: the frame after this one shows the screen whole.
void TerminalSetup::ComeBack() {
  reset_prog_mode();
  Writer.Send(ResumeBytes);
}

void TerminalSetup::TakeSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
}

void TerminalSetup::Restore() {
  HandOverToCurses();
  endwin();
  RemoveTerminalSignals();
  std::fflush(stdout);
}
