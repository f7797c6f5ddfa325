// The program's entry point: the DOS layer and the terminal are set up, the program runs
// until it ends its process, and every way out takes back and gives the terminal back.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/console/terminal_backend.h"
#include "shell/shell.h"

namespace {
constexpr int BreakStatus = 255, FailureStatus = 1;
}  // namespace

int main(int argc, char** argv) {
  InitDos(argc, argv);
  const bool resumed = ProgramArgument(1) == "/R";
  ConsoleBackend* backend = StartTerminalBackend();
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
  // allocation): what it had not finished is taken back before the terminal is given back.
  TakeBackUnfinishedFilesAtEnd();
  backend->Shutdown();
  if (status == BreakStatus) std::fputs("^C\n", stdout);
  if (!failure.empty()) std::fprintf(stderr, "quenvardolimbex: %s\n", failure.c_str());
  return status;
}
