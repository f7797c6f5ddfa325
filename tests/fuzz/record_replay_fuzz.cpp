// What a launched program wrote, any bytes, replayed on a terminal of any size from 1x1 to
// 256x128: the replay from the settled tail gives the screen the whole record gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/console/screen_replay.h"

namespace {
constexpr int MaxColumns = 256, MaxRows = 128;
}  // namespace

// The input: a byte for the columns, one for the rows, then the record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int columns = 1 + data[0] % MaxColumns, rows = 1 + data[1] % MaxRows;
  const std::string_view record(reinterpret_cast<const char*>(data + 2), size - 2);
  const ReplayedScreen cut = ReplayRecord(record, columns, rows);
  const ReplayedScreen whole = ReplayRecord(record, columns, rows, ReplayScope::WholeRecord);
  for (const ReplayedScreen* screen : {&cut, &whole})
    if (screen->CursorColumn < 1 || screen->CursorColumn > ScreenColumns || screen->CursorRow < 1 ||
        screen->CursorRow > ReplayedRows)
      std::abort();
  if (cut.CursorColumn != whole.CursorColumn || cut.CursorRow != whole.CursorRow ||
      std::memcmp(cut.Cells, whole.Cells, sizeof cut.Cells) != 0)
    std::abort();
  return 0;
}
