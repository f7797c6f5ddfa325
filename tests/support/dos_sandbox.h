// A temporary host directory as drive C: (and its "home" as Z:) for tests of the emulated
// DOS, with helpers to make host files and to list a DOS directory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DosFile;

struct ListedEntry {
  std::string Name;
  uint8_t Attr;
  int64_t Size;
  uint32_t Time;
};

class DosSandbox {
 public:
  DosSandbox();  // fresh directory, drives set, InitDos done, no error pending
  ~DosSandbox();
  DosSandbox(const DosSandbox&) = delete;
  DosSandbox& operator=(const DosSandbox&) = delete;

  const std::string Root;                     // host directory of C:
  std::string Host(const std::string& relative) const;  // Root + "/" + relative
  void File(const std::string& relative, const std::string& content = "") const;
  void Dir(const std::string& relative) const;
  std::string Read(const std::string& relative) const;
  // Re-reads the drive settings after a test changed the environment.
  void Reinit() const;
  // Makes the directory relative and runs body in a child in which a private tmpfs of 64 KB
  // is mounted there and shown as drive D:; MountNotPermitted when mounting is not permitted.
  int InChildWithSmallDrive(const std::string& relative, const std::function<int()>& body) const;
};

// Every entry a search of pattern returns, in order (attributes mask 37h unless given).
std::vector<ListedEntry> ListDos(const std::string& pattern, uint8_t mask = 0x37);
std::vector<std::string> NamesOf(const std::vector<ListedEntry>& entries);
// The names in a host directory, sorted: what a test compares to see that nothing else came or went.
std::vector<std::string> HostNamesIn(const std::string& dir);
// Opens the DOS name as a copy's target and writes the bytes into it, not yet closed.
void StartTarget(DosFile& file, const char* dosName, const std::string& bytes);
