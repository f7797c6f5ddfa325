// The screen a launched program left, brought back at a resumed start: until the wrapper
// records it, a resumed start begins on a blank screen.
#include "platform/terminal_backend.h"

void LoadLaunchedProgramScreen() {}
