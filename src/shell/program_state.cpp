// The shared variables, their defaults and the copies of the user's screen.
#include "shell/program_state.h"

#include "platform/console/console.h"

// Defines the state the shell's code shares, and picks panels by side letter or by address.
// ProgramMain calls SetDefaults first, so that LoadConfig can then replace paths and side at a
// resumed start. CaptureUserScreen must run before the panels are first drawn, because
// RestoreUserScreen writes back whatever UserScreen holds.
PanelState LeftPanel, RightPanel;

uint8_t PanelBackground, FrameColour, ProgramColour, ArchiveColour, FileColour, RestColour,
    DocumentColour, ActiveTitleBackground, DialogForeground, DialogBackground, MarkedColour,
    InputForeground, InputBackground;
uint16_t CursorForeground, CursorBackground;

char ActiveSide;
uint8_t KeyChar;
uint8_t KeyScan;
std::array<uint8_t, UserScreenSize> UserScreen;
BoundedText<67> HomeDir;
BoundedText<40> InputLine;
BoundedText<120> RunCommand;
uint16_t MarkedCount;
int64_t MarkedSize;
int64_t TotalSize;
uint8_t ScreenRows;
uint16_t StartTextMode;

PanelState& PanelOf(char side) { return side == 'L' ? LeftPanel : RightPanel; }
PanelState& ActivePanel() { return PanelOf(ActiveSide); }
// An ActiveSide other than L selects the right panel in ActivePanel and the left one here, so the
// two never coincide.
PanelState& OtherPanel() { return ActiveSide == 'L' ? RightPanel : LeftPanel; }
// Panels are told apart by address, so a copy of LeftPanel would count as the right one.
int OffsetOf(const PanelState& panel) { return &panel == &LeftPanel ? 0 : 40; }
char SideLetterOf(const PanelState& panel) { return &panel == &LeftPanel ? 'L' : 'R'; }

void SetDefaults() {
  PanelBackground = 1;
  FrameColour = 15;
  ProgramColour = 15;
  ArchiveColour = 10;
  FileColour = 7;
  RestColour = 11;
  DocumentColour = 14;
  LeftPath = "C:\\";
  RightPath = "C:\\";
  ScreenRows = 25;
  StartTextMode = 3;
  ActiveTitleBackground = 3;
  ActiveSide = 'L';
  DialogForeground = 15;
  DialogBackground = 7;
  CursorForeground = 0;
  CursorBackground = 3;
  MarkedColour = 12;
  InputForeground = 15;
  InputBackground = 3;
}

void CaptureUserScreen() {
  for (int i = 0; i < UserScreenSize; ++i) UserScreen[size_t(i)] = VideoMemory[i];
}

void RestoreUserScreen() {
  for (int i = 0; i < UserScreenSize; ++i) VideoMemory[i] = UserScreen[size_t(i)];
}

void ResetProgramState() {
  // Assigning in place keeps LeftPath, LeftCount and the other references bound to the same
  // objects.
  LeftPanel = PanelState{};
  RightPanel = PanelState{};
  PanelBackground = FrameColour = ProgramColour = ArchiveColour = FileColour = RestColour = 0;
  DocumentColour = ActiveTitleBackground = DialogForeground = DialogBackground = 0;
  MarkedColour = InputForeground = InputBackground = 0;
  CursorForeground = CursorBackground = 0;
  ActiveSide = 0;
  KeyChar = KeyScan = 0;
  UserScreen.fill(0);
  // Clear only sets the length to 0; the old characters stay in the buffer.
  HomeDir.Clear();
  InputLine.Clear();
  RunCommand.Clear();
  MarkedCount = 0;
  MarkedSize = TotalSize = 0;
  ScreenRows = 0;
  StartTextMode = 0;
}
