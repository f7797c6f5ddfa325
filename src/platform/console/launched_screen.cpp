// At a resumed start: the screen the launched program left, replayed at this terminal's size
// from the record the wrapper made of its run ($QV_HOME/Screen.log), becomes video memory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/console/console.h"
#include "platform/console/screen_replay.h"
#include "platform/console/terminal_backend.h"

namespace {
constexpr const char* RecordName = "/Screen.log";
constexpr int DefaultColumns = 80, DefaultRows = 25;
constexpr int ReplayTimeLimitMs = 3000;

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

// A longer record is read from its last part only, so that memory and time stay bounded
// whatever the launched program wrote; that part holds many screens of any output, and the
// replay finds within it where the screen it ends with begins.
constexpr int64_t RecordTailBound = 4 << 20;

// The record, or its last RecordTailBound bytes from the first line start among them; nothing
// when it is missing, not a regular file or cannot be read.
std::string ReadRecord() {
  const char* home = std::getenv("QV_HOME");
  if (!home || !*home) return {};
  const int fd = open((std::string(home) + RecordName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string record;
  struct stat info{};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const int64_t size = info.st_size;
    const int64_t from = size > RecordTailBound ? size - RecordTailBound : 0;
    record.resize(size_t(size - from));
    size_t got = 0;
    ssize_t n = 0;
    while (got < record.size() && (n = pread(fd, record.data() + got, record.size() - got, from + int64_t(got))) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      got += size_t(n);
    }
    record.resize(n < 0 ? 0 : got);  // short when the record shrank meanwhile
    // A cut may fall inside a character or an escape sequence: the replay starts at a line.
    const size_t lineStart = from > 0 ? record.find('\n') : std::string::npos;
    if (lineStart != std::string::npos) record.erase(0, lineStart + 1);
  }
  close(fd);
  return record;
}
// The replaying child inherits the handlers that put the terminal back when the program dies
// of a signal: were they to run when libvterm crashes, the program would go on in a terminal
// left in its original mode. The child takes every signal's default action and has no
// terminal at all, so however it ends, the terminal is as the program keeps it.
void LeaveTheTerminalAlone() {
  struct sigaction defaults{};
  defaults.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) sigaction(number, &defaults, nullptr);  // KILL and STOP refuse
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (nothing >= 0) {
      dup2(nothing, fd);
    } else {
      close(fd);
    }
  }
}

// libvterm can loop for ever, crash or write out of bounds on some byte sequences (a repeat
// of no character, for one), so the replay runs in a child process with a time limit. False
// when it did not finish.
bool ReplayApart(const std::string& record, int columns, int rows, ReplayedScreen& screen) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    LeaveTheTerminalAlone();
    close(pipeFds[0]);
    const ReplayedScreen replayed = ReplayRecord(record, columns, rows);
    const auto* bytes = reinterpret_cast<const char*>(&replayed);
    for (size_t done = 0; done < sizeof replayed;) {
      const ssize_t n = write(pipeFds[1], bytes + done, sizeof replayed - done);
      if (n <= 0) _exit(1);
      done += size_t(n);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  size_t got = 0;
  if (child > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplayTimeLimitMs);
    auto* bytes = reinterpret_cast<char*>(&screen);
    while (got < sizeof screen) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      pollfd ready{pipeFds[0], POLLIN, 0};
      const int polled = left > 0 ? poll(&ready, 1, int(left)) : 0;
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) break;
      const ssize_t n = read(pipeFds[0], bytes + got, sizeof screen - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
  }
  close(pipeFds[0]);
  return got == sizeof screen;
}
}  // namespace

void LoadLaunchedProgramScreen() {
  int columns, rows;
  TerminalSize(columns, rows);
  const std::string record = ReadRecord();
  ReplayedScreen screen;
  if (record.empty() || !ReplayApart(record, columns, rows, screen)) screen = ReplayRecord({}, columns, rows);
  LoadStartScreen(screen.Cells, screen.CursorColumn, screen.CursorRow);
}
