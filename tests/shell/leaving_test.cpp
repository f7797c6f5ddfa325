// Leaving and the user screen, through the real start-up and command loop on the headless
// console: the quit box, its cancel path, Enter and Alt+X, and the Esc view.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/dos.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
using Screen = std::vector<uint8_t>;
constexpr int PageBytes = 4000;
constexpr BiosKey F10{0, 0x44}, AltX{0, 0x2D}, DownKey{0, 0x50}, Esc{27, 0}, Tab{9, 0},
    Enter{13, 0}, LetterA{'a', 0};

Screen ScreenNow() { return Screen(VideoMemory, VideoMemory + PageBytes); }

// The screen as it stands must equal the snapshot in rows from..to, row by row.
void ExpectRows(const Screen& snapshot, int from, int to) {
  const Screen now = ScreenNow();
  std::copy(snapshot.begin(), snapshot.end(), VideoMemory);
  std::vector<std::string> expected;
  for (int row = from; row <= to; ++row) expected.push_back(RowText(row) + "|" + RowAttrs(row));
  std::copy(now.begin(), now.end(), VideoMemory);
  for (int row = from; row <= to; ++row)
    EXPECT_EQ(RowText(row) + "|" + RowAttrs(row), expected[size_t(row - from)]) << "row " << row;
}
Screen UserScreenCopy() { return Screen(UserScreen.begin(), UserScreen.begin() + PageBytes); }

constexpr int KeysRanOut = -1;

std::string HomeFile(const ProgramRun& run, const char* name) {
  std::ifstream in(run.Home / name, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// Each run is a fresh start on drive C: with a few entries, so that a cursor key that
// got through would show.
class Leaving : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(Run({}), KeysRanOut);
    panels = ScreenNow();
  }
  // Starts the program afresh on keys: its exit code, or KeysRanOut.
  int Run(const std::vector<BiosKey>& keys) {
    run.emplace();
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) run->File(name);
    for (BiosKey key : keys) run->Keys->Press(key.Char, key.Scan);
    return run->Start();
  }
  std::optional<ProgramRun> run;
  Screen panels;
};
}  // namespace

TEST_F(Leaving, QuitBoxCoversThreeRowsOfColumns19To61AndLeavesThePanelsAround) {
  EXPECT_EQ(Run({F10}), KeysRanOut);  // the box waits for its key
  const char* box[] = {
      " ╔═══════════════════════════════════════╗ ",
      " ║      Покинуть Quenvardolimbex ?       ║ ",
      " ╚═] OK (Enter) [═══════] Cancel (ESC) [═╝ ",
  };
  const uint8_t boxAttr = uint8_t(DialogBackground << 4 | DialogForeground);
  ASSERT_EQ(boxAttr, 0x7F);
  for (int row = 8; row <= 10; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(RowText(row, 19, 61), box[row - 8]);
    EXPECT_EQ(RowAttrs(row, 19, 61), Attrs(boxAttr, 43));
  }
  Screen expected = panels;  // everything outside the box is the panels as they were
  for (int row = 8; row <= 10; ++row)
    for (int column = 19; column <= 61; ++column) {
      const int at = ((row - 1) * 80 + column - 1) * 2;
      expected[at] = VideoMemory[at];
      expected[at + 1] = VideoMemory[at + 1];
    }
  EXPECT_EQ(ScreenNow(), expected);
}

TEST_F(Leaving, AnyKeyButEnterCancelsRedrawsThePanelsAndDoesNothingMore) {
  // Each cancelling key would do something of its own if the pass went on with it.
  const struct { const char* name; BiosKey key; } cases[] = {
      {"Esc", Esc}, {"Tab", Tab}, {"Alt+X", AltX}, {"Down", DownKey}, {"letter", LetterA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run({F10, c.key}), KeysRanOut);
    EXPECT_EQ(KeyChar, 0);
    EXPECT_EQ(KeyScan, 0);
    EXPECT_EQ(ActiveSide, 'L');
    EXPECT_EQ(LeftCursor, 1);
    ExpectRows(panels, 1, 24);  // not the user screen, not the box
    // The text mode was set again: the row below the panels is cleared in the normal colours.
    EXPECT_EQ(RowText(25) + RowAttrs(25), std::string(80, ' ') + Attrs(0x07, 80));
    EXPECT_EQ(ConsoleWindow.X1 + ConsoleWindow.Y1, 2);
    EXPECT_EQ(ConsoleWindow.X2, 80);
    EXPECT_EQ(ConsoleWindow.Y2, 25);
    EXPECT_EQ(HomeFile(*run, "Run.dat"), "<missing>");
  }
}

TEST_F(Leaving, EnterInTheBoxAndAltXLeaveWithTheUserScreenShownAndCodeZero) {
  const struct { const char* name; std::vector<BiosKey> keys; } cases[] = {
      {"F10 Enter", {F10, Enter}},
      {"Alt+X", {AltX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.keys), 0);
    EXPECT_EQ(ScreenNow(), UserScreenCopy());
    EXPECT_EQ(RowText(2, 1, 54), " Quenvardolimbex, version 1.00 Beta; 23 червня 2001.  ");
  }
}

TEST_F(Leaving, EscShowsTheUserScreenUntilEscAndDropsEveryKeyBetween) {
  const std::vector<BiosKey> between = {F10, Tab, Enter, AltX, DownKey, LetterA};
  std::vector<BiosKey> keys = {Esc};
  keys.insert(keys.end(), between.begin(), between.end());
  EXPECT_EQ(Run(keys), KeysRanOut);  // still in the view
  EXPECT_EQ(ScreenNow(), UserScreenCopy());
  // After a fresh start the user screen is the banner on black.
  EXPECT_EQ(RowText(2), " Quenvardolimbex, version 1.00 Beta; 23 червня 2001.  " + std::string(26, ' '));
  EXPECT_EQ(RowAttrs(2, 1, 54), Attrs(0x0F, 54));
  EXPECT_EQ(RowAttrs(25), Attrs(0x07, 80));

  keys.push_back(Esc);
  EXPECT_EQ(Run(keys), KeysRanOut);
  EXPECT_EQ(KeyChar, 27);
  EXPECT_EQ(ActiveSide, 'L');
  ExpectRows(panels, 1, 24);
  EXPECT_EQ(RowText(25), std::string(80, ' '));  // cleared on black
  EXPECT_EQ(HomeFile(*run, "Run.dat"), "<missing>");
}
