// Run.dat: the one line the wrapper reads when the program has ended, either the program to
// run now (LaunchProgram, which also saves Config.Dat) or the exit word (LeaveProgram).
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "state/state.h"

namespace {
constexpr std::string_view RunName = "Run.dat";
constexpr std::string_view RunHostName = "RunHost.dat";  // the host file that Run.dat's line stands for
constexpr std::string_view ExitWord = "_Exit_to_DOS_";
constexpr int RunNameCapacity = 79;
constexpr int FinishedCode = 0;

// Run.dat in dir holds line after this, or what it held before when it could not be written.
bool WriteRunFile(std::string_view dir, std::string_view line) {
  return WriteStateFile(Joined<RunNameCapacity>(dir, RunName), {std::string(line)});
}
}  // namespace

void LaunchProgram() {
  RestoreUserScreen();
  if (!WriteRunFile(HomeDir, RunCommand)) {
    RedrawScreen();  // nothing is launched: the panels are back, as they were
    return;
  }
  // Only for a launch that goes on; without the note the wrapper maps the name itself.
  NoteHostPath(Joined<RunNameCapacity>(HomeDir, RunHostName), RunCommand);
  WriteLineEnd();
  SaveConfig();
  EndProcess(FinishedCode);
}

void LeaveProgram() {
  // The user asked to leave: a Run.dat that cannot be written is reported, and the program
  // ends all the same.
  WriteRunFile(SplitPath(ProgramArgument(0)).Dir, ExitWord);
  EndProcess(FinishedCode);
}
