// The make-directory (F7) and new-file (Shift+F4) dialogs: one typed name, kept in
// InputLine, acted on in the active panel's directory, then the whole screen is rebuilt.
#include <string>

#include "commands/commands.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "ui/ui.h"

namespace {
constexpr uint8_t DoneKey = 1;  // matches none of the command loop's later tests
constexpr uint8_t FirstTypedKey = ' ';
constexpr int BlankedCells = 30;  // Backspace blanks 30 cells, not the line's 40
constexpr uint8_t NewFileForeground = 15, NewFileBackground = 3;

void MakeTypedDirectory() {
  MakeDir(Joined<255>(ActivePanel().Path, InputLine));
  CheckIo();
}

void EditTypedFile() {
  StartTool("Edit.com", Joined<255>(ActivePanel().Path, InputLine), PathUse::ToMake);
  CheckIo();
}

void RunNameDialog(uint8_t foreground, uint8_t background, std::string_view title,
                   void (*action)()) {
  OpenFramedWindow(20, 11, 60, 14, foreground, background);
  MoveCursor(2, 1);
  WriteText(title);
  MoveCursor(3, 2);  // a text kept from an earlier dialog is not shown yet
  EditInputLine();
  if (KeyChar == EnterChar) {
    KeyChar = DoneKey;
    action();
    InputLine.Clear();
  }
  RebuildScreen();
}
}  // namespace

void EditInputLine() {
  do {
    ReadKeyCode();
    if (KeyChar >= FirstTypedKey && KeyScan == 0) {
      InputLine.Append(char(KeyChar));  // a 41st character is dropped
      MoveCursor(3, 2);
      WriteText(InputLine);
      KeyChar = DoneKey;
    }
    if (KeyChar == BackspaceChar) {
      InputLine.DropLast();
      KeyChar = DoneKey;
      MoveCursor(3, 2);
      WriteText(std::string(BlankedCells, ' '));
      MoveCursor(3, 2);
      WriteText(InputLine);
    }
  } while (KeyChar != EscChar && KeyChar != EnterChar);
}

void MakeDirectoryDialog() {
  RunNameDialog(InputForeground, InputBackground, "Создание каталога"_cp866, MakeTypedDirectory);
}

void NewFileDialog() {
  RunNameDialog(NewFileForeground, NewFileBackground, "Создание файла"_cp866, EditTypedFile);
}
