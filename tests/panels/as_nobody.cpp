// A piece of a panel test in a child process that has given up root, its result sent
// back through a pipe.
#include "panels/as_nobody.h"

#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

namespace {
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
}  // namespace

std::string AsNobody(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child < 0) return "(no child)";
  if (child == 0) {
    close(pipeEnds[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0)) _exit(1);
    const std::string result = body();
    for (size_t done = 0; done < result.size();) {
      const ssize_t n = write(pipeEnds[1], result.data() + done, result.size() - done);
      if (n <= 0) _exit(1);
      done += size_t(n);
    }
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(the child failed)";
  return result;
}
