// Run.dat: the one line the wrapper reads when the program has ended, either the program to
// run now (LaunchProgram, which notes its host file and saves Config.Dat) or the exit word.
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "state/state.h"
#include "ui/ui.h"

namespace {
constexpr std::string_view RunName = "Run.dat";
constexpr std::string_view RunHostName = "RunHost.dat";  // the host file that Run.dat's line stands for
constexpr std::string_view ExitWord = "_Exit_to_DOS_";
constexpr int RunNameCapacity = 79;
constexpr int FinishedCode = 0;
constexpr int NoRunFileCode = 3;  // left, but Run.dat could not be written: nothing to run

// Run.dat in dir holds line after this, or what it held before when it could not be written.
bool WriteRunFile(std::string_view dir, std::string_view line) {
  return WriteStateFile(Joined<RunNameCapacity>(dir, RunName), {std::string(line)});
}
}  // namespace

void LaunchProgram() {
  RestoreUserScreen();
  // The note comes first: the wrapper runs only the host file it names, so a launch without
  // it, or without Run.dat, is not carried out and the panels are back, as they were.
  if (!NoteHostPath(Joined<RunNameCapacity>(HomeDir, RunHostName), RunCommand)) {
    CheckIo();
    RedrawScreen();
    return;
  }
  if (!WriteRunFile(HomeDir, RunCommand)) {
    TakeBackHostNote();
    RedrawScreen();
    return;
  }
  WriteLineEnd();
  SaveConfig();
  EndProcess(FinishedCode);
}

void LeaveProgram() {
  // The user asked to leave: a Run.dat that cannot be written is reported, and the program
  // ends all the same, with a status that tells the wrapper there is nothing to run.
  const bool written = WriteRunFile(SplitPath(ProgramArgument(0)).Dir, ExitWord);
  EndProcess(written ? FinishedCode : NoRunFileCode);
}
