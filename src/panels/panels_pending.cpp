// Empty panel operations until the panels are built.
#include "panels/panels.h"

// Calls here leave all state untouched, and only the directory test works on its argument:
// attributes 0x10 and 0x3F pass, 0x20 does not; names come back unchanged.
void ReadDirectory(std::string_view, std::string_view) {}
BoundedText<12> LowerCaseName(std::string_view name) { return name; }
uint8_t DriveNumberOf(char) { return 0; }
bool IsDirectoryAttr(uint8_t attr) { return (attr >> 4) == 1 || (attr >> 4) == 3; }
void DrawFrame() {}
void DrawPanel(char) {}
void ClearPanelCells(char) {}
void CursorDown() {}
void CursorUp() {}
void CursorLeft() {}
void CursorRight() {}
void CursorHome() {}
void CursorEnd() {}
void ToggleMark() {}
void ClearMarks() {}
void OpenEntry() {}
