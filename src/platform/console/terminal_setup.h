// The terminal taken and given back: the checks and ncurses's set-up at the start, the hand-over
// between ncurses's output and the writer's, a child's or a stop's turn, the restore at the end.
#pragma once
#include <termios.h>

#include <string>

#include "platform/console/console.h"

class TerminalWriter;
struct Pen;

// The emulated screen needs this much of the terminal.
constexpr int NeededColumns = ScreenColumns, NeededRows = 25;

// A terminfo string capability, or empty when the terminal has none.
std::string Capability(const char* name);
// The terminal has room for the emulated screen.
bool TerminalFits();

class TerminalSetup {
 public:
  explicit TerminalSetup(TerminalWriter& writer) : Writer(writer) {}
  // The terminal in raw mode on ncurses's screen, the writer set up for it; false (after a
  // message on standard error) when it is no terminal or one the program cannot use.
  bool Take();
  // From here on a signal that ends or stops the process puts the terminal back first.
  void CatchSignals();
  // Before the writer's first frame after a set-up: true when that frame starts on a screen
  // ncurses has just cleared.
  bool HandOverFromCurses();
  // ncurses is about to write text of its own (the too-small message) on a screen blank in
  // that pen.
  void HandOverForText(const Pen& blank);
  // A child process has the terminal until it is taken back.
  void GiveToChild();
  void TakeFromChild();
  // Continued after a stop: the terminal mode and screen set up again.
  void ComeBack();
  // The terminal's size as it is now, for ncurses and for TerminalFits().
  void TakeSize();
  // For good: the process is about to end.
  void Restore();

 private:
  // blank: the screen is cleared in that pen first.
  void HandOverToCurses(const Pen* blank = nullptr);

  TerminalWriter& Writer;
  termios Original{};  // the terminal mode before the program took it
  // ncurses has output of its own to send (the terminal's set-up) before the writer's.
  bool CursesOwes = true;
  // What puts the terminal back as the program had it, after a stop.
  std::string ResumeBytes;
  std::string RestoreBytes;  // what gives the terminal back as it was before the program
};
