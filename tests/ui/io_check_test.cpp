// The I/O check: where and how a pending error is reported, the key wait, the screen put
// back after it, and the message table's texts and default.
#include <gtest/gtest.h>

#include <tuple>

#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/screen.h"
#include "ui/ui.h"

TEST(CheckIo, NothingPendingWritesNothingAndWaitsForNothing) {
  HeadlessBackend& backend = FreshConsole();
  backend.Press('x');
  CheckIo();
  EXPECT_EQ(RowText(2), std::string(80, ' '));
  EXPECT_EQ(backend.Keys.size(), 1u);
}

TEST(CheckIo, ReportsAtTwoTwoOfTheWholeScreenThenWaitsForOneKey) {
  KeyPictureBackend& backend = FreshConsole();
  SetForeground(14);
  SetBackground(1);
  KeyChar = 13;
  backend.PressExtended(F1Scan);  // one press ends the wait, its scan code goes with it
  backend.Press('n');
  PendingIoError = 2;
  CheckIo();
  ASSERT_EQ(backend.AtKeys.size(), 1u);
  const Picture& shown = backend.AtKeys[0];
  const std::string report = Cp("Error 2 файл не найден");
  EXPECT_EQ(Cp(shown.Text(2)), ' ' + report + std::string(79 - report.size(), ' '));
  EXPECT_EQ(shown.Colours(2, 2, 23), Attrs(0x1E, 22));  // the colours in force
  EXPECT_EQ(shown.Text(3, 1, 28), "  PRESS ANY KEY (not RESET) ");
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(KeyChar, 13);  // the key is thrown away
  ASSERT_EQ(backend.Keys.size(), 1u);
  EXPECT_EQ(NextKey(), 'n');
  const size_t keysRead = backend.AtKeys.size();
  CheckIo();  // a second report needs a new error
  EXPECT_EQ(backend.AtKeys.size(), keysRead);
}

// After the key every cell of the window shows what it showed before the report: text and
// colours, in a framed window too, and also when the report scrolled the window.
TEST(CheckIo, TheKeyPutsBackWhatTheReportCovered) {
  const struct { uint16_t code; int x1, y1, x2, y2; } cases[] = {
      {3, 1, 1, 80, 25},    // the whole screen over the panels
      {5, 18, 4, 62, 20},   // the copy progress window
      {17, 20, 11, 60, 13},  // a report that wraps and scrolls a small window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    KeyPictureBackend& backend = FreshConsole();
    SetDefaults();
    DrawFrame();
    for (int row = 2; row <= 21; ++row) {  // every row its own, so a scroll would show
      MoveCursor(2, row);
      SetForeground(row % 15 + 1);
      WriteNumber(row * 1111111, 12);
    }
    if (c.x1 != 1) OpenFramedWindow(uint8_t(c.x1), uint8_t(c.y1), uint8_t(c.x2), uint8_t(c.y2), 15, 7);
    else SetForeground(14);
    const Picture before = TakePicture();
    const uint8_t attribute = CurrentAttribute;
    const WindowRect window = ConsoleWindow;
    backend.Press(' ');
    PendingIoError = c.code;
    CheckIo();
    ASSERT_EQ(backend.AtKeys.size(), 1u);
    EXPECT_NE(backend.AtKeys[0].Cells, before.Cells);  // the report was shown
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(RowText(r), before.Text(r)) << r;
      EXPECT_EQ(RowAttrs(r), before.Colours(r)) << r;
    }
    // Only the cells come back: the cursor stays after the prompt (the window's third row,
    // after a scroll too), window and colours stay.
    EXPECT_EQ(std::make_pair(CursorColumn(), CursorRow()), std::make_pair(29, 3));
    EXPECT_EQ(CurrentAttribute, attribute);
    EXPECT_EQ(std::make_tuple(ConsoleWindow.X1, ConsoleWindow.Y1, ConsoleWindow.X2, ConsoleWindow.Y2),
              std::make_tuple(window.X1, window.Y1, window.X2, window.Y2));
  }
}

TEST(CheckIo, LongReportsWrapAtTheWindowEdgeAndScrollTheWindow) {
  KeyPictureBackend& backend = FreshConsole();
  SetWindow(20, 11, 60, 13);
  backend.Press(' ');
  PendingIoError = 17;  // the longest text runs over two rows of the 41-column window
  CheckIo();
  ASSERT_EQ(backend.AtKeys.size(), 1u);
  const Picture& shown = backend.AtKeys[0];
  const std::string text = "Error 17 нельзя переименовывать файлы, находящиеся на различных устройствах";
  // The line end on the bottom row scrolled the window up by one row.
  EXPECT_EQ(Cp(shown.Text(11, 20, 60)), Cp(" " + text).substr(0, 41));
  EXPECT_EQ(Cp(shown.Text(12, 20, 60)), Cp(text).substr(40) + std::string(41 - (Cp(text).size() - 40), ' '));
  EXPECT_EQ(shown.Text(13, 20, 60), std::string("  PRESS ANY KEY (not RESET) ").append(13, ' '));
  EXPECT_EQ(shown.Text(10), std::string(80, ' '));  // nothing outside the window moved
  EXPECT_EQ(shown.Text(11, 1, 19), std::string(19, ' '));
}

TEST(CheckIo, ReportInAFramedWindowStartsInsideTheFrame) {
  KeyPictureBackend& backend = FreshConsole();
  OpenFramedWindow(18, 4, 62, 20, 15, 7);
  backend.Press(' ');
  PendingIoError = 5;
  CheckIo();
  ASSERT_EQ(backend.AtKeys.size(), 1u);
  const Picture& shown = backend.AtKeys[0];
  EXPECT_EQ(shown.Text(5, 18, 62), "║Error 5 к файлу доступ запрещен            ║");
  EXPECT_EQ(shown.Text(6, 18, 45), "  PRESS ANY KEY (not RESET) ");
  EXPECT_EQ(shown.Colours(5, 19, 42), Attrs(0x7F, 24));
}

TEST(ErrorText, TableAndDefault) {
  const struct { uint16_t code; const char* text; } cases[] = {
      {0, ""},
      {2, "файл не найден"},
      {7, "наpушение в блоках упpавления памятью"},
      {14, "Zorvu runtime error"},
      {18, "нет больше файлов"},
      {101, "ошибка записи на диск"},
      {106, "неправильный числовой формат"},
      {152, "устройство не готово"},
      {157, "неизвестный фоpмат диска"},
      {199, "Zorvu runtime error"},
      {210, "об'ект не инициализирован"},
      {214, "переполнение набора ( в TCollection )"},
      {215, "Zorvu runtime error"},
      {65535, "Zorvu runtime error"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.code).Str(), Cp(c.text)) << c.code;
  // The Latin "p" stands where the table spells it so, and only there.
  EXPECT_EQ(ErrorText(7).Str().find('p'), Cp("на").size());
  EXPECT_EQ(ErrorText(1).Str().find('p'), std::string::npos);
}
