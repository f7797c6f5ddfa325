// What a launched program wrote, any bytes in the code set the first byte chooses, replayed on
// a terminal of any size from 1x1 to 256x128: the replay from the settled tail gives the
// screen the whole record gives, with the cursor inside the 80x25 area.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_code_set.h"
#include "platform/console/screen_replay.h"

namespace {
constexpr int MaxColumns = 256, MaxRows = 128;
}  // namespace

// The input: a byte for the code set, one for the columns, one for the rows, then the record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  UseCodeSetOfByte(data[0]);
  const int columns = 1 + data[1] % MaxColumns, rows = 1 + data[2] % MaxRows;
  const std::string_view record(reinterpret_cast<const char*>(data + 3), size - 3);
  const ReplayedScreen cut = ReplayRecord(record, columns, rows);
  const ReplayedScreen whole = ReplayRecord(record, columns, rows, ReplayScope::WholeRecord);
  for (const ReplayedScreen* screen : {&cut, &whole})
    Check(screen->CursorColumn >= 1 && screen->CursorColumn <= ScreenColumns && screen->CursorRow >= 1 &&
              screen->CursorRow <= ReplayedRows,
          "the cursor is inside the 80x25 area");
  Check(cut.CursorColumn == whole.CursorColumn && cut.CursorRow == whole.CursorRow,
        "the cut puts the cursor where the whole record does");
  Check(std::memcmp(cut.Cells, whole.Cells, sizeof cut.Cells) == 0, "the cut gives the whole record's screen");
  return 0;
}
