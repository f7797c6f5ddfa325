// Runs a piece of a test in a forked child: as another user, with a private mount, or with
// changed limits, reporting one small number back as the exit status.
#include "support/dos_child.h"

#include <grp.h>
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

namespace {
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Root's supplementary groups go too: a file only root's group may read stays unread.
bool BecomeNobody() {
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(NoGroup) == 0 && setuid(Nobody) == 0);
}
}  // namespace

int InChildAsNobody(const std::function<int()>& body) {
  return InChild([&] { return BecomeNobody() ? body() : 253; });
}

std::string AsNobody(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child < 0) return "(no child)";
  if (child == 0) {
    close(pipeEnds[0]);
    if (!BecomeNobody()) _exit(1);
    const std::string result = body();
    for (size_t done = 0; done < result.size();) {
      const ssize_t n = write(pipeEnds[1], result.data() + done, result.size() - done);
      if (n <= 0) _exit(1);
      done += size_t(n);
    }
    _exit(0);
  }
  close(pipeEnds[1]);
  const std::string result = ReadToEnd(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(the child failed)";
  return result;
}

int InChildWithMount(const char* dir, const char* options, const std::function<int()>& body, const char* type) {
  return InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(type, dir, type, 0, options) != 0)
      return MountNotPermitted;
    return body();
  });
}

std::string ReadToEnd(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
  close(fd);
  return text;
}
