// Removing a file by the DOS name bound to a file variable: the copy takes back a target
// it could not complete.
#include <cerrno>
#include <unistd.h>

#include "platform/dos.h"

namespace {
uint16_t EraseErrorCode(int error) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: return 3;
    case EROFS: return 150;
    default: return 5;
  }
}
}  // namespace

void EraseFile(DosFile& file) {
  const std::string host = HostPathOf(file.Name);
  if (host.empty()) { PendingIoError = 15; return; }
  if (unlink(host.c_str()) != 0) PendingIoError = EraseErrorCode(errno);
}
