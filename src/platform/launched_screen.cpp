// At a resumed start: the screen the launched program left, replayed at this terminal's size
// from the record the wrapper made of its run ($QV_HOME/Screen.log), becomes video memory.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/screen_replay.h"
#include "platform/terminal_backend.h"

namespace {
constexpr const char* RecordName = "/Screen.log";
constexpr int DefaultColumns = 80, DefaultRows = 25;
constexpr size_t ReadBlockSize = 1 << 20;

void TerminalSize(int& columns, int& rows) {
  for (const int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
      return;
    }
  }
  columns = DefaultColumns;
  rows = DefaultRows;
}

// The whole record, or nothing when it is missing, not a regular file or cannot be read.
std::string ReadRecord() {
  const char* home = std::getenv("QV_HOME");
  if (!home || !*home) return {};
  const int fd = open((std::string(home) + RecordName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string record;
  struct stat info{};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    record.reserve(size_t(info.st_size));
    std::string block(ReadBlockSize, '\0');
    ssize_t got;
    while ((got = read(fd, block.data(), block.size())) > 0) record.append(block, 0, size_t(got));
    if (got < 0) record.clear();
  }
  close(fd);
  return record;
}
}  // namespace

void LoadLaunchedProgramScreen() {
  int columns, rows;
  TerminalSize(columns, rows);
  const ReplayedScreen screen = ReplayRecord(ReadRecord(), columns, rows);
  LoadStartScreen(screen.Cells, screen.CursorColumn, screen.CursorRow);
}
