// Drives over host directories, the current drive and the current directory of each,
// the walk from a DOS path to a host path, and the process's own name and arguments.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/host_code_set.h"

using namespace dos_detail;

namespace {

// Keeps the map from DOS drive letters to host directories and turns DOS paths into host paths by
// it. InitDos must run first: it fills the drives from the environment, finds the program's own
// name and joins the arguments into the command tail. The other calls that take a DOS path go
// through ResolveDosPath, which starts at the drive's current directory and matches each step
// against that directory's table, so a DOS alias leads to the real host name. ChangeDir writes its
// result back as DOS names, and later relative paths start from there. All this state is global to
// the process and has no lock.
constexpr int DriveC = 2, DriveZ = 25;
constexpr size_t MakeDirCapacity = 127;
// The extension's four characters include its dot.
constexpr size_t SplitNameCapacity = 8, SplitExtCapacity = 4;

// No value means the letter has no drive. DriveHost hands out pointers into this array, good until
// InitDos runs again.
std::optional<std::string> Drives[DriveCount];
std::string CurrentDirs[DriveCount];  // "DOS\UTIL": DOS names, no leading or closing "\"
int Current = DriveC;
std::string ProgramFileName;  // 8.3
std::string CommandTail;

std::string WithoutTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The working directory as the shell names it (its symbolic links kept) while PWD still names
// it, else as the host does; "" when it has none.
std::string WorkingDir() {
  // PWD is only text and may be stale, so it counts only if it has the same device and inode as
  // ".".
  const char* pwd = std::getenv("PWD");
  struct stat named{}, here{};
  if (pwd && pwd[0] == '/' && stat(pwd, &named) == 0 && stat(".", &here) == 0 && named.st_dev == here.st_dev &&
      named.st_ino == here.st_ino)
    return pwd;
  char cwd[PATH_MAX + 1] = {};
  return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// A drive directory given relative to where the program starts, made absolute from there:
// the program and the tools it starts in other directories then map the same host files.
// "." parts and doubled slashes name nothing; ".." stays for the host to follow as it would
// have from here.
std::string AbsoluteDir(std::string_view dir) {
  if (dir.empty() || dir.front() == '/') return WithoutTrailingSlashes(std::string(dir));
  std::string path = WorkingDir();
  if (path.empty()) return WithoutTrailingSlashes(std::string(dir));
  // The last part ends at the size of dir, which puts start one past it and ends the loop. From
  // "/w", "./a//b" becomes "/w/a/b".
  for (size_t start = 0; start <= dir.size();) {
    const size_t end = std::min(dir.find('/', start), dir.size());
    const std::string_view part = dir.substr(start, end - start);
    if (!part.empty() && part != ".") path = JoinHost(path, part);
    start = end + 1;
  }
  return path;
}

// The setting as the drive took it, so that every program started from here reads the same.
void HandOnSetting(const std::string& name, const char* value, const std::string& dir) {
  if (dir != value) setenv(name.c_str(), dir.c_str(), 1);
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Runs of separators give no empty parts: "\A\\B\" gives A and B. The loop goes one step past the
// end to close the last part. The parts are views, so the text behind path must outlive them.
std::vector<std::string_view> SplitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string JoinDos(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

// The 8.3 name the program's own file shows in its directory.
std::string ShortNameOf(const std::string& dir, const std::string& hostName) {
  if (const auto table = ReadDirTable(dir, TableUse::Lookup)) {
    for (const DirEntryName& entry : table->Entries)
      if (table->HostName(entry) == hostName) return entry.Dos;
  }
  const std::string valid = ValidShortName(hostName);
  return valid.empty() ? "PROGRAM" : valid;
}

}  // namespace

namespace dos_detail {

std::string JoinHost(const std::string& dir, std::string_view name) {
  return dir.empty() || dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

// Checks the range too, so callers may pass whatever number a drive letter worked out to.
const std::string* DriveHost(int drive) {
  return drive >= 0 && drive < DriveCount && Drives[drive] ? &*Drives[drive] : nullptr;
}

int CurrentDrive() { return Current; }

uint16_t PathErrorOf(const ResolvedPath& path) {
  return path.Error == 0 || path.Error == DriveNotMapped ? PathNotFound : path.Error;
}

uint16_t DirErrorOf(const ResolvedPath& path) {
  return path.Error == FileNotFound ? PathNotFound : PathErrorOf(path);
}

// The leading backslash makes the path absolute; without it the walk would put the current
// directory in front a second time.
std::string CurrentHostDir() { return ResolveDosPath("\\" + CurrentDirs[Current]).Host; }

namespace {

// The walk of ResolveDosPath; lastHostName, when not empty, is the last part's host name.
ResolvedPath Resolve(std::string_view dosPath, PathUse use, std::string_view lastHostName) {
  dosPath = UpToNul(dosPath);
  ResolvedPath result;
  result.Drive = Current;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    result.Drive = DosUpper(uint8_t(dosPath[0])) - 'A';
    dosPath.remove_prefix(2);
  }
  const std::string* root = DriveHost(result.Drive);
  if (!root) {
    result.Error = DriveNotMapped;
    result.Found = false;
    return result;
  }
  std::vector<std::string_view> steps;
  if (dosPath.empty() || !IsSeparator(dosPath.front())) steps = SplitParts(CurrentDirs[result.Drive]);
  for (std::string_view part : SplitParts(dosPath)) steps.push_back(part);

  std::vector<std::string> hostParts;
  bool gone = false;   // a part its directory's table does not hold: for an existing file, nothing
  bool taken = false;  // a part as written is the host name of another entry
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string_view step = steps[i];
    if (step == ".") continue;
    if (step == "..") {  // never above the drive's root
      if (!hostParts.empty()) {
        hostParts.pop_back();
        result.DosParts.pop_back();
      }
      continue;
    }
    // A part of only points and blanks names nothing DOS could make or find.
    const std::string_view name = WithoutTrailingPoints(step);
    if (name.empty()) {
      result.Error = PathNotFound;
      result.Found = false;
      return result;
    }
    const bool last = i + 1 == steps.size();
    const std::string_view givenHost = last ? lastHostName : std::string_view();
    std::string hostDir = *root;
    for (const std::string& part : hostParts) hostDir = JoinHost(hostDir, part);
    const DirEntryName* entry = nullptr;
    std::shared_ptr<const DirTable> table;
    if (result.Found) {
      table = ReadDirTable(hostDir, TableUse::Lookup);
      if (table) {
        entry = table->Find(step);
        result.LastLookedUp = last;
      } else if (errno == ENOENT || errno == ENOTDIR) {
        result.MissingDirOnTheWay = true;
      } else if (errno != EACCES && errno != EPERM) {
        // No names can be looked up now (too many open files, say): that is the failure.
        result.Error = DosCodeOf(errno, IoKind::Read);
        result.Found = false;
        return result;
      }
    }
    if (entry) {
      hostParts.emplace_back(givenHost.empty() ? table->HostName(*entry) : givenHost);
      result.DosParts.emplace_back(entry->Dos);
      continue;
    }
    // Not in the table: a name that a reading gave is gone with its file, whatever host file
    // is spelled like it (a namesake in other letters, shown under an alias of its own). Only
    // a name about to be made is taken as written, and only where that spelling is no
    // entry's; a directory that cannot be listed gave no names, and its names stay as written.
    result.Found = false;
    if (!last) result.MissingDirOnTheWay = true;
    std::string host = givenHost.empty() ? Cp866ToHost(name) : std::string(givenHost);
    if (table && givenHost.empty()) {
      if (use == PathUse::Existing) gone = true;
      else if (table->HoldsHostName(host)) taken = true;
    }
    hostParts.push_back(std::move(host));
    result.DosParts.push_back(DosUpperText(name));
  }
  if (result.MissingDirOnTheWay) result.Error = PathNotFound;
  else if (taken) result.Error = AccessDenied;
  else if (gone) result.Error = FileNotFound;
  // A path that stands for nothing has no host path that a caller could reach by mistake.
  if (taken || (use == PathUse::Existing && result.Error != 0)) return result;
  result.Host = *root;
  for (const std::string& part : hostParts) result.Host = JoinHost(result.Host, part);
  return result;
}

}  // namespace

ResolvedPath ResolveDosPath(std::string_view dosPath, PathUse use) { return Resolve(dosPath, use, {}); }

ResolvedPath ResolveDosPathAs(std::string_view dosPath, std::string_view hostName, PathUse use) {
  return Resolve(dosPath, use, hostName);
}

std::string_view LastPartOf(std::string_view dosPath) { return dosPath.substr(dosPath.find_last_of("\\:") + 1); }

}  // namespace dos_detail

void InitDos(int argc, char** argv) {
  for (int d = 0; d < DriveCount; ++d) {
    Drives[d].reset();
    CurrentDirs[d].clear();
  }
  bool anySet = false;
  // Stops before Z, which is set below to the program's own directory or QV_HOME.
  for (int d = 0; d < DriveZ; ++d) {
    const std::string name = std::string("QV_DRIVE_") + char('A' + d);
    const char* value = std::getenv(name.c_str());
    if (value && *value) {
      Drives[d] = AbsoluteDir(value);
      HandOnSetting(name, value, *Drives[d]);
      anySet = true;
    }
  }
  // The host root becomes C only when no drive at all was set.
  if (!anySet) Drives[DriveC].emplace(1, '/');

  char exe[PATH_MAX + 1] = {};
  // readlink adds no closing zero, so the string is built from the returned length; if it fails,
  // argv[0] serves.
  const ssize_t length = readlink("/proc/self/exe", exe, PATH_MAX);
  std::string exePath = length > 0 ? std::string(exe, size_t(length)) : std::string(argc > 0 ? argv[0] : "");
  const size_t slash = exePath.rfind('/');
  // "prog" gives ".", "/prog" gives "/", and "/opt/x/prog" gives "/opt/x".
  const std::string exeDir = slash == std::string::npos ? "." : slash == 0 ? "/" : exePath.substr(0, slash);
  const std::string exeName = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
  const char* home = std::getenv("QV_HOME");
  Drives[DriveZ] = AbsoluteDir(home && *home ? home : exeDir);
  if (home && *home) HandOnSetting("QV_HOME", home, *Drives[DriveZ]);
  ProgramFileName = ShortNameOf(exeDir, exeName);

  CommandTail.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) CommandTail += ' ';
    CommandTail += argv[i];
  }
  Current = DriveC;
  PendingIoError = 0;
  SearchError = 0;
}

