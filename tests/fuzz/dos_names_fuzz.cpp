// Host names of any bytes coming and going in a real directory (on tmpfs where the machine
// has one) that starts with Cyrillic, long, 8.3, dotted and case-namesake names, in the code
// set the first byte chooses, as another program and the program itself make and remove
// files, listed through the DOS directory search: every file once, in DOS name order, each a
// well-formed 8.3 name that leads back to its own file, in the panel's lower case too; a name
// once shown stays with its file, is never shown for another, and finds nothing while its
// file is gone. A name the program made is found again by the name typed and by the name
// shown, both leading to that file, and its host name ends in no point or blank.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_code_set.h"
#include "fuzz/made_names.h"
#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {
namespace fs = std::filesystem;

constexpr size_t MaxHostName = 24, MaxDosName = 14, MaxFiles = 64;
constexpr std::string_view NameMarks = "!#$%&'()-@^_`{}~";
constexpr int BaseCapacity = 8, ExtCapacity = 3;
enum Op : uint8_t { HostMakes, HostRemoves, List, ProgramMakes, OpCount };

std::string Root;  // the per-input directories, each drive C: in its turn, and the home

void RemoveRoot() {
  std::error_code ignored;
  fs::remove_all(Root, ignored);
}

// A fresh directory of its own, on tmpfs where /dev/shm is one.
void SetUpRoot() {
  std::string pattern = (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                                                                          : fs::temp_directory_path().string()) +
                        "/qv-names-fuzz.XXXXXX";
  Check(mkdtemp(pattern.data()) != nullptr, "a scratch directory is made");
  Root = pattern;
  fs::create_directory(Root + "/home");
  for (char d = 'A'; d <= 'Y'; ++d) unsetenv((std::string("QV_DRIVE_") + d).c_str());
  setenv("QV_HOME", (Root + "/home").c_str(), 1);
  std::atexit(RemoveRoot);
}

// Drive C: in dir: its own root, whose table no other change touches.
void UseDrive(const std::string& dir) {
  setenv("QV_DRIVE_C", dir.c_str(), 1);
  char name[] = "quenvardolimbex";
  char* argv[] = {name, nullptr};
  InitDos(1, argv);
}

// The input, byte by byte; 0 past its end.
struct Reader {
  std::string_view Data;
  uint8_t Next() {
    if (Data.empty()) return 0;
    const auto b = uint8_t(Data[0]);
    Data.remove_prefix(1);
    return b;
  }
  std::string Text(size_t most) {
    // The length byte is taken before the room left is measured: within one expression the
    // two may come in either order, and the other one runs past the input's end.
    const size_t wanted = Next() % (most + 1);
    const size_t length = std::min(wanted, Data.size());
    std::string text(Data.substr(0, length));
    Data.remove_prefix(length);
    return text;
  }
};

std::set<std::string> HostNames(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  Check(d != nullptr, "the directory can be read");
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  closedir(d);
  return names;
}

bool WellFormed(std::string_view dos) {
  const size_t dot = dos.find('.');
  const std::string_view base = dos.substr(0, dot), ext = dot == std::string_view::npos ? "" : dos.substr(dot + 1);
  if (base.empty() || base.size() > BaseCapacity || ext.size() > ExtCapacity) return false;
  for (std::string_view part : {base, ext})
    for (const char c : part) {
      const auto b = uint8_t(c);
      const bool allowed = (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || NameMarks.find(c) != std::string_view::npos ||
                           (b >= 0x80 && b < 0xFF);
      if (!allowed || dos_detail::DosUpper(b) != b) return false;
    }
  return true;
}

// One directory's history through one input: the name each host name was shown under.
struct Shown {
  std::map<std::string, std::string> ByHost, ByDos;
};

// Lists the directory and checks the listing against the host's and against what was shown.
void CheckListing(const std::string& dosDir, const std::string& hostDir, Shown& shown) {
  const std::set<std::string> host = HostNames(hostDir);
  std::vector<std::string> listed;
  for (FirstEntry(dosDir + "*.*", 0x37); SearchError == 0; NextEntry())
    if (std::strcmp(SearchRecord.Name, ".") != 0 && std::strcmp(SearchRecord.Name, "..") != 0)
      listed.emplace_back(SearchRecord.Name);
  Check(SearchError == 18, "a listing ends with no more files");
  Check(listed.size() == host.size(), "every host file is listed once");
  std::set<std::string> reached;
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string& dos = listed[i];
    Check(i == 0 || listed[i - 1] < dos, "a listing is in DOS name order");
    Check(WellFormed(dos), "a listed name is a well-formed 8.3 name");
    const dos_detail::ResolvedPath path = dos_detail::ResolveDosPath(dosDir + dos);
    Check(path.Found && path.Host.rfind(hostDir + "/", 0) == 0, "a listed name leads into its directory");
    const std::string name = path.Host.substr(hostDir.size() + 1);
    Check(host.count(name) && reached.insert(name).second, "each listed name leads to a host file of its own");
    // The panel hands its file names on in lower case: they reach the same file.
    Check(dos_detail::ResolveDosPath(dosDir + std::string(LowerCaseName(dos))).Host == path.Host,
          "a listed name in lower case leads to the same file");
    const auto byHost = shown.ByHost.emplace(name, dos).first;
    const auto byDos = shown.ByDos.emplace(dos, name).first;
    Check(byHost->second == dos && byDos->second == name, "a name once shown stays with its file");
  }
  // A name shown for a file that has gone stands for nothing, never for another file.
  for (const auto& [dos, name] : shown.ByDos) {
    const dos_detail::ResolvedPath path = dos_detail::ResolveDosPath(dosDir + dos);
    Check(host.count(name) ? path.Host == hostDir + "/" + name : path.Host.empty(),
          "a shown name stands for its file or for nothing");
  }
  Check(PendingIoError == 0, "no report is left pending");
}

}  // namespace

