// The note that tells a process started after this one which host file a DOS path stands
// for here, written whole or not at all: a temporary file beside it, then a rename.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

namespace {

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The text into a new file that replaces path at once; false, with nothing left, on failure.
bool ReplaceWhole(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = WriteAll(fd, text) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace

bool NoteHostPath(std::string_view noteName, std::string_view dosPath) {
  ForgetFileFacts();
  const std::string note = ResolveDosPath(noteName).Host;
  if (note.empty()) return false;
  const std::string host = ResolveDosPath(dosPath).Host;
  if (!host.empty() && ReplaceWhole(note, std::string(dosPath) + '\n' + host + '\n')) return true;
  unlink(note.c_str());  // an older note must not stand for this path
  return false;
}
