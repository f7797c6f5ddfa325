// The file commands: copy with progress (F5), make directory (F7), new file (Shift+F4),
// view (F3) and edit (F4) through the outside tools, and F8, which does nothing.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/code_page_866.h"
#include "platform/dos/dos.h"

constexpr uint32_t CopyBlockSize = 50000;
// The title of the copy prompt and of the progress window.
inline constexpr std::string_view CopyTitle = " К О П И Р О В А Н И Е "_cp866;

void CopyCommand();
void AskCopyTarget(std::string_view closingText);
// One file copied with the progress window, as the only file of a set.
void CopyFileWithProgress(std::string_view sourceName, std::string_view targetName);
// The same for one file of a set opened by OpenCopySet; the window is drawn when a frame
// would show it, and EndCopySet closes the set and leaves the window whole on the screen.
void CopyOneFile(std::string_view sourceName, std::string_view targetName);
// The same in its turn in a set, for a file handed to the workers (ticket, -1: none): the
// window of the file a worker copied, or the copy the usual way where it could not.
void CopyFileInTurn(std::string_view sourceName, std::string_view targetName, int ticket);
void EndCopySet();
void DrawProgressBar(uint8_t column, uint8_t row, uint8_t last, uint8_t filled);

void MakeDirectoryDialog();
void NewFileDialog();
void EditInputLine();

void ViewFile();
void EditFile();
void NothingCommand();

// After a command that narrowed the window: the whole-screen window, the frame, both
// panels read again and drawn.
void RebuildScreen();
// Runs the outside tool of HomeDir on a command line, the full name of a file that is there
// or, for tailUse ToMake, one that may be made; a start that fails (tool missing, not
// executable, a name that stands for no file) is reported like an I/O error, with its code
// and text.
void StartTool(std::string_view toolName, std::string_view commandLine, PathUse tailUse = PathUse::Existing);
