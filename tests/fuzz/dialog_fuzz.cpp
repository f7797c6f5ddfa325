// Typed dialog text and the keys around it on a tree made afresh: the make-directory and
// new-file dialogs take any bytes as their text, F5 and Enter act on what the panels show;
// nothing crashes, no file is lost, nothing is made outside the drive.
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Contents files = MakeTree();
  // The left panel on a folder with files, the right one on the folder a copy goes to.
  std::ofstream(TheFolders().Home / "Config.Dat", std::ios::binary) << ConfigFor("C:\\SUB\\", "C:\\OTHER\\");
  std::vector<BiosKey> keys;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    keys.push_back(byte < FirstTyped ? Commands[byte % std::size(Commands)] : BiosKey{byte, 0});
  }
  RunProgram(true, keys);
  CheckFilesKept(files);
  return 0;
}
