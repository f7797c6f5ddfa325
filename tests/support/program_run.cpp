// Running the program headless in a test.
#include "support/program_run.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "shell/shell.h"
#include "support/screen.h"

namespace {
std::filesystem::path FreshFolder(const char* what) {
  static std::atomic<int> serial{0};
  // The process id keeps test programs running side by side apart, the serial the folders within
  // one: the first call in process 4711, for "home", gives qv-test-4711-0-home.
  const auto path = std::filesystem::temp_directory_path() /
                    ("qv-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" + what);
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}
}  // namespace

ProgramRun::ProgramRun() : Home(FreshFolder("home")), DriveC(FreshFolder("c")) {
  // Only the drives of the test: settings of the shell that runs the tests stay out.
  for (char d = 'A'; d <= 'Y'; ++d) unsetenv((std::string("QV_DRIVE_") + d).c_str());
  setenv("QV_HOME", Home.c_str(), 1);
  setenv("XDG_STATE_HOME", (Home / "state").c_str(), 1);  // the journal and backups the user keeps
  setenv("QV_DRIVE_C", DriveC.c_str(), 1);
  Keys = &FreshConsole();
}

ProgramRun::~ProgramRun() {
  std::error_code ignored;
  std::filesystem::remove_all(Home, ignored);
  std::filesystem::remove_all(DriveC, ignored);
}

int ProgramRun::Start(std::vector<std::string> arguments) {
  std::vector<std::string> words{"quenvardolimbex"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must not grow from here on. Both vectors
  // live until Until returns, so argv stays valid during the whole run.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  InitDos(int(words.size()), argv.data());
  return Until(ProgramMain);
}

// Enters the loop without InitDos or ProgramMain, so the state left by Start carries over.
int ProgramRun::Continue() { return Until(CommandLoop); }

// A plain return gives 0, the same as a ProcessEnd with code 0; -1 means the keys ran out. Other
// exceptions pass through to the test.
int ProgramRun::Until(void (*body)()) {
  try {
    body();
  } catch (const ProcessEnd& end) {
    return end.Code;
  } catch (const NoMoreKeys&) {
    return -1;
  }
  return 0;
}

void ProgramRun::File(const std::string& relative, const std::string& content) {
  // The name must not begin with "/", because joining an absolute path drops DriveC.
  const auto path = DriveC / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void ProgramRun::Dir(const std::string& relative) { std::filesystem::create_directories(DriveC / relative); }
