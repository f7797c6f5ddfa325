// Fails a test that leaves the terminal the tests run on (their controlling terminal) in
// another mode than it found it, and puts the mode back so that the next tests find it whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace {

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

class TerminalModeGuard : public testing::EmptyTestEventListener {
  int Terminal = -1;  // opened once; none when the tests run without a controlling terminal
  bool Opened = false, Known = false;
  termios Before{};

  void OnTestStart(const testing::TestInfo&) override {
    if (!Opened) Terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    Opened = true;
    Known = Terminal >= 0 && tcgetattr(Terminal, &Before) == 0;
  }

  // Failures raised here count as the test's own (the listeners see the test's end first).
  void OnTestEnd(const testing::TestInfo& test) override {
    termios after{};
    if (!Known || tcgetattr(Terminal, &after) != 0 || SameMode(after, Before)) return;
    // A process outside the terminal's foreground group would be stopped by SIGTTOU here.
    sigset_t ttou, was;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &was);
    tcsetattr(Terminal, TCSANOW, &Before);
    sigprocmask(SIG_SETMASK, &was, nullptr);
    ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                  << " changed the mode of the terminal the tests run on (it is put back)";
  }
};

// Before main: RUN_ALL_TESTS (in GoogleTest's own main) then calls it for every test.
const bool Installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new TerminalModeGuard);
  return true;
}();

}  // namespace
