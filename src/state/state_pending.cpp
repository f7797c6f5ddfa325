// Empty state-file operations until Config.Dat and Run.dat are built.
#include "platform/dos.h"
#include "state/state.h"

void SaveConfig() {}
void LoadConfig() {}
void LaunchProgram() { EndProcess(0); }
void LeaveProgram() { EndProcess(0); }
