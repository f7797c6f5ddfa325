// Small new files of a copy set copied ahead by a few worker threads (and by the program's
// thread where it comes to one first), each only making an unnamed file, filling it and
// linking it once whole; everything DOS stays on the program's thread.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_test_seams.h"

namespace dos_detail {

namespace {

constexpr size_t MostWorkers = 4;
constexpr int64_t MostBytesAhead = 1 << 20;  // bigger files are copied block by block, with progress
int64_t FilesCopiedAhead = 0;

enum class JobState : uint8_t { Waiting, Taken, Copied, NotCopied };

// One file: the source's host path, the set's directory to link it into under its name
// (which the program's thread notes in that directory's table once it is there).
struct Job {
  std::string Source, Name, TargetDir;
  int Dir = -1;
  JobState State = JobState::Waiting;
  int64_t Size = 0;
};

// The workers and their jobs live for the whole run: nothing of them is destroyed at the
// process's end, while a worker may still be at a file (which, unnamed, goes with it).
struct Workers {
  std::mutex Lock;
  std::condition_variable Work, Done;
  std::deque<Job> Jobs;  // of the set open, by ticket; where they stay while it is
  size_t Next = 0;       // the first job no worker has taken
  size_t Busy = 0;       // jobs taken and not done
  size_t Started = 0;
  unsigned Set = 0;      // the set the jobs are of
};
Workers& Crew() {
  static Workers* crew = new Workers;
  return *crew;
}

// The whole copy of one small file, or nothing of it: false leaves no trace, the unnamed
// file going with its descriptor.
bool CopyWhole(const Job& job, int64_t& size) {
  struct stat info{};
  // Only a regular file is opened (a device never), and only a small one without holes.
  if (stat(job.Source.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MostBytesAhead) return false;
  const int source = open(job.Source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (source < 0) return false;
  bool whole = false;
  if (fstat(source, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MostBytesAhead &&
      int64_t(info.st_blocks) * StatBlockBytes >= int64_t(info.st_size)) {
    const int made = openat(job.Dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, info.st_mode & PermissionBits);
    if (made >= 0) {
      // One byte more than the size is asked for: a file that holds more is no small one. A
      // size of 0 is read, as files under /proc say 0 whatever they hold.
      char probe = 0;
      const ssize_t n = info.st_size > 0 ? copy_file_range(source, nullptr, made, nullptr, size_t(info.st_size) + 1, 0)
                                         : read(source, &probe, 1);
      whole = n == info.st_size && LinkUnnamedAt(made, job.Dir, job.Name.c_str()) == 0;
      close(made);
    }
  }
  close(source);
  size = int64_t(info.st_size);
  return whole;
}

// Copies a job not yet taken, the crew's lock held around it but not during the copy.
void Take(Job& job, std::unique_lock<std::mutex>& lock) {
  Workers& crew = Crew();
  job.State = JobState::Taken;
  ++crew.Busy;
  lock.unlock();
  int64_t size = 0;
  const bool copied = CopyWhole(job, size);
  lock.lock();
  job.State = copied ? JobState::Copied : JobState::NotCopied;
  job.Size = size;
  --crew.Busy;
  crew.Done.notify_all();
}

void Work() {
  Workers& crew = Crew();
  std::unique_lock<std::mutex> lock(crew.Lock);
  for (;;) {
    crew.Work.wait(lock, [&] { return crew.Next < crew.Jobs.size(); });
    Job& job = crew.Jobs[crew.Next++];  // stays where it is until no job is busy
    if (job.State == JobState::Waiting) Take(job, lock);
  }
}

// A child forked without an exec (the tests' children) has none of the workers: it starts
// its own, with the jobs as they stood.
void Forking() { Crew().Lock.lock(); }
void Forked() { Crew().Lock.unlock(); }
void ForkedChild() {
  Workers& crew = Crew();
  crew.Started = 0;
  for (size_t i = 0; i < crew.Next; ++i)
    if (crew.Jobs[i].State == JobState::Taken) crew.Jobs[i].State = JobState::NotCopied;
  crew.Busy = 0;
  crew.Lock.unlock();
}

// The workers, started at the first set that has use for them; none to be had: 0.
size_t StartWorkers() {
  Workers& crew = Crew();
  const size_t wanted = std::min(MostWorkers, UsableCores());
  if (crew.Started >= wanted) return crew.Started;
  static const bool forkable = pthread_atfork(Forking, Forked, ForkedChild) == 0;
  if (!forkable) return 0;
  // They take no signals: those stay with the program's thread, whose handlers act on them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    while (crew.Started < wanted) {
      std::thread(Work).detach();
      ++crew.Started;
    }
  } catch (const std::system_error&) {
    // No more threads to be had (a process limit, memory): those started serve.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return crew.Started;
}

// A file-size limit is the process's (its SIGXFSZ too): under one, every write stays on the
// program's thread, where it is reported.
bool SizeLimited() {
  struct rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

void EndCopiesAhead() {
  Workers& crew = Crew();
  std::unique_lock<std::mutex> lock(crew.Lock);
  // What no worker has taken is not begun; what one has is over in a moment, and its file
  // whole under its name or nowhere.
  while (crew.Jobs.size() > crew.Next) crew.Jobs.pop_back();
  crew.Done.wait(lock, [&] { return crew.Busy == 0; });
  crew.Jobs.clear();
  crew.Next = 0;
  crew.Set = 0;
}

}  // namespace dos_detail

using namespace dos_detail;

int64_t FilesCopiedAheadForTests() { return FilesCopiedAhead; }

int CopyFileAhead(std::string_view sourceName, std::string_view targetName) {
  if (CurrentCopySet() == 0) return -1;
  // The names are the program thread's: looked up here, in the set's tables; the target a
  // name its directory does not hold, made as the source's host name, as the copy would.
  const ResolvedPath source = ResolveDosPath(sourceName.substr(0, FileNameCapacity));
  if (source.Error != 0 || !source.Found || source.Host.empty()) return -1;
  const std::string hostName = source.Host.substr(source.Host.rfind('/') + 1);
  const bool sameName = DosUpperText(LastPartOf(sourceName)) == DosUpperText(LastPartOf(targetName));
  const ResolvedPath target =
      ResolveDosPathAs(targetName.substr(0, FileNameCapacity), sameName ? hostName : std::string_view(), PathUse::ToMake);
  if (target.Error != 0 || !target.LastLookedUp || target.Found || target.Host.empty()) return -1;
  const size_t slash = target.Host.rfind('/');
  const std::string dirHost = target.Host.substr(0, std::max<size_t>(slash, 1));
  const SetTargetDir* dir = TargetDirOfSet(dirHost);
  if (!dir || !dir->CloseCannotFail || SizeLimited() || !WorkersAllowedByTests() ||
      StartWorkers() == 0)
    return -1;
  Workers& crew = Crew();
  std::lock_guard<std::mutex> lock(crew.Lock);
  crew.Set = CurrentCopySet();
  crew.Jobs.push_back({source.Host, target.Host.substr(slash + 1), dirHost, dir->Fd});
  crew.Work.notify_one();
  return int(crew.Jobs.size() - 1);
}

AheadState CopiedAhead(int ticket, int waitMs, int64_t& size) {
  Workers& crew = Crew();
  std::unique_lock<std::mutex> lock(crew.Lock);
  if (ticket < 0 || crew.Set != CurrentCopySet() || size_t(ticket) >= crew.Jobs.size()) return AheadState::NotCopied;
  Job& job = crew.Jobs[size_t(ticket)];
  // A file no worker has come to yet the program's thread copies itself, the same way,
  // rather than wait.
  if (job.State == JobState::Waiting) Take(job, lock);
  crew.Done.wait_for(lock, std::chrono::milliseconds(waitMs),
                     [&] { return job.State == JobState::Copied || job.State == JobState::NotCopied; });
  if (job.State == JobState::Waiting || job.State == JobState::Taken) return AheadState::Pending;
  if (job.State == JobState::NotCopied) return AheadState::NotCopied;
  size = job.Size;
  ++FilesCopiedAhead;
  // In its directory's table now, in mark order, as the copy the usual way would note it.
  ForgetFileFacts();
  if (const SetTargetDir* dir = TargetDirOfSet(job.TargetDir))
    NoteMadeHostFile(JoinHost(job.TargetDir, job.Name), &dir->Look);
  return AheadState::Copied;
}
