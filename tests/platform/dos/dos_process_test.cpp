// An ending signal passed on to a started program and what it started: only to processes
// that are still its own, never to another that got one's pid once it had ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/process_endings.h"
#include "support/dos_sandbox.h"
#include "support/screen.h"

namespace fs = std::filesystem;

namespace {
constexpr int SkipStatus = 77;
int Ask[2], Answer[2];  // the program asks the namespace's first process for a bystander
std::string GonePidFile;

pid_t PidIn(const std::string& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

bool Until(bool (*done)(pid_t), pid_t pid) {
  for (int i = 0; i < 20000; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    if (done(pid)) return true;
  return false;
}

// Between the look at the processes below the tool and their holding: the helper the tool
// started ends and is reaped, and a bystander that is none of the tool's gets its pid.
void ReuseTheHelpersPid() {
  const pid_t gone = PidIn(GonePidFile);
  kill(gone, SIGKILL);
  if (!Until([](pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }, gone)) return;
  (void)!write(Ask[1], &gone, sizeof gone);
  pid_t bystander = 0;
  (void)!read(Answer[0], &bystander, sizeof bystander);
}

// The namespace's first process: makes the bystander under the pid asked for (through
// ns_last_pid), then tells how it fared once the program has ended.
int FirstProcess(const DosSandbox& box) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mount("proc", "/proc", "proc", 0, nullptr) != 0)
    return SkipStatus;
  constexpr int Spared = 0, Signalled = 1, NotArranged = 2, ProgramWrong = 3;
  if (pipe(Ask) != 0 || pipe(Answer) != 0) return NotArranged;
  const pid_t program = fork();
  if (program == 0) {
    FreshConsole();
    box.Reinit();
    InstallEndingSignals();
    AfterLookingUpDescendantsForTests(ReuseTheHelpersPid);
    RunProgram("Z:\\Hiew.Exe", "");
    _exit(ProgramWrong);  // the signal did not end it
  }
  pid_t wanted = 0;
  if (read(Ask[0], &wanted, sizeof wanted) != ssize_t(sizeof wanted)) return NotArranged;
  std::ofstream(fs::path("/proc/sys/kernel/ns_last_pid")) << wanted - 1 << std::flush;
  const pid_t bystander = fork();
  if (bystander == 0) {
    for (;;) pause();
  }
  (void)!write(Answer[1], &bystander, sizeof bystander);
  int status = 0;
  waitpid(program, &status, 0);
  int bystanderStatus = 0;
  const bool alive = waitpid(bystander, &bystanderStatus, WNOHANG) == 0;
  kill(bystander, SIGKILL);
  waitpid(bystander, nullptr, 0);
  if (bystander != wanted) return NotArranged;
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) return ProgramWrong;
  return alive ? Spared : Signalled;
}
}  // namespace

// The tool starts a helper, then the program gets SIGTERM and passes it on; the helper has
// ended and its pid has gone to a bystander by the time the processes found are held: the
// bystander is spared, and the program still dies of the signal. In a pid namespace of its
// own, where the pid a new process gets can be chosen.
TEST(DosProcess, AnEndingSignalReachesNoProcessThatGotAnEndedDescendantsPid) {
  DosSandbox box;
  GonePidFile = box.Host("gone.pid");
  box.File("home/Hiew.Exe", "#!/bin/sh\nsleep 1000 & echo $! >'" + GonePidFile +
                                "'\nkill -TERM $PPID\nwait\nexec sleep 1000\n");
  fs::permissions(box.Host("home/Hiew.Exe"), fs::perms::owner_all);
  const pid_t outer = fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(SkipStatus);
    const pid_t first = fork();
    if (first == 0) _exit(FirstProcess(box));
    int status = 0;
    waitpid(first, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == SkipStatus) GTEST_SKIP() << "no pid namespace with its own /proc can be made here";
  const char* const outcomes[] = {"spared", "signalled", "the pid could not be given again", "the program did not die of SIGTERM"};
  const int outcome = WEXITSTATUS(status);
  EXPECT_EQ(std::string(outcome < 4 ? outcomes[outcome] : "failed"), "spared");
}
