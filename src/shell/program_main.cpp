// The program's entry point: the program on the real terminal, from its start to its one
// way out.
#include "platform/console/terminal_backend.h"
#include "shell/shell.h"

int main(int argc, char** argv) { return RunToTheEnd(argc, argv, StartTerminalBackend); }
