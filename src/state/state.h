// The state files and the hand-off: Config.Dat carries the panel positions across a launch,
// Run.dat tells the wrapper what to run next or that the user is leaving.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Writes the lines, each ended by CR LF, as the text file of that DOS name, whole or not at
// all. A failure to create or to write it is reported (CheckIo) and leaves the file as it was;
// true when the file holds the lines.
bool WriteStateFile(std::string_view name, const std::vector<std::string>& lines);

void SaveConfig();
void LoadConfig();
// Ends the process for the wrapper to run RunCommand; returns, with the panels drawn again,
// only when Run.dat could not be written (nothing is launched then).
void LaunchProgram();
// Ends the process for the wrapper to stop, also when Run.dat could not be written (the
// failure is reported first; the wrapper then finds no Run.dat and says so).
[[noreturn]] void LeaveProgram();
