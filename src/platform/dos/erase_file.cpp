// Removing a file by the DOS name bound to a file variable: the copy takes back a target
// it could not complete.
#include <cerrno>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

void EraseFile(DosFile& file) {
  ForgetFileFacts();
  using namespace dos_detail;
  const ResolvedPath path = ResolveDosPath(file.Name);
  if (path.Error != 0) return FailWith(path.Error);
  if (unlink(path.Host.c_str()) != 0) FailWith(DosCodeOf(errno, IoKind::Write, path.MissingDirOnTheWay));
}
