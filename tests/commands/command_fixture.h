// What the file command tests share: a temporary host directory as drive C: (and the
// program's own directory as Z:), host file helpers, and a backend that keeps pictures of
// the screen: the progress window when a block's written bar is complete, and the whole
// screen whenever a key is read.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/screen.h"

struct TempDrives {
  std::string Root;  // host directory of drive C:
  std::string Home;  // host directory of drive Z:, the program's own
  TempDrives();
  ~TempDrives();
  std::string Host(const std::string& relative) const { return Root + "/" + relative; }
  // Installs a tool in the program's own directory that logs its one argument; returns the
  // log's path.
  std::string LoggingTool(const std::string& name, bool executable = true) const;
};

void WriteHostFile(const std::string& path, const std::string& bytes);
std::string ReadHostFile(const std::string& path);
bool HostExists(const std::string& path);
// Bytes that differ from block to block, so a lost or doubled block shows.
std::string PatternBytes(size_t count);

class RecordingBackend : public KeyPictureBackend {
 public:
  // The written bar of a block ends at window cell (43, 7) of the progress window.
  void Drawn(const uint8_t*, int, int column, int row) override;
  std::vector<Picture> Blocks;  // when the written bar of a block is complete
  // Run right after each block's picture: where a test changes files or presses Ctrl+C (sets
  // Break) in the middle of a copy.
  std::function<void()> AtBlock;
};

// A fresh console on a recording backend, with the default settings.
RecordingBackend& FreshRecordingConsole();
