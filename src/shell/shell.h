// The program shell: start-up, the command loop, reading keys, the banner, the quit
// dialog and the view of the user's screen.
#pragma once

// Start-up and the command loop; never returns (the process ends through EndProcess).
[[noreturn]] void ProgramMain();
void ReadKeyCode();
void ShowBanner();
[[noreturn]] void CommandLoop();

void QuitDialog();
void ShowUserScreen();
// The panels as they stand, drawn again on a black screen without reading them.
void RedrawScreen();
void SwitchSide();
