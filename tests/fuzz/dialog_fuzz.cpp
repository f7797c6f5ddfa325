// Typed dialog text and the keys around it on a tree made afresh, in the code set the first
// byte chooses: the make-directory and new-file dialogs take any bytes as their text, F5
// and Enter act on what the panels show; nothing crashes, no file is lost, nothing is made
// outside the drive, and every name made is found again by its name and leads to its file.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/program_tree.h"

using namespace program_tree;

namespace {
// A byte below 20h is one of these keys; any other is typed as that character (code page 866).
constexpr BiosKey Commands[] = {
    {0, 0x50},  {0, 0x48},  {0, 0x4B}, {0, 0x4D}, {0, 0x47},  {0, 0x4F}, {9, 0x0F}, {0, 0x52},
    {0, 0x3F},  {0, 0x41},  {0, 0x57}, {13, 0x1C}, {27, 0x01}, {8, 0x0E}, {0, 0x44}, {0, 0x3D},
};
constexpr uint8_t FirstTyped = 0x20;

// The editor Shift+F4 starts saves the file it was given when it is not there yet.
void InstallEditor() {
  const fs::path editor = TheFolders().Home / "Edit.com";
  std::ofstream(editor, std::ios::binary) << "#!/bin/sh\n[ -e \"$QV_ARGUMENT_HOST\" ] || : >\"$QV_ARGUMENT_HOST\"\n";
  fs::permissions(editor, fs::perms::owner_all);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  UseCodeSetOfByte(data[0]);
  const Contents files = MakeTree();
  InstallEditor();
  // The left panel on a folder with files, the right one on the folder a copy goes to.
  std::ofstream(TheFolders().Home / "Config.Dat", std::ios::binary) << ConfigFor("C:\\SUB\\", "C:\\OTHER\\");
  std::vector<BiosKey> keys;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    keys.push_back(byte < FirstTyped ? Commands[byte % std::size(Commands)] : BiosKey{byte, 0});
  }
  RunProgram(true, keys);
  CheckFilesKept(files);
  CheckMadeNames();
  return 0;
}
