// Removing files: by the DOS name bound to a file variable, or, for a file the variable made,
// that very file where it was made (take_back.cpp keeps the made files).
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

void EraseFile(DosFile& file) {
  ForgetFileFacts();
  if (file.Handle >= 0) {  // closed unfinished: what it made is never put in place
    close(file.Handle);
    file.Handle = -1;
  }
  uint16_t code = 0;
  if (file.Target != TargetState::None) {
    code = TakeBackTarget(file);
  } else if (!file.Made.HostName.empty()) {  // made and finished: that file, where it was made
    code = TakeBackMade(file.Made);
    file.Made = {};
  } else {
    const ResolvedPath path = ResolveDosPath(file.Name);
    if (path.Error != 0) return FailWith(path.Error);
    if (unlink(path.Host.c_str()) != 0) code = DosCodeOf(errno, IoKind::Write, path.MissingDirOnTheWay);
  }
  if (code != 0) FailWith(code);
}
