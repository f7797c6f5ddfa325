// What the harnesses that run the whole program headless share: a fresh tree as drive C:
// and a home as Z: for each input, the run on scripted keys, and the checks that hold after
// any run (no file lost or changed but as a copy may, the panels within their bounds, every
// name the program made found again).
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

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_code_set.h"
#include "fuzz/made_names.h"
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

// Every path of the tree as it was made for the input.
inline std::set<fs::path>& TreePaths() {
  static std::set<fs::path> paths;
  return paths;
}

// The tree the panels start on, its names in the code set in use: what a copy may read,
// folders to enter and copy into, Cyrillic, long, 8.3, dotted and hidden names, and names
// that differ in case only (one of each pair shown under an alias).
inline Contents MakeTree() {
  const Folders& f = TheFolders();
  fs::remove_all(f.Root);
  const std::string cyrillicDir = Cp866ToHost(Utf8ToCp866("Папка"));
  for (const fs::path& dir : {f.Home, f.DriveC / "SUB" / "DEEP", f.DriveC / "OTHER", f.DriveC / cyrillicDir})
    fs::create_directories(dir);
  const Contents files = {
      {"A.TXT", "alpha"},
      {"Long file name.text", "long"},
      {"SUB/B.DAT", std::string(70000, 'b')},
      {"SUB/DEEP/C", "c"},
      {"OTHER/A.TXT", "older"},
      {"SUB/A.TXT", "sub's own"},
      {Cp866ToHost(Utf8ToCp866("ОТЧЁТ.ТХТ")), "report"},
      {cyrillicDir + "/" + Cp866ToHost(Utf8ToCp866("Длинное имя файла.txt")), "long cyrillic"},
      {"name.with.dots.txt", "dots"},
      {".hidden", "hidden"},
      {"Makefile", "upper"},
      {"makefile", "lower"},
      {"SUB/readme", "lower 8.3"},
  };
  for (const auto& [name, bytes] : files) std::ofstream(f.DriveC / name, std::ios::binary) << bytes;
  TreePaths().clear();
  for (const auto& entry : fs::recursive_directory_iterator(f.DriveC)) TreePaths().insert(entry.path());
  return files;
}

// Each host entry under hostDir (the DOS directory dosDir) that the tree did not start with
// is a name the program made, from the name typed as its host name reads in code page 866;
// the directories are walked down through the names they show.
inline void CheckMadeNames(const std::string& dosDir = "C:\\", const fs::path& hostDir = TheFolders().DriveC) {
  for (const auto& entry : fs::directory_iterator(hostDir)) {
    const std::string host = entry.path().filename().string();
    if (!TreePaths().count(entry.path())) CheckMadeName(dosDir, hostDir.string(), host, HostNameInCp866(host));
    if (entry.is_directory() && !entry.is_symlink()) {
      const std::string shown = ShownNameOf(dosDir, hostDir.string(), host);
      if (!shown.empty()) CheckMadeNames(dosDir + shown + "\\", entry.path());
    }
  }
}

inline std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A drawn panel's cursor is on one of its entries and its page top is a page (the drawing's
// clamps: a page top past the count is a page of blank cells); a directory that cannot be
// read shows no entry.
inline void CheckPanel(const PanelState& panel) {
  Check(panel.Count <= EntryCapacity && panel.Top >= 1, "a panel's count and page top are in bounds");
  if (panel.Count > 0) Check(panel.Cursor >= 1 && panel.Cursor <= panel.Count, "a panel's cursor is on an entry");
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
    Check(PendingIoError == 0, "no report is left pending");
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
    Check(fs::is_regular_file(path), "no file of the tree is lost");
    const std::string now = Bytes(path);
    Check(now == bytes || sources.count(now) == 1, "a file of the tree holds its bytes or a copy's");
  }
  std::set<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(f.Root)) beside.insert(entry.path());
  Check(beside == std::set<fs::path>{f.Home, f.DriveC}, "nothing is made beside drive C: and the home");
}

// Config.Dat as the program writes it, with the panels on the given paths.
inline std::string ConfigFor(const std::string& leftPath, const std::string& rightPath) {
  return "This is Configuration File; What Do You Want Here, USER?\r\n1\r\n1\r\n1\r\n1\r\n" + leftPath + "\r\n" +
         rightPath + "\r\nL\r\n";
}
}  // namespace program_tree