std::string ProgramArgument(int index) {
  if (index == 0) return "Z:\\" + ProgramFileName;
  // Words count from 1 and are split at blanks, so one host argument holding a space counts as
  // two. An index past the last word gives an empty string.
  int word = 0;
  for (size_t i = 0; i < CommandTail.size();) {
    while (i < CommandTail.size() && CommandTail[i] == ' ') ++i;
    const size_t start = i;
    while (i < CommandTail.size() && CommandTail[i] != ' ') ++i;
    if (i > start && ++word == index) return CommandTail.substr(start, i - start);
  }
  return {};
}

// The directory keeps its closing separator and the extension its dot: "C:\DOS\FORMAT.COM" gives
// "C:\DOS\", "FORMAT" and ".COM". The split is at the first dot, and longer parts are cut to their
// capacity.
PathParts SplitPath(std::string_view path) {
  PathParts parts;
  const size_t cut = path.find_last_of("\\:");
  const std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  const std::string_view rest = path.substr(dir.size());
  const size_t dot = rest.find('.');
  parts.Dir = std::string(dir.substr(0, DirPathCapacity));
  parts.Name = std::string(rest.substr(0, dot).substr(0, SplitNameCapacity));
  parts.Ext = dot == std::string_view::npos ? std::string() : std::string(rest.substr(dot, SplitExtCapacity));
  return parts;
}

