// The real program on a pseudo-terminal, its system calls watched: each key, sent after a
// quiet spell as a person types, is answered with one write() to the terminal before the
// program waits for the next key.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pseudo_terminal.h"

namespace fs = std::filesystem;

namespace {
constexpr auto PersonTyping = std::chrono::milliseconds(150);  // the quiet before each key

struct Key {
  const char* Name;
  std::string Bytes;  // as xterm sends it in keypad mode
};

// A key wait: poll() or ppoll() with no time limit.
bool WaitsForKey(const __ptrace_syscall_info& call) {
#ifdef SYS_poll
  if (call.entry.nr == SYS_poll) return int(call.entry.args[2]) < 0;
#endif
  return call.entry.nr == SYS_ppoll && call.entry.args[2] == 0;
}

void Drain(int fd) {
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

struct Folder {
  fs::path Path;
  Folder() : Path(fs::temp_directory_path() / ("qv-frames-" + std::to_string(getpid()))) {
    fs::create_directories(Path / "c");
    fs::create_directories(Path / "home");
    for (char a = 'A'; a <= 'Z'; ++a) std::ofstream(Path / "c" / (std::string(3, a) + ".TXT"));
  }
  ~Folder() { fs::remove_all(Path); }
};
}  // namespace

TEST(TerminalFrames, EachKeyAfterAQuietSpellIsOneWrite) {
  const fs::path program = fs::absolute("quenvardolimbex");
  ASSERT_TRUE(fs::exists(program)) << "run from the build directory";
  const Folder folder;
  const Key keys[] = {{"Down", "\x1bOB"}, {"Insert", "\x1b[2~"}, {"Tab", "\t"}};

  PseudoTerminal terminal;
  ASSERT_GE(terminal.Terminal, 0);
  const int master = terminal.Master;
  const pid_t child = terminal.Fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetProgramEnvironment(folder.Path);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execl(program.c_str(), "quenvardolimbex", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);

  // From one key wait to the next: the writes to the terminal between them.
  std::vector<int> writes;
  int sinceKey = 0;
  size_t next = 0;  // the key sent at the next wait; the first wait follows the first frame
  bool first = true;
  long deliver = 0;  // a signal the program stopped for, passed on
  while (writes.size() < std::size(keys)) {
    ASSERT_EQ(ptrace(PTRACE_SYSCALL, child, nullptr, deliver), 0) << "system calls cannot be watched here";
    deliver = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the program ended";
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      if (WSTOPSIG(status) != SIGTRAP) deliver = WSTOPSIG(status);  // SIGTRAP: the exec's own stop
      continue;
    }
    Drain(master);  // a full terminal would hold the program in its write()
    __ptrace_syscall_info call{};
    ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call);
    if (call.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    if (call.entry.nr == SYS_write && call.entry.args[0] == 1) ++sinceKey;
    if (!WaitsForKey(call)) continue;
    if (!first) writes.push_back(sinceKey);
    first = false;
    sinceKey = 0;
    if (next < std::size(keys)) {
      std::this_thread::sleep_for(PersonTyping);
      ASSERT_EQ(write(master, keys[next].Bytes.data(), keys[next].Bytes.size()), ssize_t(keys[next].Bytes.size()));
      ++next;
    }
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(writes[i], 1) << keys[i].Name;
}