// The names the directory starts with, code page 866 in the code set in use.
const char* const StartNames[] = {"ПРИВЕТ.ТХТ", "Длинное имя.doc", "Very long name.html", "README.TXT",
                                  "name.with.dots", ".hidden", "Makefile", "makefile"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Root.empty()) SetUpRoot();
  if (size == 0) return 0;
  UseCodeSetOfByte(data[0]);
  // Each input gets a directory of its own, made before the last one goes (no inode of it
  // comes back at once), so that names given for one input never carry into the next.
  static unsigned inputs = 0;
  const char* const dirNames[] = {"one", "two"};
  const std::string hostDir = Root + "/" + dirNames[inputs++ % 2], dosDir = "C:\\";
  Check(mkdir(hostDir.c_str(), 0755) == 0, "the input's directory is made");
  std::error_code ignored;
  fs::remove_all(Root + "/" + dirNames[inputs % 2], ignored);
  UseDrive(hostDir);

  for (const char* name : StartNames) {
    const int fd = open((hostDir + "/" + Cp866ToHost(Utf8ToCp866(name))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    Check(fd >= 0, "a start name is made");
    close(fd);
  }
  Reader in{{reinterpret_cast<const char*>(data) + 1, size - 1}};
  Shown shown;
  while (!in.Data.empty()) {
    switch (in.Next() % OpCount) {
      case HostMakes: {
        std::string name = in.Text(MaxHostName);
        for (char& c : name)
          if (c == '/' || c == '\0') c = '_';
        if (name.empty() || name == "." || name == ".." || HostNames(hostDir).size() >= MaxFiles) break;
        const int fd = open((hostDir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
        break;
      }
      case HostRemoves: {
        const std::set<std::string> host = HostNames(hostDir);
        const uint8_t pick = in.Next();
        if (host.empty()) break;
        auto it = host.begin();
        std::advance(it, pick % host.size());
        unlink((hostDir + "/" + *it).c_str());
        break;
      }
      case List:
        CheckListing(dosDir, hostDir, shown);
        break;
      case ProgramMakes: {
        // A name typed in code page 866: made as written where no file shows under it.
        const std::string typed = in.Text(MaxDosName);
        if (typed.find_first_of(std::string("\\/:\0", 4)) != std::string::npos ||
            HostNames(hostDir).size() >= MaxFiles)
          break;
        const std::set<std::string> before = HostNames(hostDir);
        DosFile file;
        AssignFile(file, dosDir + typed);
        RewriteBlocks(file);
        if (file.Handle >= 0) CloseFile(file);
        const bool made = TakeIoError() == 0;
        const std::set<std::string> after = HostNames(hostDir);
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        Check(added.size() <= (made ? 1u : 0u), "a name made is one host file, a name refused none");
        const bool anew = !added.empty();
        if (made && !anew) {
          // Written over the file the name stands for.
          const dos_detail::ResolvedPath path = dos_detail::ResolveDosPath(dosDir + typed);
          Check(path.Found && path.Host.rfind(hostDir + "/", 0) == 0, "a name written over is found");
          added.push_back(path.Host.substr(hostDir.size() + 1));
        }
        if (made) CheckMadeName(dosDir, hostDir, added[0], typed, anew);
        break;
      }
    }
  }
  CheckListing(dosDir, hostDir, shown);
  return 0;
}
