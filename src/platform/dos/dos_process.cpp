// Running a program: its DOS path mapped to a host file that is executed directly (no
// shell) with the command tail as its one argument, the terminal handed over meanwhile;
// a DOS program that the host cannot execute goes to DOSBox through the wrapper's run-dos.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
// Debian 12's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/process_endings.h"

using namespace dos_detail;

namespace {

constexpr size_t ProgramNameCapacity = 79, CommandTailCapacity = 126;
constexpr uint16_t FileNotFound = 2, AccessDenied = 5;
constexpr const char* RunDosVariable = "QV_RUN_DOS";  // set by the wrapper
constexpr int NotDosProgram = 126;                     // run-dos's status for a host file

uint16_t StartFailure(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP ? FileNotFound : AccessDenied; }

struct Outcome {
  int Error;   // errno of a start that failed, else 0
  int Status;  // the exit status of a child that ran, else -1
};

// The program's environment with, for a command tail that names a file, the host file it
// stands for in this process: the tool scripts take that instead of mapping the name again
// in a process of their own, where an alias may stand for another file.
constexpr std::string_view ArgumentDos = "QV_ARGUMENT_DOS=", ArgumentHost = "QV_ARGUMENT_HOST=";
std::vector<std::string> ChildEnvironment(const std::string& tail, const std::string& host) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view text = *variable;
    if (!text.starts_with(ArgumentDos) && !text.starts_with(ArgumentHost)) environment.emplace_back(text);
  }
  if (!host.empty()) {
    environment.push_back(std::string(ArgumentDos) + tail);
    environment.push_back(std::string(ArgumentHost) + host);
  }
  return environment;
}

// "pid (name) state ppid ...": the parent of a process, from its stat line (the name may
// hold blanks and parentheses of its own); 0 when it cannot be read.
pid_t ParentIn(const char* stat) {
  const char* nameEnd = std::strrchr(stat, ')');
  char state = 0;
  int parent = 0;
  return nameEnd && std::sscanf(nameEnd + 1, " %c %d", &state, &parent) == 2 ? pid_t(parent) : 0;
}

pid_t ParentOf(pid_t pid) {
  char path[64], stat[512];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (n <= 0) return 0;
  stat[n] = 0;
  return ParentIn(stat);
}

// Every process of the host with its parent, from /proc.
std::vector<std::pair<pid_t, pid_t>> ProcessParents() {
  std::vector<std::pair<pid_t, pid_t>> parents;
  DIR* proc = opendir("/proc");
  if (!proc) return parents;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    if (const pid_t parent = ParentOf(pid)) parents.emplace_back(pid, parent);
  }
  closedir(proc);
  return parents;
}

bool HasEnded(int pidfd) {
  pollfd ended{pidfd, POLLIN, 0};
  return poll(&ended, 1, 0) > 0;
}

using Clock = std::chrono::steady_clock;
// How long an ending waits, in all, for the child and what it started once the signal has
// been passed on: then the process ends without them, as a shell leaves its background jobs.
constexpr auto EndingGrace = std::chrono::seconds(5);
void (*LookedUpHook)() = nullptr;

// The child that the program waits for, and the processes it started, which were to end
// with it: an ending signal is theirs before the program ends. The tools are scripts that
// wait for the viewer or editor they start, and their ending alone would leave that running.
// Each member is held by a pidfd from the moment it is found, so that a signal reaches that
// very process or, once it has ended, none: never another that got its pid since.
class ChildTree {
 public:
  explicit ChildTree(pid_t child) {
    // The child is not reaped before the tree goes: its pid names no other process.
    Members.push_back({child, pidfd_open(child, 0)});
  }
  ~ChildTree() {
    for (const Member& member : Members)
      if (member.Fd >= 0) close(member.Fd);
  }
  ChildTree(const ChildTree&) = delete;
  ChildTree& operator=(const ChildTree&) = delete;

  int ChildFd() const { return Members.front().Fd; }

  // The signal to every member and to every live process below one, those found now included.
  void Pass(int signal) {
    const auto parents = ProcessParents();
    if (LookedUpHook) LookedUpHook();
    for (bool grown = true; grown;) {
      grown = false;
      for (const auto& [pid, parent] : parents)
        if (!Holds(pid) && HoldsLive(parent) && Hold(pid, parent)) grown = true;
    }
    for (const Member& member : Members) {
      if (member.Fd >= 0) pidfd_send_signal(member.Fd, signal, nullptr, 0);
      else if (member.Pid == Members.front().Pid) kill(member.Pid, signal);  // a host without pidfds: the child alone
    }
  }

  // Waits for the child's descendants (they come to this process when their parents end, as
  // its subreaper) until they have all ended or the deadline has come.
  void WaitUntil(Clock::time_point deadline) {
    for (;;) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      DropEnded();
      std::vector<pollfd> waits;
      for (const Member& member : Members)
        if (member.Fd >= 0) waits.push_back({member.Fd, POLLIN, 0});
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (waits.empty() || left <= 0) return;
      poll(waits.data(), waits.size(), int(left));
    }
  }

 private:
  struct Member {
    pid_t Pid;
    int Fd;  // -1 where the host has no pidfds
  };
  bool Holds(pid_t pid) const {
    return std::any_of(Members.begin(), Members.end(), [&](const Member& m) { return m.Pid == pid; });
  }
  bool HoldsLive(pid_t pid) const {
    return std::any_of(Members.begin(), Members.end(),
                       [&](const Member& m) { return m.Pid == pid && m.Fd >= 0 && !HasEnded(m.Fd); });
  }
  // The pid looked up may name another process by now: the process held is a member only
  // when, read once it is held and while it lives, its parent is the member it was found under.
  bool Hold(pid_t pid, pid_t parent) {
    const int fd = pidfd_open(pid, 0);
    if (fd < 0) return false;
    if (ParentOf(pid) != parent || HasEnded(fd)) {
      close(fd);
      return false;
    }
    Members.push_back({pid, fd});
    return true;
  }
  void DropEnded() {
    std::erase_if(Members, [](const Member& m) {
      if (m.Fd < 0 || !HasEnded(m.Fd)) return false;
      close(m.Fd);
      return true;
    });
  }
  std::vector<Member> Members;  // the child first
};

