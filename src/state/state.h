// The state files and the hand-off: Config.Dat carries the panel positions across a launch,
// Run.dat tells the wrapper what to run next or that the user is leaving.
#pragma once

void SaveConfig();
void LoadConfig();
[[noreturn]] void LaunchProgram();
[[noreturn]] void LeaveProgram();
