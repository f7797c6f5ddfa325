// A private program directory and drive C: for one test.
#include "support/scratch_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/dos.h"

// Builds a temporary root with a home and a drive C: folder, names them in the environment and
// then runs InitDos with a made-up command line. The destructor removes the tree and both
// variables, so a later test doesn't inherit them.
ScratchHome::ScratchHome(const std::vector<std::string>& arguments) {
  char pattern[] = "/tmp/qv-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  Root = pattern;
  Home = Root + "/home";
  DriveC = Root + "/c";
  std::filesystem::create_directory(Home);
  std::filesystem::create_directory(DriveC);
  setenv("QV_HOME", Home.c_str(), 1);
  setenv("QV_DRIVE_C", DriveC.c_str(), 1);
  CommandLine = {Home + "/quenvardolimbex"};
  CommandLine.insert(CommandLine.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of the member CommandLine, which outlive this constructor;
  // changing them later would change what InitDos was given.
  for (std::string& word : CommandLine) argv.push_back(word.data());
  argv.push_back(nullptr);
  InitDos(int(CommandLine.size()), argv.data());
  PendingIoError = 0;
}

ScratchHome::~ScratchHome() {
  std::error_code ignored;
  std::filesystem::remove_all(Root, ignored);
  unsetenv("QV_HOME");
  unsetenv("QV_DRIVE_C");
}

void ScratchHome::PutHomeFile(const std::string& name, const std::string& bytes) const {
  std::ofstream(HomePath(name), std::ios::binary) << bytes;
}

std::string ScratchHome::HomeFile(const std::string& name) const {
  std::ifstream in(HomePath(name), std::ios::binary);
  // Tells a missing file from an empty one, which gives "".
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}
