// Empty file commands until copy, the name dialogs and the outside tools are built.
#include "commands/commands.h"

void CopyCommand() {}
void CopyFileWithProgress(std::string_view, std::string_view) {}
void DrawProgressBar(uint8_t, uint8_t, uint8_t, uint8_t) {}
void MakeDirectoryDialog() {}
void NewFileDialog() {}
void EditInputLine() {}
void ViewFile() {}
void EditFile() {}
void NothingCommand() {}
