// Writing a state file of the hand-off: its lines go to the disk whole or not at all, and a
// failure to create or to write it is reported.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "state/state.h"
#include "ui/ui.h"

bool WriteStateFile(std::string_view name, const std::vector<std::string>& lines) {
  DosFile file;
  AssignFile(file, name);
  file.WholeOrNothing = true;
  file.HostNameAsGiven = true;  // the wrapper reads these by their own names
  RewriteText(file);
  if (PendingIoError != 0) {
    CheckIo();  // nothing was made, so nothing more is written
    return false;
  }
  for (const std::string& line : lines) {
    WriteString(file, line);
    WriteLineEndTo(file);
  }
  CloseFile(file);
  const bool written = PendingIoError == 0;
  CheckIo();
  return written;
}
