// The program shell: start-up, the command loop, reading keys, the banner, the quit
// dialog and the view of the user's screen.
#pragma once

class ConsoleBackend;

// The whole run, as the entry point makes it on the backend that startBackend gives (nullptr:
// it has said why it cannot start): the exit status, once what the program had not finished
// is taken back and the terminal given back, however it ended (an exception too).
int RunToTheEnd(int argc, char** argv, ConsoleBackend* (*startBackend)());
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
