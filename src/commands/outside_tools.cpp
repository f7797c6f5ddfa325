// The viewer (F3) and the editor (F4) started from the program's own directory on the
// entry under the active panel's cursor, and F8, which does nothing.
#include "commands/commands.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "ui/ui.h"

namespace {
// True when the active panel has an entry under its cursor; an empty panel's cursor slot
// holds a name left from an earlier reading.
bool EntryUnderCursor() { return ActivePanel().Count != 0; }

BoundedText<255> EntryFullName() {
  const PanelState& active = ActivePanel();
  return Joined<255>(active.Path, active.Entries[active.Cursor].Name);
}
}  // namespace

void StartTool(std::string_view toolName, std::string_view commandLine, PathUse tailUse) {
  RunProgram(Joined<255>(HomeDir, toolName), commandLine, tailUse);
  // RunProgram reports through SearchError, which CheckIo does not look at; a failure
  // left pending by an earlier operation is reported first, or the screen would stay mute.
  if (SearchError != 0) {
    CheckIo();
    PendingIoError = SearchError;
    CheckIo();
  }
}

void ViewFile() {
  if (!EntryUnderCursor()) return;
  StartTool("Hiew.Exe", EntryFullName());
  CheckIo();
}

void EditFile() {
  if (!EntryUnderCursor()) return;
  StartTool("Edit.com", EntryFullName());
}

void NothingCommand() {}
