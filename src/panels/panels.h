// The file panels: reading a directory into a panel, the frame and the drawing of a panel,
// the cursor and mark keys, and opening the entry under the cursor.
#pragma once
#include <cstdint>
#include <string_view>

#include "shell/bounded_text.h"

constexpr int ColumnEntries = 20;  // entries in one cell column of the page
constexpr int PageSize = 60;       // entries on a page: three columns
constexpr int PageLast = PageSize - 1;

// Directory reading. The path is the panel's own: when that directory no longer exists or
// may not be listed, the panel moves up to the nearest one it can list, page and cursor 1,
// its depth down by one for each level as ".." would take it. A page top past the new count
// becomes 1.
void ReadDirectory(std::string_view path, std::string_view side);
// Entering a directory looks before it leaps: StartListing begins the reading of the
// directory (ending in "\") and gives 0, or the search's DOS code where it cannot be listed
// (3 gone, 5 listing refused); TakeListing then stores what that reading finds into the
// panel of the side letter as ReadDirectory would, the directory read once.
uint16_t StartListing(std::string_view directory);
void TakeListing(char side);
BoundedText<12> LowerCaseName(std::string_view name);
// The directory test: the upper four bits of the attribute are 1 or 3.
bool IsDirectoryAttr(uint8_t attr);

// Drawing.
void DrawFrame();
void DrawPanel(char side);
void ClearPanelCells(char side);

// Cursor and marks, on the active panel.
void CursorDown();
void CursorUp();
void CursorLeft();
void CursorRight();
void CursorHome();
void CursorEnd();
void ToggleMark();
void ClearMarks();

// Opening the entry under the cursor of the active panel.
void OpenEntry();

// Names ending so are programs: drawn in ProgramColour and launched by Enter.
constexpr std::string_view ProgramExtensions[] = {".exe", ".com", ".bat"};
bool IsProgramExtension(std::string_view extension);
