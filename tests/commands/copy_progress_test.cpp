// Copying one file with the progress window: the window after every block, the copies byte
// for byte, and what happens when the source, the target or the disk fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"

namespace {
const std::string Title = " К О П И Р О В А Н И Е ";
constexpr int WindowWidth = 45;

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Columns 2 to 44 of a framed row, between the two side borders.
std::string Inside(const std::string& text) {
  std::string row = "║ " + text;
  const int cells = 2 + int(Cp(text).size());
  return row + std::string(size_t(WindowWidth - 1 - cells), ' ') + "║";
}

std::string Bar(int filled) { return Inside(std::string(size_t(filled), ' ') + Repeat("░", 41 - filled) + " "); }
std::string BarColours(int filled) {
  (void)filled;
  return "7F7F" + Attrs(0x0F, 41) + "7F7F";
}

struct WindowRows {
  std::vector<std::string> Text, Colours;
};

// Rows 4 to 19, columns 18 to 62 of a picture: the progress window but its last row.
WindowRows ProgressRows(const Picture& picture) {
  WindowRows rows;
  for (int row = 4; row <= 19; ++row) {
    rows.Text.push_back(picture.Text(row, 18, 62));
    rows.Colours.push_back(picture.Colours(row, 18, 62));
  }
  return rows;
}

WindowRows Expected(int64_t size, int64_t read, int readBar, int64_t written, int writtenBar) {
  WindowRows p;
  const std::string blank = "║" + std::string(WindowWidth - 2, ' ') + "║";
  const std::string total = "Всего " + std::to_string(size) + " байт ";
  p.Text = {"╔" + Title + Repeat("═", WindowWidth - 2 - 23) + "╗", blank,
            Inside(" Прочитано " + std::to_string(read) + " байт"), Bar(readBar), blank,
            Inside(" Записано " + std::to_string(written) + " байт"), Bar(writtenBar)};
  for (int row = 8; row <= 15; ++row) p.Text.push_back(blank);
  p.Text.push_back("╚══" + total + Repeat("═", WindowWidth - 4 - int(Cp(total).size())) + "╝");
  for (int row = 1; row <= 16; ++row)
    p.Colours.push_back(row == 4 ? BarColours(readBar) : row == 7 ? BarColours(writtenBar) : Attrs(0x7F, WindowWidth));
  return p;
}

struct Pass { int64_t Total; int Bar; };

class CopyProgress : public ::testing::Test {
 protected:
  RecordingBackend& Recorder = FreshRecordingConsole();
  TempDrives Drives;
};
}  // namespace

TEST_F(CopyProgress, ShowsBothCountsAndBarsAfterEveryBlockAndCopiesByteForByte) {
  struct Case { size_t Size; std::vector<Pass> Passes; };
  const Case cases[] = {
      {0, {{0, 0}}},                  // an empty file still makes one pass
      {50000, {{50000, 40}}},
      {50001, {{50000, 40}, {50001, 40}}},  // 39.9992 rounds to 40 after the first block
      {100000, {{50000, 20}, {100000, 40}}},
      {160000, {{50000, 12}, {100000, 25}, {150000, 38}, {160000, 40}}},  // 12.5 and 37.5 go to even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    Recorder.Blocks.clear();
    const std::string bytes = PatternBytes(c.Size);
    WriteHostFile(Drives.Host("SOURCE.DAT"), bytes);
    WriteHostFile(Drives.Host("TARGET.DAT"), "an older, longer target to be emptied" + std::string(60000, 'x'));
    OpenMode = 2;
    CopyFileWithProgress("C:\\SOURCE.DAT", "C:\\TARGET.DAT");
    ASSERT_EQ(Recorder.Blocks.size(), c.Passes.size());
    for (size_t i = 0; i < c.Passes.size(); ++i) {
      const WindowRows want = Expected(int64_t(c.Size), c.Passes[i].Total, c.Passes[i].Bar,
                                       c.Passes[i].Total, c.Passes[i].Bar);
      const WindowRows got = ProgressRows(Recorder.Blocks[i]);
      EXPECT_EQ(got.Text, want.Text) << "block " << i + 1;
      EXPECT_EQ(got.Colours, want.Colours) << "block " << i + 1;
    }
    EXPECT_EQ(ReadHostFile(Drives.Host("TARGET.DAT")), bytes);
    EXPECT_EQ(OpenMode, 0);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(ConsoleWindow.X1, 18);
    EXPECT_EQ(ConsoleWindow.Y2, 20);
    EXPECT_EQ(CurrentAttribute, 0x7F);
    EXPECT_TRUE(Recorder.Keys.empty());
  }
}

