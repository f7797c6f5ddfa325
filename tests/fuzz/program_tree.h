// What the harnesses that run the whole program headless share: a fresh tree as drive C:
// and a home as Z: for each input, the run on scripted keys, and the checks that hold after
// any run (no file lost or changed but as a copy may, the panels within their bounds).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/console/console.h"
#include "platform/console/headless_backend.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "shell/shell.h"

namespace program_tree {
namespace fs = std::filesystem;

struct Folders {
  fs::path Root, Home, DriveC;
};

inline const Folders& TheFolders() {
  static const Folders folders = [] {
    Folders f;
    f.Root = scratch_folder::Make("qv-fuzz-program");
    f.Home = f.Root / "home";
    f.DriveC = f.Root / "c";
    for (char d = 'A'; d <= 'Y'; ++d) unsetenv((std::string("QV_DRIVE_") + d).c_str());
    setenv("QV_HOME", f.Home.c_str(), 1);
    setenv("QV_DRIVE_C", f.DriveC.c_str(), 1);
    return f;
  }();
  static const scratch_folder::RemovedAtExit removal{folders.Root};
  return folders;
}

using Contents = std::map<std::string, std::string>;

// The tree the panels start on: what a copy may read, folders to enter and copy into, a
// long name with an alias.
inline Contents MakeTree() {
  const Folders& f = TheFolders();
  fs::remove_all(f.Root);
  for (const fs::path& dir : {f.Home, f.DriveC / "SUB" / "DEEP", f.DriveC / "OTHER"}) fs::create_directories(dir);
  const Contents files = {{"A.TXT", "alpha"},         {"Long file name.text", "long"}, {"SUB/B.DAT", std::string(70000, 'b')},
                          {"SUB/DEEP/C", "c"},        {"OTHER/A.TXT", "older"},        {"SUB/A.TXT", "sub's own"}};
  for (const auto& [name, bytes] : files) std::ofstream(f.DriveC / name, std::ios::binary) << bytes;
  return files;
}

inline std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Check(bool holds) {
  if (!holds) std::abort();
}

// A drawn panel's cursor is on one of its entries and its page top is a page (the drawing's
// clamps: a page top past the count is a page of blank cells); a directory that cannot be
// read shows no entry.
inline void CheckPanel(const PanelState& panel) {
  Check(panel.Count <= EntryCapacity && panel.Top >= 1);
  if (panel.Count > 0) Check(panel.Cursor >= 1 && panel.Cursor <= panel.Count);
}

// Runs the program, resumed or fresh, on the keys until they run out or it ends; true when
// it was waiting for a key. Every report has been answered or is waiting: nothing pending.
inline bool RunProgram(bool resumed, const std::vector<BiosKey>& keys) {
  static HeadlessBackend* backend = nullptr;
  delete backend;
  backend = new HeadlessBackend;
  backend->Keys.assign(keys.begin(), keys.end());
  InitConsole(*backend);
  ResetProgramState();
  PendingIoError = 0;
  char program[] = "quenvardolimbex", resume[] = "/R";
  char* argv[] = {program, resume, nullptr};
  InitDos(resumed ? 2 : 1, argv);
  try {
    ProgramMain();
  } catch (const ProcessEnd&) {
    return false;
  } catch (const NoMoreKeys&) {
    Check(PendingIoError == 0);
    CheckPanel(LeftPanel);
    CheckPanel(RightPanel);
    return true;
  }
  return false;
}

// Nothing the program was not asked to change is changed or gone: a copy may only have put
// the bytes of another file of the tree in a file's place. Beside drive C: and the home
// nothing came.
inline void CheckFilesKept(const Contents& files) {
  const Folders& f = TheFolders();
  std::set<std::string> sources;
  for (const auto& [name, bytes] : files) sources.insert(bytes);
  for (const auto& [name, bytes] : files) {
    const fs::path path = f.DriveC / name;
    Check(fs::is_regular_file(path));
    const std::string now = Bytes(path);
    Check(now == bytes || sources.count(now) == 1);
  }
  std::set<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(f.Root)) beside.insert(entry.path());
  Check(beside == std::set<fs::path>{f.Home, f.DriveC});
}

// Config.Dat as the program writes it, with the panels on the given paths.
inline std::string ConfigFor(const std::string& leftPath, const std::string& rightPath) {
  return "This is Configuration File; What Do You Want Here, USER?\r\n1\r\n1\r\n1\r\n1\r\n" + leftPath + "\r\n" +
         rightPath + "\r\nL\r\n";
}
}  // namespace program_tree
