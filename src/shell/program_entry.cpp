// The program from its start to its one way out: the DOS layer and the console set up, the
// program run until it ends, and, however it ended, the take-back and the terminal given back.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/console/console.h"
#include "platform/console/terminal_backend.h"
#include "platform/dos/dos.h"
#include "shell/shell.h"

namespace {
constexpr int BreakStatus = 255, FailureStatus = 1;
}  // namespace

int RunToTheEnd(int argc, char** argv, ConsoleBackend* (*startBackend)()) {
  InitDos(argc, argv);
  SayCopiesCutShort();  // before the terminal is taken, so that the lines stay above the screen
  const bool resumed = ProgramArgument(1) == "/R";
  ConsoleBackend* backend = startBackend();
  if (!backend) return FailureStatus;  // the backend has said why
  InitConsole(*backend);
  int status = FailureStatus;
  std::string failure;
  try {
    if (resumed) LoadLaunchedProgramScreen();
    ProgramMain();
  } catch (const ProcessEnd& end) {
    status = end.Code;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "an unknown failure";
  }
  // One way out, whatever ended the program (its own end, the terminal gone, a failed
  // allocation): what it had not finished is taken back before the terminal is given back,
  // and no ending signal cuts either short (the process ends with this way out's status).
  BeginEnding();
  TakeBackUnfinishedFilesAtEnd();
  backend->Shutdown();
  if (status == BreakStatus) std::fputs("^C\n", stdout);
  if (!failure.empty()) std::fprintf(stderr, "quenvardolimbex: %s\n", failure.c_str());
  return status;
}
