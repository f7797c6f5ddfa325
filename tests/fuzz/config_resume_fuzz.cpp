// Any bytes as Config.Dat at a resumed start, then a few keys: the program neither crashes
// nor leaves its panels out of bounds, leaves no report pending, and loses no file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/program_tree.h"

using namespace program_tree;

namespace {
// The keys an input's last bytes choose from, one byte a key: the moves, the marks, the
// commands, the dialogs and what answers them.
constexpr BiosKey Keys[] = {
    {0, 0x50}, {0, 0x48}, {0, 0x4B}, {0, 0x4D}, {0, 0x47}, {0, 0x4F}, {9, 0x0F}, {0, 0x52},
    {13, 0x1C}, {27, 0x01}, {0, 0x3F}, {0, 0x41}, {0, 0x57}, {0, 0x44}, {'y', 0x15}, {'A', 0x1E},
};
constexpr size_t MostKeys = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Contents files = MakeTree();
  // The first byte says how many of the last bytes are keys; the bytes between are the file.
  const size_t keyCount = size > 0 ? std::min<size_t>(data[0] % (MostKeys + 1), size - 1) : 0;
  const size_t configStart = size > 0 ? 1 : 0;
  const std::string config(reinterpret_cast<const char*>(data) + configStart, size - configStart - keyCount);
  std::ofstream(TheFolders().Home / "Config.Dat", std::ios::binary) << config;
  std::vector<BiosKey> keys;
  for (size_t i = size - keyCount; i < size; ++i) keys.push_back(Keys[data[i] % std::size(Keys)]);
  RunProgram(true, keys);
  CheckFilesKept(files);
  return 0;
}
