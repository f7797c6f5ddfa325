// Run.dat: the one line the wrapper reads when the program has ended, either the program to
// run now (LaunchProgram, which also saves Config.Dat) or the exit word (LeaveProgram).
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "state/state.h"
#include "ui/ui.h"

namespace {
constexpr std::string_view RunName = "Run.dat";
constexpr std::string_view RunHostName = "RunHost.dat";  // the host file that Run.dat's line stands for
constexpr std::string_view ExitWord = "_Exit_to_DOS_";
constexpr int RunNameCapacity = 79;
constexpr int FinishedCode = 0;

// Empties Run.dat in dir and writes line into it with a line end. A file that cannot be
// created is reported; its write and close then do nothing and report nothing later.
void WriteRunFile(std::string_view dir, std::string_view line) {
  DosFile file;
  AssignFile(file, Joined<RunNameCapacity>(dir, RunName));
  RewriteText(file);
  CheckIo();
  WriteString(file, line);
  WriteLineEndTo(file);
  CloseFile(file);
  TakeIoError();
}
}  // namespace

void LaunchProgram() {
  RestoreUserScreen();
  NoteHostPath(Joined<RunNameCapacity>(HomeDir, RunHostName), RunCommand);
  WriteRunFile(HomeDir, RunCommand);
  WriteLineEnd();
  SaveConfig();
  EndProcess(FinishedCode);
}

void LeaveProgram() {
  WriteRunFile(SplitPath(ProgramArgument(0)).Dir, ExitWord);
  EndProcess(FinishedCode);
}
