// The file commands: copy with progress (F5), make directory (F7), new file (Shift+F4),
// view (F3) and edit (F4) through the outside tools, and F8, which does nothing.
#pragma once
#include <cstdint>
#include <string_view>

constexpr uint32_t CopyBlockSize = 50000;

void CopyCommand();
void CopyFileWithProgress(std::string_view sourceName, std::string_view targetName);
void DrawProgressBar(uint8_t column, uint8_t row, uint8_t last, uint8_t filled);

void MakeDirectoryDialog();
void NewFileDialog();
void EditInputLine();

void ViewFile();
void EditFile();
void NothingCommand();