TEST_F(CopyProgress, ASourceThatCannotBeOpenedShowsItsTextAfterTheTitleAndCreatesNothing) {
  std::filesystem::create_directory(Drives.Host("SUBDIR"));
  std::filesystem::create_directory(Drives.Host("OUT"));
  // The text goes on from the title on the top border, wrapping at the window's edge.
  struct Case { const char* Source; std::string Top, Next; };
  const Case cases[] = {
      {"C:\\MISSING.TXT", "╔" + Title + "файл не найден══════╗", "║" + std::string(43, ' ') + "║"},
      {"C:\\SUBDIR", "╔" + Title + "к файлу доступ запрещ", "ен" + std::string(42, ' ') + "║"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source);
    CopyFileWithProgress(c.Source, "C:\\OUT\\COPY.TXT");
    EXPECT_EQ(RowText(4, 18, 62), c.Top);
    EXPECT_EQ(RowText(5, 18, 62), c.Next);
    EXPECT_FALSE(HostExists(Drives.Host("OUT/COPY.TXT")));
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_TRUE(Recorder.Keys.empty());
    EXPECT_TRUE(Recorder.Blocks.empty());
  }
}

TEST_F(CopyProgress, CopyingAFileOntoItselfIsRefusedAndLeavesItIntact) {
  const std::string bytes = PatternBytes(70000);
  WriteHostFile(Drives.Host("SELF.DAT"), bytes);
  std::filesystem::create_symlink(Drives.Host("SELF.DAT"), Drives.Host("LINK.DAT"));
  for (const char* target : {"C:\\SELF.DAT", "C:\\link.dat"}) {
    SCOPED_TRACE(target);
    Recorder.Press('x');
    CopyFileWithProgress("C:\\SELF.DAT", target);
    ASSERT_FALSE(Recorder.AtKeys.empty());
    EXPECT_EQ(Recorder.AtKeys.back().Text(5, 18, 62), "║Error 5 к файлу доступ запрещен" + std::string(12, ' ') + "║");
    EXPECT_EQ(Recorder.AtKeys.back().Text(6, 18, 62), "  PRESS ANY KEY (not RESET) " + std::string(16, ' ') + "║");
    EXPECT_TRUE(Recorder.Keys.empty());
    EXPECT_TRUE(Recorder.Blocks.empty());
    EXPECT_EQ(ReadHostFile(Drives.Host("SELF.DAT")), bytes);
    EXPECT_EQ(PendingIoError, 0);
  }
}

