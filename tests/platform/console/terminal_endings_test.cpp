// The real program on a pseudo-terminal, ended from outside: the terminal closed under it
// while a copy's report waits or while it copies, and an ending signal while a tool runs.
// Every ending leaves the tree as it was and a terminal given back, the tool ended first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support/host_tree.h"
#include "support/pseudo_terminal.h"

namespace fs = std::filesystem;

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto Patience = std::chrono::seconds(20);  // for a screen or a file under load

// Keys as xterm sends them in keypad mode.
const std::string Tab = "\t", Down = "\x1bOB", Enter = "\r", F3 = "\x1bOR", F4 = "\x1bOS", F5 = "\x1b[15~";
// The panels at start-up: big.bin, then DST; the right panel into DST, the left one active
// again on big.bin, F5 and its prompt taken.
const std::string CopyBigIntoDst = Tab + Down + Enter + Tab + F5;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void MakeFile(const fs::path& path, size_t size, char fill) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(1 << 20, fill);
  for (size_t left = size; left > 0; left -= std::min(left, block.size())) out.write(block.data(), long(std::min(left, block.size())));
}

bool Until(const std::function<bool()>& done) {
  for (const auto until = Clock::now() + Patience; Clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    if (done()) return true;
  return false;
}

// The program on a terminal of its own, started by the terminal's own process (as the
// wrapper is under `tmux new 'qv DIR'` or `ssh host qv DIR`): the hang-up's SIGHUP goes to
// that process only, which lives on here to tell how the program ended.
class ProgramOnTerminal {
 public:
  ProgramOnTerminal() : Folder(fs::temp_directory_path() / ("qv-endings-" + std::to_string(getpid()))) {
    fs::remove_all(Folder);
    fs::create_directories(Folder / "c" / "DST");
    fs::create_directories(Folder / "home");
  }
  ~ProgramOnTerminal() {
    Pty.HangUp();
    if (Leader > 0) {
      if (Program > 0) kill(Program, SIGKILL);
      kill(Leader, SIGKILL);
      waitpid(Leader, nullptr, 0);
    }
    fs::remove_all(Folder);
  }

  // fileSizeLimit: the program's RLIMIT_FSIZE in bytes (0: none).
  void Start(rlim_t fileSizeLimit = 0) {
    const fs::path program = fs::absolute("quenvardolimbex");
    ASSERT_TRUE(fs::exists(program)) << "run from the build directory";
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_GE(Pty.Terminal, 0);
    Leader = Pty.Fork();
    ASSERT_GE(Leader, 0);
    if (Leader == 0) {
      close(report[0]);
      signal(SIGHUP, SIG_IGN);
      const pid_t child = fork();
      if (child == 0) {
        signal(SIGHUP, SIG_DFL);
        SetProgramEnvironment(Folder);
        if (fileSizeLimit > 0) {
          const rlimit limit{fileSizeLimit, fileSizeLimit};
          setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl(program.c_str(), "quenvardolimbex", static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      (void)!write(report[1], &child, sizeof child);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      (void)!write(report[1], &status, sizeof status);
      _exit(0);
    }
    close(report[1]);
    Report = report[0];
    ASSERT_EQ(read(Report, &Program, sizeof Program), ssize_t(sizeof Program));
  }

  // Waits until the terminal has shown text (UTF-8), reading all the program sends.
  bool Shows(const std::string& text) {
    return Until([&] {
      Output += Pty.Shown();
      return Output.find(text) != std::string::npos;
    });
  }
  void Send(const std::string& keys) { ASSERT_TRUE(Pty.Type(keys)); }
  // Closes the terminal, as a terminal emulator, tmux or sshd does when it goes away.
  void Close() { Pty.HangUp(); }
  // The program's wait status, once it has ended.
  int Status() {
    int status = -1;
    pollfd ended{Report, POLLIN, 0};
    if (poll(&ended, 1, int(std::chrono::milliseconds(Patience).count())) <= 0) return -1;
    if (read(Report, &status, sizeof status) != ssize_t(sizeof status)) return -1;
    Program = 0;
    return status;
  }

  const fs::path Folder;
  pid_t Leader = 0, Program = 0;
  PseudoTerminal Pty;
  int Report = -1;
  std::string Output;
};

// Ended as its hang-up's signal would: status 129.
bool EndedAsHangUp(int status) {
  return (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
}
}  // namespace

// The terminal goes away while a copy's report waits (a file size limit stopped it) or
// while the copy runs: the new target, or the replacement's temporary file beside the old
// one, is taken back.
TEST(TerminalEndings, AClosedTerminalEndsAsAHangUpAndTakesBackTheCopy) {
  constexpr size_t MiB = 1 << 20;
  struct Case {
    const char* Name;
    bool TargetExists;
    size_t SourceSize;
    rlim_t Limit;  // the copy stops at its report here; 0: it runs until the terminal goes
  };
  const Case cases[] = {
      {"new target, report waiting", false, 5 * MiB, 2 * MiB},
      {"replacement, report waiting", true, 5 * MiB, 2 * MiB},
      {"new target, mid-copy", false, 256 * MiB, 0},
      {"replacement, mid-copy", true, 256 * MiB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProgramOnTerminal run;
    MakeFile(run.Folder / "c" / "big.bin", c.SourceSize, 's');
    if (c.TargetExists) MakeFile(run.Folder / "c" / "DST" / "big.bin", 3000, 't');
    const auto before = TreeOf(run.Folder / "c");
    run.Start(c.Limit);
    ASSERT_TRUE(run.Shows("big.bin"));
    run.Send(CopyBigIntoDst);
    ASSERT_TRUE(run.Shows("Копировать big.bin в"));
    run.Send(Enter);
    if (c.Limit > 0) {
      ASSERT_TRUE(run.Shows("Error 101"));
      run.Close();
    } else {
      // Stopped once the copy has begun writing, so that the terminal surely goes mid-copy.
      // The file being written may have no name yet: it is found among the program's open
      // files in the target directory, as the old target is not.
      const fs::path dst = run.Folder / "c" / "DST";
      const auto largestWritten = [&] {
        size_t largest = 0;
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(run.Program) + "/fd", error)) {
          const std::string target = fs::read_symlink(fd.path(), error).string();
          if (error || target.rfind(dst.string() + "/", 0) != 0) continue;
          if (c.TargetExists && target == (dst / "big.bin").string()) continue;
          const auto size = fs::file_size(fd.path(), error);
          if (!error) largest = std::max(largest, size_t(size));
        }
        return largest;
      };
      ASSERT_TRUE(Until([&] { return largestWritten() > 0; }));
      kill(run.Program, SIGSTOP);
      const size_t written = largestWritten();
      ASSERT_LT(written, c.SourceSize) << "the copy ended before the terminal could go";
      run.Close();
      kill(run.Program, SIGCONT);
    }
    const int status = run.Status();
    EXPECT_TRUE(EndedAsHangUp(status)) << "wait status " << status;
    EXPECT_EQ(TreeOf(run.Folder / "c"), before);
  }
}

// An ending signal while a tool runs goes to the tool and to what it started (the real tools
// are scripts that wait for the viewer or editor); the program waits for them to end, and
// only then dies of the signal.
TEST(TerminalEndings, AnEndingSignalWhileAToolRunsIsTheToolsFirst) {
  struct Case {
    const char* Key;
    const char* Tool;
    int Signal;
  };
  const Case cases[] = {{"F4", "Edit.com", SIGTERM}, {"F3", "Hiew.Exe", SIGUSR1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    ProgramOnTerminal run;
    MakeFile(run.Folder / "c" / "big.bin", 10, 's');
    const fs::path log = run.Folder / "signals.log";
    {
      // The editor or viewer this tool starts takes its time to end once it has the signal.
      std::ofstream tool(run.Folder / "home" / c.Tool);
      tool << "#!/bin/sh\n"
           << "sh -c 'for s in TERM USR1 HUP; do trap \"echo got $s >>" << log.string()
           << "; sleep 0.5; echo ended >>" << log.string() << "; exit 0\" $s; done\n"
           << "echo started >>" << log.string() << "; while :; do sleep 0.05; done'\n";
    }
    fs::permissions(run.Folder / "home" / c.Tool, fs::perms::owner_all);
    run.Start();
    ASSERT_TRUE(run.Shows("big.bin"));
    run.Send(c.Key == std::string("F4") ? F4 : F3);
    ASSERT_TRUE(Until([&] { return Slurp(log) == "started\n"; }));
    kill(run.Program, c.Signal);
    const int status = run.Status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << "wait status " << status;
    const std::string name = c.Signal == SIGTERM ? "TERM" : "USR1";
    EXPECT_EQ(Slurp(log), "started\ngot " + name + "\nended\n");
  }
}
