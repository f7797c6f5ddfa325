// The I/O check: where and how a pending error is reported, the key wait, and the message
// table's texts and default.
#include <gtest/gtest.h>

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
  HeadlessBackend& backend = FreshConsole();
  SetForeground(14);
  SetBackground(1);
  KeyChar = 13;
  backend.PressExtended(0x3B);  // F1: one press ends the wait, its scan code goes with it
  backend.Press('n');
  PendingIoError = 2;
  CheckIo();
  const std::string report = Cp("Error 2 файл не найден");
  EXPECT_EQ(RowBytes(2, 1, 80), ' ' + report + std::string(79 - report.size(), ' '));
  EXPECT_EQ(RowAttrs(2, 2, 23), Attrs(0x1E, 22));  // the colours in force
  EXPECT_EQ(RowText(3, 1, 28), "  PRESS ANY KEY (not RESET) ");
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(KeyChar, 13);  // the key is thrown away
  ASSERT_EQ(backend.Keys.size(), 1u);
  EXPECT_EQ(NextKey(), 'n');
  CheckIo();  // a second report needs a new error
  EXPECT_EQ(RowText(4, 1, 5), "     ");
}

TEST(CheckIo, LongReportsWrapAtTheWindowEdgeAndScrollTheWindow) {
  HeadlessBackend& backend = FreshConsole();
  SetWindow(20, 11, 60, 13);
  backend.Press(' ');
  PendingIoError = 17;  // the longest text runs over two rows of the 41-column window
  CheckIo();
  const std::string text = Cp("Error 17 нельзя переименовывать файлы, находящиеся на различных устройствах");
  // The line end on the bottom row scrolled the window up by one row.
  EXPECT_EQ(RowBytes(11, 20, 60), std::string(" ").append(text, 0, 40));
  EXPECT_EQ(RowBytes(12, 20, 60), text.substr(40) + std::string(41 - (text.size() - 40), ' '));
  EXPECT_EQ(RowBytes(13, 20, 60), std::string("  PRESS ANY KEY (not RESET) ").append(13, ' '));
  EXPECT_EQ(RowText(10), std::string(80, ' '));  // nothing outside the window moved
  EXPECT_EQ(RowText(11, 1, 19), std::string(19, ' '));
}

TEST(CheckIo, ReportInAFramedWindowStartsInsideTheFrame) {
  HeadlessBackend& backend = FreshConsole();
  OpenFramedWindow(18, 4, 62, 20, 15, 7);
  backend.Press(' ');
  PendingIoError = 5;
  CheckIo();
  EXPECT_EQ(RowText(5, 18, 62), "║Error 5 к файлу доступ запрещен            ║");
  EXPECT_EQ(RowText(6, 18, 45), "  PRESS ANY KEY (not RESET) ");
  EXPECT_EQ(RowAttrs(5, 19, 42), Attrs(0x7F, 24));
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
