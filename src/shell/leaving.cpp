// Leaving and the user screen: F10 asks before leaving, and Esc shows the screen the user had
// until Esc is pressed again; both give the panels back as they were, without reading them.
#include <string_view>

#include "panels/panels.h"
#include "platform/code_page_866.h"
#include "platform/console/console.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "state/state.h"

namespace {
constexpr uint8_t ScreenBackground = 0;

// The box fills exactly the 43 columns of its window, so each row wraps onto the next.
constexpr int BoxLeft = 19, BoxTop = 8, BoxRight = 61, BoxBottom = 17;
constexpr std::string_view QuitBoxRows[] = {
    " ╔═══════════════════════════════════════╗ "_cp866,
    " ║      Покинуть Quenvardolimbex ?       ║ "_cp866,
    " ╚═] OK (Enter) [═══════] Cancel (ESC) [═╝ "_cp866,
};
}  // namespace

void RedrawScreen() {
  SetBackground(ScreenBackground);
  ClearWindow();
  DrawFrame();
  DrawPanel('L');
  DrawPanel('R');
}

void QuitDialog() {
  SetWindow(BoxLeft, BoxTop, BoxRight, BoxBottom);
  SetBackground(DialogBackground);
  SetForeground(DialogForeground);
  for (std::string_view row : QuitBoxRows) WriteText(row);
  ReadKeyCode();
  if (KeyChar == EnterChar) {
    RestoreUserScreen();
    LeaveProgram();
  }
  KeyChar = 0;
  SetTextMode(ActiveTextMode);  // the whole screen and the normal colours again
  RedrawScreen();
}

void ShowUserScreen() {
  RestoreUserScreen();
  do ReadKeyCode();
  while (KeyChar != EscChar);
  RedrawScreen();
}
