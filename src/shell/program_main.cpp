// The program's entry point: the DOS layer and the terminal are set up, the program runs
// until it ends its process, and the terminal is given back on every way out.
#include <cstdio>
#include <exception>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/console/terminal_backend.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  InitDos(argc, argv);
  const bool resumed = ProgramArgument(1) == "/R";
  ConsoleBackend* backend = StartTerminalBackend(resumed);
  if (!backend) return 1;  // the backend has said why
  InitConsole(*backend);
  if (resumed) LoadLaunchedProgramScreen();
  try {
    ProgramMain();
  } catch (const ProcessEnd& end) {
    backend->Shutdown();
    if (end.Code == 255) std::fputs("^C\n", stdout);
    return end.Code;
  } catch (const std::exception& error) {
    backend->Shutdown();
    std::fprintf(stderr, "quenvardolimbex: %s\n", error.what());
    return 1;
  }
}
