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
#include <vector>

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

// What the terminal's own process does with its hang-up: keeps it to itself (as the wrapper
// under `tmux new 'qv DIR'` or `ssh host qv DIR`), or passes it to the program, as an
// interactive shell passes it to its jobs.
enum class HangUp { Kept, Passed };
volatile pid_t HangUpTo = 0;
void PassHangUp(int) { kill(HangUpTo, SIGHUP); }

// The program on a terminal of its own, started by the terminal's own process: the hang-up's
// SIGHUP goes to that process only, which lives on here to tell how the program ended.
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
  void Start(rlim_t fileSizeLimit = 0, HangUp hangUp = HangUp::Kept) {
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
        const rlimit noCore{0, 0};  // a fault signal's default dumps core
        setrlimit(RLIMIT_CORE, &noCore);
        if (fileSizeLimit > 0) {
          const rlimit limit{fileSizeLimit, fileSizeLimit};
          setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl(program.c_str(), "quenvardolimbex", static_cast<char*>(nullptr));
        _exit(127);
      }
      if (hangUp == HangUp::Passed) {
        HangUpTo = child;
        signal(SIGHUP, PassHangUp);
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
// while the copy runs: the new target, the replacement's temporary file beside the old one,
// or a file written in place (it has two links) is taken back. Under an interactive shell,
// which passes its hang-up on, a second SIGHUP and a SIGTERM that come meanwhile wait until
// the take-back and the terminal's restore are done: the program ends of the first.
TEST(TerminalEndings, AClosedTerminalEndsAsAHangUpAndTakesBackTheCopy) {
  constexpr size_t MiB = 1 << 20, OldSize = 3000;
  enum class Target { New, Replaced, TwoLinks };
  struct Case {
    const char* Name;
    Target Kind;
    size_t SourceSize;
    rlim_t Limit;  // the copy stops at its report here; 0: it runs until the terminal goes
    HangUp Shell;
  };
  const Case cases[] = {
      {"new target, report waiting", Target::New, 5 * MiB, 2 * MiB, HangUp::Kept},
      {"replacement, report waiting", Target::Replaced, 5 * MiB, 2 * MiB, HangUp::Kept},
      {"new target, mid-copy", Target::New, 256 * MiB, 0, HangUp::Kept},
      {"replacement, mid-copy", Target::Replaced, 256 * MiB, 0, HangUp::Kept},
      {"in place, mid-copy, the shell's hang-up and two more signals", Target::TwoLinks, 256 * MiB, 0, HangUp::Passed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProgramOnTerminal run;
    MakeFile(run.Folder / "c" / "big.bin", c.SourceSize, 's');
    const fs::path dst = run.Folder / "c" / "DST";
    if (c.Kind != Target::New) MakeFile(dst / "big.bin", OldSize, 't');
    if (c.Kind == Target::TwoLinks) {
      fs::create_directories(run.Folder / "c" / "keep");
      fs::create_hard_link(dst / "big.bin", run.Folder / "c" / "keep" / "report.txt");
    }
    const auto before = TreeOf(run.Folder / "c");
    run.Start(c.Limit, c.Shell);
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
      // files in the target directory, as the old target is not (but for a file written in
      // place, which is the one that grows past its backup).
      const auto largestWritten = [&] {
        size_t largest = 0;
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(run.Program) + "/fd", error)) {
          const std::string target = fs::read_symlink(fd.path(), error).string();
          if (error || target.rfind(dst.string() + "/", 0) != 0) continue;
          if (c.Kind == Target::Replaced && target == (dst / "big.bin").string()) continue;
          const auto size = fs::file_size(fd.path(), error);
          if (!error) largest = std::max(largest, size_t(size));
        }
        return largest;
      };
      const size_t begun = c.Kind == Target::TwoLinks ? OldSize : 0;
      ASSERT_TRUE(Until([&] { return largestWritten() > begun; }));
      kill(run.Program, SIGSTOP);
      const size_t written = largestWritten();
      ASSERT_LT(written, c.SourceSize) << "the copy ended before the terminal could go";
      run.Close();
      if (c.Shell == HangUp::Passed) {
        // All come at once when it goes on, the lowest first: the hang-up.
        kill(run.Program, SIGHUP);
        kill(run.Program, SIGTERM);
      }
      kill(run.Program, SIGCONT);
    }
    const int status = run.Status();
    EXPECT_TRUE(EndedAsHangUp(status)) << "wait status " << status;
    EXPECT_EQ(TreeOf(run.Folder / "c"), before);
  }
}

bool Alive(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t nameEnd = stat.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] != 'Z';
}

