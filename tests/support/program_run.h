// Running the program headless in a test: a private home (drive Z:) and drive C: in fresh
// temporary folders, the start-up with scripted keys, until the keys run out or it ends.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "support/screen.h"

struct ProgramRun {
  ProgramRun();   // makes the folders, sets QV_HOME and QV_DRIVE_C, a fresh console
  ~ProgramRun();  // removes the folders
  // Starts the program with the given arguments; returns its exit code, or -1 when the
  // scripted keys ran out first.
  int Start(std::vector<std::string> arguments = {});
  // Goes on with the command loop on the keys pressed since; the same result as Start.
  int Continue();
  // A file or directory under drive C:.
  void File(const std::string& relative, const std::string& content = "");
  void Dir(const std::string& relative);

  std::filesystem::path Home, DriveC;
  KeyPictureBackend* Keys = nullptr;

 private:
  static int Until(void (*body)());
};
