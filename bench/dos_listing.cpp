// Benchmark, not a test: how long the directory search takes over host directories of
// 100,000 and 1,200 entries, sort and aliases included. Prints medians of several runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace {

constexpr int Runs = 15;
constexpr int PanelEntries = 1200;  // what a panel's table holds

// Long names, so that every one needs an alias and they all share a stem; or plain 8.3
// names that need none.
void MakeEntries(const std::string& dir, int count, bool plain = false) {
  std::filesystem::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", i);
    const std::string name = plain ? dir + "/f" + number + ".txt" : dir + "/document_" + std::to_string(i) + ".text";
    close(open(name.c_str(), O_CREAT | O_WRONLY, 0644));
  }
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// What changed the directory before a listing: nothing; another program (a file made and
// removed there, so the search reads it from the host again); or the program itself, with a
// copy of one file into it through the DOS layer, as F5 of one file does.
enum class Touch { None, Other, OwnCopy };

void CopyOneInto(const std::string& dosDir) {
  static int copies = 0;
  DosFile source, target;
  AssignFile(source, "C:\\SOURCE.DAT");
  AssignFile(target, dosDir + "COPY" + std::to_string(copies++) + ".DAT");
  OpenMode = 0;
  OpenCopySet();
  ResetBlocks(source);
  RewriteBlocksLike(target, source);
  BlockCopy(source, target, 1 << 20);
  CloseFile(target);
  CloseFile(source);
  CloseCopySet();
  if (TakeIoError() != 0) std::fprintf(stderr, "the copy failed\n");
}

// One search from FirstEntry through at most `limit` entries, after the change asked for.
double TimeListing(const std::string& pattern, const std::string& hostDir, Touch touch, int limit, int& seen) {
  if (touch == Touch::Other) {
    const std::string name = hostDir + "/touch";
    close(open(name.c_str(), O_CREAT | O_WRONLY, 0644));
    unlink(name.c_str());
  }
  if (touch == Touch::OwnCopy) CopyOneInto(pattern.substr(0, pattern.size() - 3));
  const auto start = std::chrono::steady_clock::now();
  seen = 0;
  for (FirstEntry(pattern, 0x37); SearchError == 0 && seen < limit; NextEntry()) ++seen;
  return Milliseconds(std::chrono::steady_clock::now() - start);
}

// The first search of a fresh start: in a child of its own, so that no names given by an
// earlier reading are known, as when the program has just started.
double TimeFreshListing(const std::string& pattern, int limit, int& seen) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    double figures[2] = {TimeListing(pattern, "", Touch::None, limit, seen), double(seen)};
    const bool sent = write(pipeEnds[1], figures, sizeof figures) == ssize_t(sizeof figures);
    _exit(sent ? 0 : 1);
  }
  close(pipeEnds[1]);
  double figures[2] = {-1, 0};
  if (child < 0 || read(pipeEnds[0], figures, sizeof figures) != ssize_t(sizeof figures))
    std::fprintf(stderr, "the fresh listing failed\n");
  close(pipeEnds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  seen = int(figures[1]);
  return figures[0];
}

extern "C" char** environ;

// A tool a user would list the directory with, its output thrown away, start to end.
double TimeTool(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int status = 0;
  const bool ran = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                   waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double took = Milliseconds(std::chrono::steady_clock::now() - start);
  posix_spawn_file_actions_destroy(&actions);
  return ran ? took : -1;
}

// The fresh start's first panel of 100,000 names beside ls of the same directory, one run
// after another, as ratios of their medians. The tools' times hold their own start, which
// ours leaves out: a start of `true` alone is shown beside them.
void CompareFreshStart(const std::string& hostDir) {
  std::vector<double> ours, lsUnsorted, lsSorted, started;
  int seen = 0;
  for (int run = 0; run < Runs; ++run) {
    ours.push_back(TimeFreshListing("C:\\BIG\\*.*", PanelEntries, seen));
    lsUnsorted.push_back(TimeTool({"ls", "-f", hostDir}));
    lsSorted.push_back(TimeTool({"ls", hostDir}));
    started.push_back(TimeTool({"true"}));
  }
  const double median = Median(ours);
  std::printf("%-44s %7d entries  median %8.2f ms  (min %.2f, max %.2f)\n", "100,000 fresh start, first 1,200", seen,
              median, *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()));
  std::printf("%-44s ls -f %.2f ms, ours %.2fx it; ls %.2f ms, ours %.2fx it; a start of true %.2f ms\n",
              "  beside it, in the same run:", Median(lsUnsorted), median / Median(lsUnsorted), Median(lsSorted),
              median / Median(lsSorted), Median(started));
}

}  // namespace

int main() {
  char base[] = "/tmp/qv-bench-XXXXXX";
  if (!mkdtemp(base)) return 1;
  const std::string root = base;
  MakeEntries(root + "/big", 100000);
  MakeEntries(root + "/small", 1200);
  MakeEntries(root + "/plain", 100000, true);
  setenv("QV_DRIVE_C", root.c_str(), 1);
  char arg0[] = "bench";
  char* argv[] = {arg0, nullptr};
  InitDos(1, argv);

  {
    const int source = open((root + "/source.dat").c_str(), O_CREAT | O_WRONLY, 0644);
    const std::string bytes(1500, 'x');
    if (write(source, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return 1;
    close(source);
  }
  struct Case { const char* Label; const char* Pattern; const char* Dir; Touch Touched; int Limit; };
  const Case cases[] = {
      {"100,000 unchanged, first 1,200 returned", "C:\\BIG\\*.*", "big", Touch::None, PanelEntries},
      {"100,000 just changed, first 1,200", "C:\\BIG\\*.*", "big", Touch::Other, PanelEntries},
      {"100,000 after a one-file copy, first 1,200", "C:\\PLAIN\\*.*", "plain", Touch::OwnCopy, PanelEntries},
      {"100,000 8.3 names just changed, first 1,200", "C:\\PLAIN\\*.*", "plain", Touch::Other, PanelEntries},
      {"100,000 unchanged, all returned", "C:\\BIG\\*.*", "big", Touch::None, 1 << 30},
      {"1,200 unchanged, all returned", "C:\\SMALL\\*.*", "small", Touch::None, 1 << 30},
      {"1,200 just changed, all returned", "C:\\SMALL\\*.*", "small", Touch::Other, 1 << 30},
  };
  sleep(2);  // let the directories' stamps settle, as a directory a user lists has
  CompareFreshStart(root + "/big");  // first: no reading has given names yet

  for (const Case& c : cases) {
    std::vector<double> samples;
    int seen = 0;
    for (int run = 0; run < Runs; ++run)
      samples.push_back(TimeListing(c.Pattern, root + "/" + c.Dir, c.Touched, c.Limit, seen));
    std::printf("%-44s %7d entries  median %8.2f ms  (min %.2f, max %.2f)\n", c.Label, seen, Median(samples),
                *std::min_element(samples.begin(), samples.end()), *std::max_element(samples.begin(), samples.end()));
  }
  std::filesystem::remove_all(root);
  return 0;
}
