// DOS paths of any bytes, after a change of directory of any bytes, resolved against a real
// tree with aliases, namesakes in other letters, a gone file's namesake and a link inside
// the drive: nothing crashes, no host path leaves its drive's directory or holds a "." or
// ".." part, a path found leads to an entry that is there and resolves the same in upper
// case and in its own DOS form, a path not found reaches no host file, and the current
// directory stays a DOS path of the drive within its capacity.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {
namespace fs = std::filesystem;

constexpr size_t MaxChangeDir = 80, MaxPath = 140;
constexpr size_t DirPathCapacity = 67, NameCapacity = 8, ExtCapacity = 4;
constexpr uint16_t KnownCodes[] = {0, 2, 3, 4, 5, 15};

std::string Root, RealRoot;  // drive C:

void RemoveRoot() {
  std::error_code ignored;
  fs::remove_all(Root, ignored);
}

void Make(const std::string& relative, bool dir = false) {
  const std::string path = Root + "/" + relative;
  if (dir) fs::create_directories(path);
  else close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
}

// The tree, listed once so that its names are given, then a file removed whose namesake in
// other letters stays under its alias.
void SetUpTree() {
  std::string pattern = fs::temp_directory_path().string() + "/qv-paths-fuzz.XXXXXX";
  Check(mkdtemp(pattern.data()) != nullptr, "a scratch directory is made");
  Root = pattern;
  RealRoot = fs::canonical(Root).string();
  std::atexit(RemoveRoot);
  for (const char* dir : {"home", "GAMES", "My Documents", "sub/deep/deeper", "Sub", "Привет"}) Make(dir, true);
  for (const char* file : {"GAMES/GAME.EXE", "games.txt", "Very long name.html", "Very long a.html", "Makefile",
                           "makefile", "ПРИВЕТ.TXT", "sub/a.txt", "sub/A.TXT", "sub/deep/x", "My Documents/.hidden",
                           "Привет/файл.txt"})
    Make(file);
  fs::create_symlink("GAMES", Root + "/inside");
  fs::create_symlink("nowhere", Root + "/dangling");
  for (char d = 'A'; d <= 'Y'; ++d) unsetenv((std::string("QV_DRIVE_") + d).c_str());
  setenv("QV_DRIVE_C", Root.c_str(), 1);
  setenv("QV_HOME", (Root + "/home").c_str(), 1);
  char name[] = "quenvardolimbex";
  char* argv[] = {name, nullptr};
  InitDos(1, argv);
  for (const char* dir : {"C:\\*.*", "C:\\SUB\\*.*", "C:\\SUB~1\\*.*"})
    for (FirstEntry(dir, 0x37); SearchError == 0; NextEntry()) {
    }
  fs::remove(Root + "/Makefile");
  fs::remove(Root + "/Sub");
}

// A host path within its drive's directory, in plain parts: no ".", "..", or empty part.
bool Within(const std::string& host, const std::string& root) {
  if (host == root) return true;
  if (host.rfind(root + "/", 0) != 0) return false;
  for (size_t start = root.size() + 1; start <= host.size();) {
    const size_t end = std::min(host.find('/', start), host.size());
    const std::string_view part = std::string_view(host).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool Known(uint16_t code) {
  for (uint16_t known : KnownCodes)
    if (code == known) return true;
  return false;
}

std::string DosForm(const dos_detail::ResolvedPath& path) {
  std::string dos(1, char('A' + path.Drive));
  dos += ":\\";
  for (size_t i = 0; i < path.DosParts.size(); ++i) dos += (i ? "\\" : "") + path.DosParts[i];
  return dos;
}

void CheckPath(const std::string& dosPath) {
  const dos_detail::ResolvedPath existing = dos_detail::ResolveDosPath(dosPath, PathUse::Existing);
  const dos_detail::ResolvedPath toMake = dos_detail::ResolveDosPath(dosPath, PathUse::ToMake);
  for (const dos_detail::ResolvedPath* path : {&existing, &toMake}) {
    Check(Known(path->Error), "a path's error is one of the known codes");
    if (path->Host.empty()) continue;
    const std::string* root = dos_detail::DriveHost(path->Drive);
    Check(root && Within(path->Host, *root), "a host path stays within its drive, in plain parts");
    // Names found are 8.3 names; a name to be made is as written, of any length.
    for (const std::string& part : path->DosParts)
      Check(!part.empty() && !(path->Found && part.size() > 12) && part.find('\\') == std::string::npos,
            "a path's DOS parts are names, 8.3 where found");
  }
  // A path that must be there leads to an entry that is, or to nothing; where it does, a path
  // to make leads there too, and so do its upper case and its own DOS form.
  struct stat info{};
  if (!existing.Host.empty()) {
    Check(existing.Error == 0 && lstat(existing.Host.c_str(), &info) == 0, "a path found leads to an entry that is there");
    Check(toMake.Host == existing.Host, "a path to make leads where the path found does");
    Check(dos_detail::ResolveDosPath(dos_detail::DosUpperText(dosPath)).Host == existing.Host,
          "a path found leads to the same entry in upper case");
    Check(!existing.Found || dos_detail::ResolveDosPath(DosForm(existing)).Host == existing.Host,
          "a path found leads to the same entry in its own DOS form");
    char real[PATH_MAX + 1] = {};
    Check(!(existing.Drive == 2 && realpath(existing.Host.c_str(), real) && !Within(real, RealRoot)),
          "a path found on C: stays inside it, links followed");
  } else if (existing.Found || (!toMake.Host.empty() && toMake.Error == 0 && lstat(toMake.Host.c_str(), &info) == 0)) {
    // Not found where it must be, yet a path to make would land on a host entry: that entry
    // shows under another name, and the name as written must not reach it.
    Check(false, "a path not found reaches no host entry");
  }
  const PathParts parts = SplitPath(dosPath);
  Check(parts.Dir.size() <= DirPathCapacity && parts.Name.size() <= NameCapacity && parts.Ext.size() <= ExtCapacity,
        "a split path's parts keep their capacities");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Root.empty()) SetUpTree();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cdLength = in.empty() ? 0 : std::min<size_t>(uint8_t(in[0]) % (MaxChangeDir + 1), in.size() - 1);
  const std::string cd(in.substr(in.empty() ? 0 : 1, cdLength));
  const std::string path(in.substr(std::min(in.size(), 1 + cdLength), MaxPath));

  ChangeDir(cd);
  TakeIoError();
  const std::string current = CurrentDirPath();
  if (current.size() > DirPathCapacity || current.size() < 3 || current[1] != ':' || current[2] != '\\' ||
      current.back() != '\\')
    Check(false, "the current directory is a DOS path of the drive within its capacity");
  const std::string currentHost = dos_detail::CurrentHostDir();
  const std::string* root = dos_detail::DriveHost(current[0] - 'A');
  Check(root && (currentHost.empty() || Within(currentHost, *root)), "the current directory stays within its drive");

  CheckPath(path);
  // Opening it, as the copy's source is opened: a file that is there, or a code.
  DosFile file;
  AssignFile(file, path);
  OpenMode = 0;
  ResetBlocks(file);
  if (file.Handle >= 0) CloseFile(file);
  TakeIoError();
  FirstEntry(path, 0x37);
  // Every drive's current directory back at its root: no input leaves state for the next.
  ChangeDir("Z:\\");
  ChangeDir("C:\\");
  Check(TakeIoError() == 0, "every drive's root can be made current again");
  return 0;
}