// Waits for the child to end; the first ending signal that comes meanwhile goes to it and to
// what it started, and the program then waits for them, a grace at most, before it ends of
// that signal. The child's status, as waitpid gives it.
int WaitForChild(pid_t child) {
  ChildTree tree(child);
  // The child's end and the signal handler's wake-up are waited for together, so that no
  // signal slips in between a look at the flag and the wait; without pidfds, a look now and then.
  constexpr int LookInterval = 20;
  std::optional<Clock::time_point> deadline;
  const auto pass = [&] {
    if (const int signal = TakeSignalForChild()) {
      tree.Pass(signal);
      deadline = Clock::now() + EndingGrace;
    }
  };
  for (;;) {
    pass();
    // The child is left a zombie, so that its pid names no other process until it is passed on.
    siginfo_t info{};
    if (waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) break;
    if (info.si_pid == child) break;
    int timeout = tree.ChildFd() >= 0 ? -1 : LookInterval;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) EndIfSignalledWhileChildRan();  // the child is left as it is
      timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
    }
    pollfd waits[2] = {{tree.ChildFd(), POLLIN, 0}, {EndingWakeFd(), POLLIN, 0}};
    poll(waits, 2, timeout);
  }
  pass();  // a signal that came as the child ended is for what it left behind
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (deadline) {
    tree.WaitUntil(*deadline);
    EndIfSignalledWhileChildRan();
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {  // orphans of earlier children that have ended since
  }
  return status;
}

// Forks and execs args[0] with the environment above for the command tail; the child's exec
// failure comes back through a close-on-exec pipe.
Outcome RunAndWait(const std::vector<std::string>& args, const std::string& tail, const std::string& tailHost,
                   const std::string& workDir) {
  // Everything the child needs is made here: between fork and exec it only makes calls.
  const std::vector<std::string> environment = ChildEnvironment(tail, tailHost);
  std::vector<char*> envp, argv;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {EACCES, -1};
  // The terminal's Ctrl+C belongs to the child while it runs, as with system(3).
  struct sigaction ignore{}, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  // What the child starts and leaves behind comes to this process when the child ends, so
  // that an ending can wait for it as well.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // No handler of this process runs in the child: every signal waits over the fork, and the
  // child takes the dispositions and the mask that this process found before its exec.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t child = fork();
  if (child == 0) {
    GiveChildTheInheritedSignals();
    close(report[0]);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
      // Stays in the program's own working directory.
    }
    execve(argv[0], argv.data(), envp.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(report[1]);
  Outcome result{0, -1};
  if (child < 0) {
    result.Error = EACCES;
  } else {
    int error = 0;
    ssize_t n;
    do n = read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    if (n == sizeof error) result.Error = error;
    const int status = WaitForChild(child);
    if (result.Error == 0 && WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  }
  close(report[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

}  // namespace

void RunProgram(std::string_view path, std::string_view commandLine, PathUse tailUse) {
  ForgetFileFacts();
  path = path.substr(0, std::min(path.find('\0'), ProgramNameCapacity));
  const std::string tail(commandLine.substr(0, std::min(commandLine.find('\0'), CommandTailCapacity)));
  const ResolvedPath program = ResolveDosPath(path);
  struct stat info{};
  if (program.Host.empty() || program.DosParts.empty() || stat(program.Host.c_str(), &info) != 0) {
    SearchError = FileNotFound;
    return;
  }
  const char* runDos = std::getenv(RunDosVariable);
  const bool dosBox = runDos && *runDos;
  const bool executable = access(program.Host.c_str(), X_OK) == 0;
  if (!S_ISREG(info.st_mode) || (!executable && !dosBox)) {
    SearchError = AccessDenied;
    return;
  }
  // A tail that stands for no host file starts nothing: the tool would map the name again
  // in a process of its own, where it may stand for another file.
  std::string tailHost;
  if (!tail.empty()) {
    const ResolvedPath named = ResolveDosPath(tail, tailUse);
    if (named.Error != 0 || named.Host.empty()) {
      SearchError = PathErrorOf(named);
      return;
    }
    tailHost = named.Host;
  }
  HandTerminalToChild();
  ChildRunBegins();
  int error = executable ? RunAndWait({program.Host, tail}, tail, tailHost, CurrentHostDir()).Error : EACCES;
  if (dosBox && (error == EACCES || error == ENOEXEC)) {
    // run-dos starts from this process's directory, where relative drive directories hold.
    const Outcome dos = RunAndWait({runDos, program.Host, tail}, tail, tailHost, "");
    if (dos.Error == 0 && dos.Status != NotDosProgram) error = 0;
  }
  SearchError = error ? StartFailure(error) : 0;
  ChildRunEnds();  // an ending signal that came meanwhile ends the process here
  TakeTerminalBack();
}

void AfterLookingUpDescendantsForTests(void (*hook)()) { LookedUpHook = hook; }
