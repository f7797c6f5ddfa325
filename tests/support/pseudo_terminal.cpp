// A pseudo-terminal for a test's child, 80 by 25: made, handed to a child as its terminal,
// read from and typed into through the master end, closed as a hang-up.
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>

namespace {
constexpr unsigned short Rows = 25, Columns = 80;
}

PseudoTerminal::PseudoTerminal() {
  Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
  Terminal = open(ptsname(Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const winsize size{Rows, Columns, 0, 0};
  if (Terminal >= 0) ioctl(Terminal, TIOCSWINSZ, &size);
  fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
  HangUp();
  if (Terminal >= 0) close(Terminal);
}

pid_t PseudoTerminal::Fork() {
  const pid_t child = fork();
  if (child == 0) {
    close(Master);
    if (login_tty(Terminal) != 0) _exit(127);  // login_tty's dup2 clears the close-on-exec flag
    return 0;
  }
  close(Terminal);
  Terminal = -1;
  return child;
}

void PseudoTerminal::TakeAsStandardStreams() const {
  dup2(Terminal, STDIN_FILENO);
  dup2(Terminal, STDOUT_FILENO);
}

termios PseudoTerminal::Mode() const {
  termios mode{};
  tcgetattr(Terminal, &mode);
  return mode;
}

std::string PseudoTerminal::Shown() {
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(Master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) shown.append(buffer, size_t(n));
  return shown;
}

bool PseudoTerminal::Type(const std::string& keys) const {
  for (size_t sent = 0; sent < keys.size();) {
    const ssize_t n = write(Master, keys.data() + sent, keys.size() - sent);
    if (n > 0) sent += size_t(n);
    pollfd room{Master, POLLOUT, 0};
    if (n < 0 && errno == EAGAIN) poll(&room, 1, -1);  // a child that reads nothing holds the test, as a user would wait
    else if (n < 0 && errno != EINTR) return false;
  }
  return true;
}

void PseudoTerminal::HangUp() {
  if (Master >= 0) close(Master);
  Master = -1;
}

void SetProgramEnvironment(const std::filesystem::path& folder) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("QV_HOME", (folder / "home").c_str(), 1);
  setenv("QV_DRIVE_C", (folder / "c").c_str(), 1);
}