pid_t PidIn(const fs::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

// An ending signal while a tool runs goes to the tool and to what it started (the real tools
// are scripts that wait for the viewer or editor), as the signal it is: the program waits
// for them to end, and only then dies of it; of the first, whatever comes after. A fault in
// the program itself is not the tool's: it ends the program at once. Each time the terminal
// is given back once the tool has it.
TEST(TerminalEndings, AnEndingSignalWhileAToolRunsIsTheToolsFirst) {
  struct Case {
    const char* What;
    const char* Key;
    const char* Tool;
    std::vector<int> Signals;  // each sent once the tool has logged the one before; none: the terminal closed
    int Ends;                  // the signal the program dies of
    const char* Logged;        // what the tool's viewer logged; null: it got no signal of the program's
  };
  const Case cases[] = {
      {"TERM to the editor's", "F4", "Edit.com", {SIGTERM}, SIGTERM, "got TERM\nended\n"},
      {"USR1 to the viewer's", "F3", "Hiew.Exe", {SIGUSR1}, SIGUSR1, "got USR1\nended\n"},
      {"TERM, then HUP: the first decides", "F3", "Hiew.Exe", {SIGTERM, SIGHUP}, SIGTERM, "got TERM\nended\n"},
      {"the terminal closed under an interactive shell", "F3", "Hiew.Exe", {}, SIGHUP, "got HUP\nended\n"},
      // The kernel hangs the terminal up when its session's leader dies, so the tool may log
      // HUP then: what matters is that the fault was not passed on, nor waited for.
      {"SEGV: the program's own fault", "F3", "Hiew.Exe", {SIGSEGV}, SIGSEGV, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ProgramOnTerminal run;
    MakeFile(run.Folder / "c" / "big.bin", 10, 's');
    const fs::path log = run.Folder / "signals.log", viewer = run.Folder / "viewer.pid";
    {
      // The editor or viewer this tool starts takes its time to end once it has the signal.
      std::ofstream tool(run.Folder / "home" / c.Tool);
      tool << "#!/bin/sh\n"
           << "sh -c 'echo $$ >" << viewer.string() << "; for s in TERM USR1 HUP SEGV; do trap \"echo got $s >>"
           << log.string() << "; sleep 0.5; echo ended >>" << log.string() << "; exit 0\" $s; done\n"
           << "echo started >>" << log.string() << "; while :; do sleep 0.05; done'\n";
    }
    fs::permissions(run.Folder / "home" / c.Tool, fs::perms::owner_all);
    run.Start(0, c.Signals.empty() ? HangUp::Passed : HangUp::Kept);
    ASSERT_TRUE(run.Shows("big.bin"));
    run.Send(c.Key == std::string("F4") ? F4 : F3);
    ASSERT_TRUE(Until([&] { return Slurp(log) == "started\n"; }));
    ASSERT_TRUE(run.Shows(""));  // what the program sent before the tool started
    const size_t beforeEnd = run.Output.size();
    if (c.Signals.empty()) run.Close();
    for (size_t i = 0; i < c.Signals.size(); ++i) {
      if (i > 0) {
        ASSERT_TRUE(Until([&] { return Slurp(log).find("got") != std::string::npos; }));
      }
      kill(run.Program, c.Signals[i]);
    }
    const int status = run.Status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Ends) << "wait status " << status;
    const std::string logged = Slurp(log);
    if (c.Logged) {
      EXPECT_EQ(logged, "started\n" + std::string(c.Logged));
    } else if (logged != "started\n") {
      EXPECT_EQ(logged.rfind("started\ngot HUP", 0), 0u) << logged;
    }
    if (!c.Signals.empty()) {
      ASSERT_TRUE(run.Shows(""));
      EXPECT_NE(run.Output.find("\x1b[?1049l", beforeEnd), std::string::npos) << "the normal screen not given back";
    }
    if (const pid_t left = PidIn(viewer); left > 0 && Alive(left)) kill(left, SIGKILL);
  }
}

// A tool that ignores the ending signal, or leaves a helper behind that does (as a daemon or
// nohup does): the program passes the signal on, waits a grace for them, and then ends of
// it without them, as a shell leaves its background jobs.
TEST(TerminalEndings, AnEndingNeverWaitsForAToolOrHelperThatIgnoresTheSignal) {
  struct Case {
    const char* What;
    const char* Tool;  // writes the pid that outlives the program into left.pid
  };
  const Case cases[] = {
      {"a helper in the background",
       "sh -c 'trap \"\" HUP TERM; echo $$ >\"$DIR/left.pid\"; while :; do sleep 1; done' &\n"
       "echo started >>\"$DIR/tool.log\"; while :; do sleep 0.05; done\n"},
      {"the tool itself",
       "trap '' HUP TERM; echo $$ >\"$DIR/left.pid\"; echo started >>\"$DIR/tool.log\"; while :; do sleep 0.05; done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ProgramOnTerminal run;
    MakeFile(run.Folder / "c" / "big.bin", 10, 's');
    {
      std::ofstream tool(run.Folder / "home" / "Hiew.Exe");
      tool << "#!/bin/sh\nexport DIR='" << run.Folder.string() << "'\n" << c.Tool;
    }
    fs::permissions(run.Folder / "home" / "Hiew.Exe", fs::perms::owner_all);
    run.Start();
    ASSERT_TRUE(run.Shows("big.bin"));
    run.Send(F3);
    ASSERT_TRUE(Until([&] { return Slurp(run.Folder / "tool.log") == "started\n" && PidIn(run.Folder / "left.pid") > 0; }));
    kill(run.Program, SIGTERM);
    const int status = run.Status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    const pid_t left = PidIn(run.Folder / "left.pid");
    EXPECT_TRUE(Alive(left)) << "the program ended only once the process that ignores the signal had";
    if (left > 0) kill(left, SIGKILL);
  }
}
