// Runs a piece of a test in a forked child: as another user, with a private mount, or with
// changed limits, reporting one small number back as the exit status.
#include "support/dos_child.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body() & 0xFF);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int InChildAsNobody(const std::function<int()>& body) {
  return InChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 253;
    return body();
  });
}

int InChildWithMount(const char* dir, const char* options, const std::function<int()>& body) {
  return InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir, "tmpfs", 0, options) != 0)
      return MountNotPermitted;
    return body();
  });
}
