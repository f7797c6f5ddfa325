// A temporary host directory as drive C: for tests of the emulated DOS.
#include "support/dos_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "support/dos_child.h"

namespace {
std::string MakeTempDir() {
  // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/qv-dos-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  return pattern;
}
}  // namespace

DosSandbox::DosSandbox() : Root(MakeTempDir()) {
  ResetSeamsForTests();
  // The environment belongs to the whole test process, so drives inherited from the calling shell
  // or an earlier test are cleared before C: is set.
  for (char d = 'A'; d <= 'Y'; ++d) unsetenv((std::string("QV_DRIVE_") + d).c_str());
  setenv("QV_DRIVE_C", Root.c_str(), 1);
  Dir("home");
  setenv("QV_HOME", Host("home").c_str(), 1);
  setenv("XDG_STATE_HOME", Host("home/state").c_str(), 1);  // the journal and backups the user keeps
  Reinit();
}

DosSandbox::~DosSandbox() {
  // Failures go into an error code because a destructor must not throw. Each directory is made
  // accessible before the increment that descends into it; links are skipped, since chmod would
  // follow them and change their target.
  std::error_code ignored;
  // Read-only directories left by a test would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(Root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
  std::filesystem::remove_all(Root, ignored);
  ResetSeamsForTests();
}

void DosSandbox::Reinit() const {
  char arg0[] = "quenvardolimbex";
  char* argv[] = {arg0, nullptr};
  InitDos(1, argv);
  // This state outlasts a single sandbox, so what an earlier test left in it is put back after
  // InitDos.
  PendingIoError = 0;
  SearchError = 0;
  OpenMode = 2;
}

int DosSandbox::InChildWithSmallDrive(const std::string& relative, const std::function<int()>& body) const {
  // Made before the fork, because a mount needs an existing directory. The environment change and
  // Reinit below happen in the child alone, so the parent keeps its drives. The body should not
  // return 254, which would read as MountNotPermitted.
  Dir(relative);
  const std::string host = Host(relative);
  return InChildWithMount(host.c_str(), "size=64k", [&] {
    setenv("QV_DRIVE_D", host.c_str(), 1);
    Reinit();
    return body();
  });
}

std::string DosSandbox::Host(const std::string& relative) const { return Root + "/" + relative; }

void DosSandbox::File(const std::string& relative, const std::string& content) const {
  std::ofstream(Host(relative), std::ios::binary) << content;
}

void DosSandbox::Dir(const std::string& relative) const { std::filesystem::create_directories(Host(relative)); }

std::string DosSandbox::Read(const std::string& relative) const {
  // A missing file reads as "", just like an empty one.
  std::ifstream in(Host(relative), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<ListedEntry> ListDos(const std::string& pattern, uint8_t mask) {
  std::vector<ListedEntry> entries;
  // Each entry is copied out before NextEntry moves on. The loop ends only on a nonzero
  // SearchError, which is still set when the list is returned.
  for (FirstEntry(pattern, mask); SearchError == 0; NextEntry())
    entries.push_back({SearchRecord.Name, SearchRecord.Attr, SearchRecord.Size, SearchRecord.Time});
  return entries;
}

std::vector<std::string> NamesOf(const std::vector<ListedEntry>& entries) {
  std::vector<std::string> names;
  for (const ListedEntry& e : entries) names.push_back(e.Name);
  return names;
}

std::vector<std::string> HostNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order; sorting by byte value puts "B" before "a".
  std::sort(names.begin(), names.end());
  return names;
}

// Opens the DOS name as a copy's target and writes the bytes into it, not yet closed.
void StartTarget(DosFile& file, const char* dosName, const std::string& bytes) {
  AssignFile(file, dosName);
  RewriteBlocks(file);
  // A failed ASSERT leaves only this function, so the calling test runs on unless it checks for
  // fatal failures itself.
  ASSERT_EQ(TakeIoError(), 0);
  ASSERT_EQ(BlockWrite(file, bytes.data(), uint32_t(bytes.size())), bytes.size());
}
