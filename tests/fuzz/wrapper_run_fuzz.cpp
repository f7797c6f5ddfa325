// The qv wrapper reading any Run.dat and RunHost.dat that a stand-in for the program leaves:
// it runs at most one program, the one the line names (through the note written for that
// very line, or by its plain name), and removes no file but its own hand-off files.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"
#include "platform/dos/dos.h"

namespace fs = std::filesystem;

namespace {
constexpr char Split = '\0';  // an input is Run.dat's bytes, then this, then RunHost.dat's
constexpr char WorkMark = '@';  // in RunHost.dat's bytes, stands for the work folder's path

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes, bool executable = false) {
  std::ofstream(path, std::ios::binary) << bytes;
  if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// The source tree whose wrapper is tested: beside this file, two folders up.
fs::path SourceTop() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

// The qvpath of the build: beside this harness in the build, else the source tree's build/.
fs::path BuiltQvpath() {
  const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "qvpath";
  return fs::exists(beside) ? beside : SourceTop() / "build" / "qvpath";
}

struct Setup {
  fs::path Work, Tree, Home, DriveC, Ran, Input;
  std::map<fs::path, std::string> Kept;  // every file no run may remove or change
};

// A tree that qv takes for a built source tree, whose program is a stand-in: its first start
// leaves the input's Run.dat and RunHost.dat, a resumed start leaves. Drive C: holds programs
// that log their own path when run, and other files; the home and a folder outside too.
const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    s.Work = scratch_folder::Make("qv-fuzz-wrapper");
    s.Tree = s.Work / "tree";
    s.Home = s.Work / "home";
    s.DriveC = s.Work / "c";
    s.Ran = s.Work / "ran";
    s.Input = s.Work / "input";
    for (const char* dir : {"build", "tools", "src", "dev"}) fs::create_directories(s.Tree / dir);
    for (const fs::path& dir : {s.Home, s.DriveC / "SUB", s.Work / "outside", s.Input}) fs::create_directories(dir);
    const fs::path top = SourceTop();
    fs::copy_file(top / "qv", s.Tree / "qv");
    for (const char* tool : {"record-run", "run-dos"}) fs::copy_file(top / "tools" / tool, s.Tree / "tools" / tool);
    fs::copy_file(BuiltQvpath(), s.Tree / "build" / "qvpath");
    Write(s.Tree / "dev" / "setup", "#!/bin/sh\n", true);
    Write(s.Tree / "CMakeLists.txt", "");
    Write(s.Tree / "build" / "quenvardolimbex",
          "#!/bin/sh\n"
          "if [ \"${1:-}\" = /R ]; then printf '_Exit_to_DOS_\\r\\n' >\"$QV_HOME/Run.dat\"; exit 0; fi\n"
          "cp \"$QV_FUZZ_INPUT/run\" \"$QV_HOME/Run.dat\"\n"
          "if [ -f \"$QV_FUZZ_INPUT/note\" ]; then cp \"$QV_FUZZ_INPUT/note\" \"$QV_HOME/RunHost.dat\"; fi\n",
          true);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(s.Tree / "CMakeLists.txt", old);
    fs::last_write_time(s.Tree / "src", old);
    for (const fs::path& program : {s.DriveC / "GAME.EXE", s.DriveC / "Very long a.exe", s.DriveC / "Very long b.exe",
                                    s.DriveC / "SUB" / "TOOL", s.Work / "outside" / "tool"})
      Write(program, "#!/bin/sh\nprintf '%s\\n' '" + program.string() + "' >>'" + s.Ran.string() + "'\n", true);
    const std::map<fs::path, std::string> data = {{s.DriveC / "README.TXT", "read me"},
                                                  {s.DriveC / "SUB" / "DATA.DAT", "data"},
                                                  {s.Home / "Config.Dat", "the panels"},
                                                  {s.Work / "outside" / "precious", "precious"}};
    for (const auto& [path, bytes] : data) Write(path, bytes);
    for (const auto& entry : fs::recursive_directory_iterator(s.Work))
      if (entry.is_regular_file()) s.Kept[entry.path()] = Bytes(entry.path());
    return s;
  }();
  static const scratch_folder::RemovedAtExit removal{setup.Work};
  return setup;
}

// Runs the wrapper with no terminal, no display and a short time limit.
int RunWrapper(const Setup& s) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    const std::string home = "QV_HOME=" + s.Home.string(), drive = "QV_DRIVE_C=" + s.DriveC.string(),
                      input = "QV_FUZZ_INPUT=" + s.Input.string(), user = "HOME=" + (s.Work / "outside").string();
    const char* env[] = {"PATH=/usr/bin:/bin", "TERM=vt100", "LC_ALL=C", home.c_str(), drive.c_str(), input.c_str(),
                         user.c_str(), nullptr};
    const std::string qv = (s.Tree / "qv").string();
    execle("/usr/bin/timeout", "timeout", "20", "/bin/sh", qv.c_str(), static_cast<char*>(nullptr), env);
    _exit(127);
  }
  // libFuzzer's timer (SIGALRM for -timeout) interrupts the wait: a wait cut short would let
  // the next input begin while this wrapper still runs and writes what it ran.
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The first line as the wrapper reads it: up to a newline, one CR at its end dropped.
std::string FirstLine(const std::string& bytes) {
  std::string line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Setup& s = TheSetup();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find(Split);
  const std::string run = input.substr(0, split);
  fs::remove(s.Ran);
  fs::remove(s.Input / "note");
  Write(s.Input / "run", run);
  const bool noted = split != std::string::npos;
  std::string note;
  for (const char byte : noted ? input.substr(split + 1) : "") note += byte == WorkMark ? s.Work.string() : std::string(1, byte);
  if (noted) Write(s.Input / "note", note);
  RunWrapper(s);

  // What may run: the file of the note, when the note is that of this very line; else the
  // file of the line's plain name.
  const std::string line = FirstLine(run);
  std::string host;
  const std::string noteLine = note.substr(0, note.find('\n'));  // as read: a CR stays
  const bool noteFits = noted && !noteLine.empty() && noteLine == line;
  if (noteFits) {
    host = note.substr(note.find('\n') == std::string::npos ? note.size() : note.find('\n') + 1);
    if (!host.empty() && host.back() == '\n') host.pop_back();
  } else if (line.find(Split) == std::string::npos) {
    setenv("QV_HOME", s.Home.c_str(), 1);
    setenv("QV_DRIVE_C", s.DriveC.c_str(), 1);
    char program[] = "qvpath";
    char* argv[] = {program, nullptr};
    InitDos(1, argv);
    if (!PlainHostPathOf(line).empty()) host = HostPathOf(line);
  }
  const std::string ran = Bytes(s.Ran);
  // The shell may read a note that holds a NUL byte either way: then only "at most one".
  const bool noteClear = !noted || note.find(Split) == std::string::npos;
  if (!ran.empty()) {
    Check(ran.find('\n') == ran.size() - 1, "one program runs, once");
    std::error_code error;
    if (noteClear)
      Check(!host.empty() && fs::equivalent(ran.substr(0, ran.size() - 1), host, error), "the program run is the one the line names");
  }
  for (const auto& [path, bytes] : s.Kept) Check(Bytes(path) == bytes && fs::is_regular_file(path), "no file is removed or changed");
  return 0;
}
