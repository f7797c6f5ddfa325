// Leaving and the user screen, through the real start-up and command loop on the headless
// console: the quit box, its cancel path, Enter and Alt+X, and the Esc view.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
using Screen = std::vector<uint8_t>;
constexpr int PageBytes = 4000;
constexpr BiosKey F10{0, F10Scan}, AltX{0, AltXScan}, DownKey{0, DownScan}, Esc{EscChar, 0},
    Tab{TabChar, 0}, Enter{EnterChar, 0}, LetterA{'a', 0};

Screen ScreenNow() { return Screen(VideoMemory, VideoMemory + PageBytes); }

// The screen as it stands must equal the snapshot in rows 1 to 24, row by row. The free
// space at the end of each count line (row 22) is read again at every drawing and other
// tests write to the same disk, so only what comes before it is compared there.
void ExpectPanelsAsIn(const Screen& snapshot) {
  const auto rows = [] {
    std::vector<std::string> out;
    for (int row = 1; row <= 24; ++row) out.push_back(RowText(row) + "|" + RowAttrs(row));
    out[21] = RowText(22, 1, 27) + RowText(22, 41, 67) + "|" + RowAttrs(22, 1, 27) + RowAttrs(22, 41, 67);
    return out;
  };
  const Screen now = ScreenNow();
  std::copy(snapshot.begin(), snapshot.end(), VideoMemory);
  const std::vector<std::string> expected = rows();
  std::copy(now.begin(), now.end(), VideoMemory);
  const std::vector<std::string> got = rows();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "row " << i + 1;
}

Screen UserScreenCopy() { return Screen(UserScreen.begin(), UserScreen.begin() + PageBytes); }

constexpr int KeysRanOut = -1;

std::string HomeFile(const ProgramRun& run, const char* name) {
  std::ifstream in(run.Home / name, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// A fresh start on drive C: with a few entries (so that a cursor key that got through
// would show); the screen with both panels as the start-up drew them is kept.
class Leaving : public ::testing::Test {
 protected:
  void SetUp() override { StartAfresh(); }
  void StartAfresh() {
    run.emplace();
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) run->File(name);
    EXPECT_EQ(run->Start(), KeysRanOut);
    panels = ScreenNow();
  }
  // The command loop goes on with these keys: the exit code, or KeysRanOut.
  int Press(const std::vector<BiosKey>& keys) {
    for (BiosKey key : keys) run->Keys->Press(key.Char, key.Scan);
    return run->Continue();
  }
  std::optional<ProgramRun> run;
  Screen panels;
};
}  // namespace

TEST_F(Leaving, QuitBoxCoversThreeRowsOfColumns19To61AndLeavesThePanelsAround) {
  EXPECT_EQ(Press({F10}), KeysRanOut);  // the box waits for its key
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
    EXPECT_EQ(Press({F10, c.key}), KeysRanOut);
    EXPECT_EQ(KeyChar, 0);
    EXPECT_EQ(KeyScan, 0);
    EXPECT_EQ(ActiveSide, 'L');
    EXPECT_EQ(LeftCursor, 1);
    ExpectPanelsAsIn(panels);  // not the user screen, not the box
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
    StartAfresh();
    EXPECT_EQ(Press(c.keys), 0);
    EXPECT_EQ(ScreenNow(), UserScreenCopy());
    EXPECT_EQ(RowText(2, 1, 54), " Quenvardolimbex, version 1.00 Beta; 23 червня 2001.  ");
  }
}

TEST_F(Leaving, EscShowsTheUserScreenUntilEscAndDropsEveryKeyBetween) {
  const std::vector<BiosKey> between = {F10, Tab, Enter, AltX, DownKey, LetterA};
  std::vector<BiosKey> keys = {Esc};
  keys.insert(keys.end(), between.begin(), between.end());
  EXPECT_EQ(Press(keys), KeysRanOut);  // still in the view
  EXPECT_EQ(ScreenNow(), UserScreenCopy());
  // After a fresh start the user screen is the banner on black.
  EXPECT_EQ(RowText(2), " Quenvardolimbex, version 1.00 Beta; 23 червня 2001.  " + std::string(26, ' '));
  EXPECT_EQ(RowAttrs(2, 1, 54), Attrs(0x0F, 54));
  EXPECT_EQ(RowAttrs(25), Attrs(0x07, 80));

  StartAfresh();  // a pass cut off by the end of the keys cannot go on: run it again whole
  keys.push_back(Esc);
  EXPECT_EQ(Press(keys), KeysRanOut);
  EXPECT_EQ(KeyChar, 27);
  EXPECT_EQ(ActiveSide, 'L');
  ExpectPanelsAsIn(panels);
  EXPECT_EQ(RowText(25), std::string(80, ' '));  // cleared on black
  EXPECT_EQ(HomeFile(*run, "Run.dat"), "<missing>");
}
