// The command loop: one key a pass, then the eighteen tests of the key table in their
// fixed order, each on KeyChar and KeyScan as the tests before it left them.
#include "commands/commands.h"
#include "panels/panels.h"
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
    {0, 0x44, QuitDialogKey},        // F10
    {9, AnyScan, SwitchSide},        // Tab
    {0, 0x50, CursorDown},           // Down
    {0, 0x48, CursorUp},             // Up
    {0, 0x4B, CursorLeft},           // Left
    {0, 0x4D, CursorRight},          // Right
    {27, AnyScan, ShowUserScreen},   // Esc
    {0, 0x52, ToggleMark},           // Insert
    {13, AnyScan, OpenEntry},        // Enter
    {0, 0x2D, LeaveAtOnce},          // Alt+X
    {0, 0x47, CursorHome},           // Home
    {0, 0x4F, CursorEnd},            // End
    {0, 0x3D, ViewFile},             // F3
    {0, 0x3E, EditFile},             // F4
    {0, 0x41, MakeDirectoryDialog},  // F7
    {0, 0x42, NothingCommand},       // F8
    {0, 0x3F, CopyCommand},          // F5
    {0, 0x57, NewFileDialog},        // Shift+F4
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
