// The command loop: one key a pass, then the eighteen tests of the key table in their
// fixed order, each on KeyChar and KeyScan as the tests before it left them.
#include "commands/commands.h"
#include "panels/panels.h"
#include "platform/console/console.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "state/state.h"

namespace {
constexpr int AnyScan = -1;  // Tab, Esc and Enter: only the character code counts

struct KeyBinding {
  uint8_t Char;
  int Scan;
  void (*Action)();
};

void QuitDialogKey() {
  QuitDialog();
  KeyScan = 0;  // the key that cancelled the dialog has no further effect
}

void LeaveAtOnce() {
  RestoreUserScreen();
  LeaveProgram();
}

constexpr KeyBinding KeyTable[] = {
    {0, F10Scan, QuitDialogKey},
    {TabChar, AnyScan, SwitchSide},
    {0, DownScan, CursorDown},
    {0, UpScan, CursorUp},
    {0, LeftScan, CursorLeft},
    {0, RightScan, CursorRight},
    {EscChar, AnyScan, ShowUserScreen},
    {0, InsertScan, ToggleMark},
    {EnterChar, AnyScan, OpenEntry},
    {0, AltXScan, LeaveAtOnce},
    {0, HomeScan, CursorHome},
    {0, EndScan, CursorEnd},
    {0, F3Scan, ViewFile},
    {0, F4Scan, EditFile},
    {0, F7Scan, MakeDirectoryDialog},
    {0, F8Scan, NothingCommand},
    {0, F5Scan, CopyCommand},
    {0, ShiftF4Scan, NewFileDialog},
};

bool Matches(const KeyBinding& binding) {
  if (binding.Scan == AnyScan) return KeyChar == binding.Char;
  return KeyChar == 0 && KeyScan == binding.Scan;
}
}  // namespace

void SwitchSide() {
  ActiveSide = ActiveSide == 'L' ? 'R' : 'L';
  DrawPanel('L');
  DrawPanel('R');
}

void CommandLoop() {
  for (;;) {
    ReadKeyCode();
    for (const KeyBinding& binding : KeyTable)
      if (Matches(binding)) binding.Action();
  }
}
