// A private program directory and drive C: for one test: directories made with mkdtemp
// that QV_HOME and QV_DRIVE_C name, InitDos run again with them, all removed at the end.
#pragma once
#include <string>
#include <vector>

struct ScratchHome {
  // arguments: the command line after the program's name, e.g. {"/R"}.
  explicit ScratchHome(const std::vector<std::string>& arguments = {});
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  std::string HomePath(const std::string& name) const { return Home + "/" + name; }
  void PutHomeFile(const std::string& name, const std::string& bytes) const;
  // The bytes of a file in the program's directory; "<missing>" when there is none.
  std::string HomeFile(const std::string& name) const;

  std::string Root;    // holds both directories
  std::string Home;    // QV_HOME, drive Z:
  std::string DriveC;  // QV_DRIVE_C
  std::vector<std::string> CommandLine;  // kept for the life of the DOS layer
};
