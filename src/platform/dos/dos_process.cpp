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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/console_backend.h"
#include "platform/console/terminal_signals.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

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

// Every process of the host with its parent, from /proc.
std::vector<std::pair<pid_t, pid_t>> ProcessParents() {
  std::vector<std::pair<pid_t, pid_t>> parents;
  DIR* proc = opendir("/proc");
  if (!proc) return parents;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    char path[64], stat[512];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) continue;
    stat[n] = 0;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses of its own.
    const char* nameEnd = std::strrchr(stat, ')');
    char state = 0;
    int parent = 0;
    if (nameEnd && std::sscanf(nameEnd + 1, " %c %d", &state, &parent) == 2) parents.emplace_back(pid, pid_t(parent));
  }
  closedir(proc);
  return parents;
}

// The child that the program waits for, and the processes it started, which were to end
// with it: an ending signal is theirs before the program ends. The tools are scripts that
// wait for the viewer or editor they start, and their ending alone would leave that running.
class ChildTree {
 public:
  explicit ChildTree(pid_t child) : Members{child} {}

  // The signal to every member and to every process below one, those found now included.
  void Pass(int signal) {
    const auto parents = ProcessParents();
    for (bool grown = true; grown;) {
      grown = false;
      for (const auto& [pid, parent] : parents)
        if (Holds(parent) && !Holds(pid)) Members.push_back(pid), grown = true;
    }
    for (pid_t pid : Members) kill(pid, signal);
  }

  // Waits for the members that came to this process when their parents ended (it is their
  // subreaper); any ending signal that comes meanwhile is passed on again.
  void WaitForOrphans() {
    for (size_t i = 1; i < Members.size(); ++i) {
      while (waitpid(Members[i], nullptr, 0) < 0 && errno == EINTR)
        if (const int signal = TakeSignalForChild()) Pass(signal);
    }
  }

 private:
  bool Holds(pid_t pid) const { return std::find(Members.begin(), Members.end(), pid) != Members.end(); }
  std::vector<pid_t> Members;  // the child first
};

// Waits for the child to end; an ending signal that comes meanwhile goes to it and to what
// it started, and then the program waits for them too before it ends of that signal. The
// child's status, as waitpid gives it.
int WaitForChild(pid_t child) {
  ChildTree tree(child);
  // The child's end and the signal handler's wake-up are waited for together, so that no
  // signal slips in between a look at the flag and the wait; without pidfds, a look now and then.
  constexpr int LookInterval = 20;
  const int ended = pidfd_open(child, 0);
  for (;;) {
    if (const int signal = TakeSignalForChild()) tree.Pass(signal);
    // The child is left a zombie, so that its pid names no other process until it is passed on.
    siginfo_t info{};
    if (waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) break;
    if (info.si_pid == child) break;
    pollfd waits[2] = {{ended, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    if (poll(waits, 2, ended >= 0 ? -1 : LookInterval) > 0 && (waits[1].revents & POLLIN)) DrainSignalWake();
  }
  if (ended >= 0) close(ended);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (EndingSignalled()) {
    tree.WaitForOrphans();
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
  const pid_t child = fork();
  if (child == 0) {
    RemoveTerminalSignals();  // an ending signal before the exec is the child's own
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    close(report[0]);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
      // Stays in the program's own working directory.
    }
    execve(argv[0], argv.data(), envp.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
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
  Backend().Suspend();
  int error = executable ? RunAndWait({program.Host, tail}, tail, tailHost, CurrentHostDir()).Error : EACCES;
  if (dosBox && (error == EACCES || error == ENOEXEC)) {
    // run-dos starts from this process's directory, where relative drive directories hold.
    const Outcome dos = RunAndWait({runDos, program.Host, tail}, tail, tailHost, "");
    if (dos.Error == 0 && dos.Status != NotDosProgram) error = 0;
  }
  SearchError = error ? StartFailure(error) : 0;
  Backend().Resume();
}

void EndProcess(int code) {
  TakeBackUnfinishedFilesAtEnd();  // the program never finished them: no truncated file stays
  throw ProcessEnd{code};
}