TEST_F(CopyProgress, ATargetThatCannotBeCreatedStopsAtTheFirstBlockAndLeavesNoErrorBehind) {
  WriteHostFile(Drives.Host("SOURCE.DAT"), PatternBytes(120000));
  std::filesystem::create_directory(Drives.Host("TAKEN"));
  Recorder.Press('x');  // the report of the create
  Recorder.Press('x');  // the report of the first block's write
  CopyFileWithProgress("C:\\SOURCE.DAT", "C:\\TAKEN");
  EXPECT_TRUE(Recorder.Keys.empty());
  ASSERT_EQ(Recorder.Blocks.size(), 1u);
  EXPECT_EQ(Recorder.Blocks[0].Text(9, 18, 62), Inside(" Записано 0 байт"));
  EXPECT_EQ(Recorder.Blocks[0].Text(10, 18, 62), Bar(0));
  ASSERT_EQ(Recorder.AtKeys.size(), 2u);
  EXPECT_EQ(Recorder.AtKeys[0].Text(5, 18, 62), "║Error 5 к файлу доступ запрещен" + std::string(12, ' ') + "║");
  // The first report is gone when the second is written.
  EXPECT_EQ(Recorder.AtKeys[1].Text(5, 18, 62), "║Error 103 файл не открыт" + std::string(19, ' ') + "║");
  EXPECT_TRUE(std::filesystem::is_directory(Drives.Host("TAKEN")));
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(CopyProgress, AFullDiskIsReportedAndTheIncompleteTargetRemoved) {
  const std::string small = Drives.Root + "/SMALL";
  std::filesystem::create_directory(small);
  if (std::system(("mount -t tmpfs -o size=64k qvtest " + small + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string bytes = PatternBytes(200000);
  WriteHostFile(Drives.Host("BIG.DAT"), bytes);
  Recorder.Press('x');
  CopyFileWithProgress("C:\\BIG.DAT", "C:\\SMALL\\BIG.DAT");
  const bool removed = !HostExists(small + "/BIG.DAT");
  std::system(("umount " + small).c_str());
  EXPECT_TRUE(Recorder.Keys.empty());
  ASSERT_FALSE(Recorder.AtKeys.empty());
  EXPECT_EQ(Recorder.AtKeys.back().Text(5, 18, 62), "║Error 101 ошибка записи на диск" + std::string(12, ' ') + "║");
  EXPECT_TRUE(removed);
  EXPECT_EQ(PendingIoError, 0);
  ASSERT_FALSE(Recorder.Blocks.empty());
  // The last block's written total falls behind what was read (the report covers the
  // read line, so the full blocks before it give the read total).
  const std::string readTotal = std::to_string(50000 * Recorder.Blocks.size());
  EXPECT_NE(Recorder.Blocks.back().Text(9, 18, 62), Inside(" Записано " + readTotal + " байт"));
}

TEST(ProgressBar, IsFilledBlackCellsThenShadeUpToLast) {
  struct Case { uint8_t Last, Filled; std::string Text; };
  const Case cases[] = {
      {5, 0, "░░░░░░ "}, {5, 3, "   ░░░ "}, {5, 5, "     ░ "}, {5, 6, "       "}, {5, 7, "       "},
  };
  for (const Case& c : cases) {
    FreshConsole();
    SetDefaults();
    SetForeground(2);
    SetBackground(7);
    DrawProgressBar(2, 3, c.Last, c.Filled);
    const int filled = std::min<int>(c.Filled, 7);
    EXPECT_EQ(RowText(3, 2, 8), c.Text) << int(c.Filled);
    // The blanks keep the foreground in force; the shade is in the dialog foreground.
    EXPECT_EQ(RowAttrs(3, 2, 1 + filled), Attrs(0x02, filled)) << int(c.Filled);
    EXPECT_EQ(CurrentAttribute, 0x7F);
  }
}

TEST_F(CopyProgress, ACopyKeepsItsSourcesHostNameAndNeverLandsOnAnotherFileOfTheSameAlias) {
  std::filesystem::create_directories(Drives.Host("SRC"));
  std::filesystem::create_directories(Drives.Host("DST"));
  WriteHostFile(Drives.Host("SRC/My Document.docx"), "mine");
  // In DST another long name takes the same alias, MYDOCU~1.DOC.
  WriteHostFile(Drives.Host("DST/My Documents.docx"), "theirs");
  CopyFileWithProgress("C:\\SRC\\MYDOCU~1.DOC", "C:\\DST\\mydocu~1.doc");
  EXPECT_EQ(ReadHostFile(Drives.Host("DST/My Document.docx")), "mine");
  EXPECT_EQ(ReadHostFile(Drives.Host("DST/My Documents.docx")), "theirs");
  EXPECT_FALSE(HostExists(Drives.Host("DST/mydocu~1.doc")));
  // Under another DOS name the target is made as that name says.
  CopyFileWithProgress("C:\\SRC\\MYDOCU~1.DOC", "C:\\DST\\COPY.DOC");
  EXPECT_EQ(ReadHostFile(Drives.Host("DST/COPY.DOC")), "mine");
  EXPECT_EQ(PendingIoError, 0);
}
