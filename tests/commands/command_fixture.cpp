// Temporary drives, host file helpers and the progress recorder for the file command tests.
#include "commands/command_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos/dos.h"
#include "shell/program_state.h"

namespace fs = std::filesystem;

TempDrives::TempDrives() {
  std::string pattern = (fs::temp_directory_path() / "qv-cmds-XXXXXX").string();
  Root = mkdtemp(pattern.data());
  Home = Root + "/.home";
  fs::create_directory(Home);
  for (char d = 'A'; d <= 'Y'; ++d) unsetenv((std::string("QV_DRIVE_") + d).c_str());
  setenv("QV_DRIVE_C", Root.c_str(), 1);
  setenv("QV_HOME", Home.c_str(), 1);
  setenv("XDG_STATE_HOME", (Home + "/state").c_str(), 1);  // the journal and backups the user keeps
  char name[] = "quenvardolimbex";
  char* argv[] = {name, nullptr};
  InitDos(1, argv);
  ChangeDir("C:\\");
  PendingIoError = 0;
}

std::string TempDrives::LoggingTool(const std::string& name, bool executable) const {
  const std::string tool = Home + "/" + name;
  // printf adds no line end, so the log holds exactly the argument.
  WriteHostFile(tool, "#!/bin/sh\nprintf '%s' \"$1\" > '" + tool + ".log'\n");
  // Without the execute bit the tool is present but cannot be run.
  fs::permissions(tool, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  return tool + ".log";
}

TempDrives::~TempDrives() {
  std::error_code ignored;
  fs::remove_all(Root, ignored);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The link itself is checked, so a dangling symbolic link counts as existing.
bool HostExists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

std::string PatternBytes(size_t count) {
  std::string bytes(count, '\0');
  // The fixed seed makes runs repeatable, and a shorter pattern is the beginning of a longer one.
  uint32_t state = 12345;
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = char(state >> 16);
  }
  return bytes;
}

void RecordingBackend::Drawn(const uint8_t*, int, int column, int row) {
  // The cursor right after the written bar's last cell, a shade cell: also passed while
  // the window is painted, but then over a blank.
  if (column == 18 + 44 - 1 && row == 4 + 7 - 1 && CellChar(column - 1, row) == 0xB0) {
    Blocks.push_back(TakePicture());
    if (AtBlock) AtBlock();
  }
}

RecordingBackend& FreshRecordingConsole() {
  static RecordingBackend* backend = nullptr;
  FreshConsole();
  // References returned by an earlier call end here, along with their recorded pictures.
  delete backend;
  backend = new RecordingBackend;
  InitConsole(*backend);
  SetDefaults();
  return *backend;
}
