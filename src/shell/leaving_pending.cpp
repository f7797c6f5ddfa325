// Empty quit dialog and user-screen view until leaving is built.
#include "shell/shell.h"

void QuitDialog() {}
void ShowUserScreen() {}