std::string CurrentDirPath() {
  const std::string& dir = CurrentDirs[Current];
  std::string path(1, char('A' + Current));
  path += ":\\";
  path += dir;
  if (!dir.empty()) path += '\\';
  return path;
}

void ChangeDir(std::string_view path) {
  path = UpToNul(path);
  if (path.size() >= 2 && path[1] == ':') {
    const int drive = DosUpper(uint8_t(path[0])) - 'A';
    if (!DriveHost(drive)) return FailWith(DriveNotMapped);
    Current = drive;
    path.remove_prefix(2);
    if (path.empty()) return;
  }
  if (path.empty()) return;
  const ResolvedPath resolved = ResolveDosPath(path);
  if (!resolved.Found) return FailWith(DirErrorOf(resolved));
  struct stat info{};
  if (stat(resolved.Host.c_str(), &info) != 0) return FailWith(DosCodeOf(errno, IoKind::Read, true));
  if (!S_ISDIR(info.st_mode)) return FailWith(PathNotFound);
  if (access(resolved.Host.c_str(), X_OK) != 0) return FailWith(DosCodeOf(errno, IoKind::Read, true));
  const std::string dir = JoinDos(resolved.DosParts);
  if (3 + dir.size() + (dir.empty() ? 0 : 1) > size_t(DirPathCapacity)) return FailWith(PathNotFound);
  CurrentDirs[resolved.Drive] = dir;
}

void MakeDir(std::string_view path) {
  ForgetFileFacts();
  path = UpToNul(path).substr(0, MakeDirCapacity);
  const ResolvedPath resolved = ResolveDosPath(path, PathUse::ToMake);
  if (resolved.Error != 0) return FailWith(PathErrorOf(resolved));
  if (resolved.Found) return FailWith(AccessDenied);  // the name is taken (through its alias, maybe)
  if (mkdir(resolved.Host.c_str(), 0777) != 0) FailWith(DosCodeOf(errno, IoKind::MakeDir, true));
}

namespace {
int64_t FreeBytesAt(const std::string& hostDir) {
  struct statvfs info{};
  if (statvfs(hostDir.c_str(), &info) != 0) return -1;
  // Counts the blocks open to unprivileged users, widened before multiplying so that large volumes
  // do not overflow.
  return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}
}  // namespace

int64_t FreeSpace(uint8_t drive) {
  // 0 is the current drive, 1 is A and 3 is C.
  const std::string* host = DriveHost(drive == 0 ? Current : drive - 1);
  return host ? FreeBytesAt(*host) : -1;
}

int64_t FreeSpaceOf(std::string_view dosDir) {
  const ResolvedPath dir = ResolveDosPath(dosDir);
  return dir.Error == 0 && dir.Found ? FreeBytesAt(dir.Host) : -1;
}

std::string HostPathOf(std::string_view dosPath, uint16_t* code) {
  const ResolvedPath path = ResolveDosPath(dosPath, PathUse::ToMake);
  if (code) *code = path.Host.empty() ? path.Error : 0;
  return path.Host;
}
