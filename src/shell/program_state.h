// The program's state: every shared variable with its width and capacity, zero at start,
// and the three operations that belong to it (SetDefaults, Capture/RestoreUserScreen).
#pragma once
#include <array>
#include <cstdint>

#include "shell/bounded_text.h"

constexpr int EntryCapacity = 1200;  // entries a panel holds
constexpr int StackSlots = 9;        // saved positions, depths 0 to 8
constexpr int UserScreenSize = 4001;  // the 80x25 page and the one byte past it

struct PanelEntry {
  uint8_t Attr = 0;    // DOS attribute bits
  uint32_t Time = 0;   // packed DOS date (high word) and time (low word)
  int64_t Size = 0;    // bytes; 64-bit, as host files exceed 2 GiB
  BoundedText<12> Name;
  uint8_t Marked = 0;  // 1 = marked
};

// Indexed from 1 to 1200; slot 0 is no entry.
using EntryTable = std::array<PanelEntry, EntryCapacity + 1>;

// One panel's variables; the left and the right panel each have one, chosen by side.
struct PanelState {
  BoundedText<100> Path;
  EntryTable Entries;
  uint16_t Count = 0;
  uint16_t Top = 0;
  uint16_t Cursor = 0;
  std::array<uint16_t, StackSlots> TopStack{};
  std::array<uint16_t, StackSlots> CursorStack{};
  uint8_t Depth = 0;
};

extern PanelState LeftPanel, RightPanel;
// The names the program's texts use for the two panels' variables.
inline BoundedText<100>& LeftPath = LeftPanel.Path;
inline BoundedText<100>& RightPath = RightPanel.Path;
inline EntryTable& LeftEntries = LeftPanel.Entries;
inline EntryTable& RightEntries = RightPanel.Entries;
inline uint16_t& LeftCount = LeftPanel.Count;
inline uint16_t& RightCount = RightPanel.Count;
inline uint16_t& LeftTop = LeftPanel.Top;
inline uint16_t& RightTop = RightPanel.Top;
inline uint16_t& LeftCursor = LeftPanel.Cursor;
inline uint16_t& RightCursor = RightPanel.Cursor;

// The panel of a side letter: "L" the left one, anything else the right one.
PanelState& PanelOf(char side);
// The panel that has the keyboard, and the other one.
PanelState& ActivePanel();
PanelState& OtherPanel();
// Column offset of a panel on the screen: 0 for the left, 40 for the right.
int OffsetOf(const PanelState& panel);
char SideLetterOf(const PanelState& panel);

// Colour settings, fixed by SetDefaults.
extern uint8_t PanelBackground, FrameColour, ProgramColour, ArchiveColour, FileColour,
    RestColour, DocumentColour, ActiveTitleBackground, DialogForeground, DialogBackground,
    MarkedColour, InputForeground, InputBackground;
extern uint16_t CursorForeground, CursorBackground;

extern char ActiveSide;   // 'L' or 'R'
extern uint8_t KeyChar;   // the last key read; 0 for an extended key
extern uint8_t KeyScan;   // its scan code; 0 when KeyChar is not 0
extern std::array<uint8_t, UserScreenSize> UserScreen;
extern BoundedText<67> HomeDir;
extern BoundedText<40> InputLine;
extern BoundedText<120> RunCommand;
extern uint16_t MarkedCount;
extern int64_t MarkedSize;  // 64-bit sums: totals past 2 GiB stay right
extern int64_t TotalSize;
extern uint8_t ScreenRows;
extern uint16_t StartTextMode;

// Gives the colour settings, both paths, ScreenRows, StartTextMode and ActiveSide their
// defaults, and nothing else.
void SetDefaults();
// Copies video memory bytes 0 to 4000 into UserScreen, and back.
void CaptureUserScreen();
void RestoreUserScreen();
// Every variable of this file back to zero, as at the start of the process (for tests).
void ResetProgramState();
