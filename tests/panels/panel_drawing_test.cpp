// The frame and the panel drawing, compared row by row (text and attributes) with the
// layout: cell columns, colours by extension, the cursor bar, marks, titles, info line.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "panels/panels.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
constexpr uint32_t Stamp(int year, int month, int day, int hour, int minute, int second) {
  return uint32_t((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2);
}

void Fill(PanelState& panel, int count, const char* format = "F%03d.DAT") {
  for (int i = 1; i <= count; ++i) {
    char name[13];
    std::snprintf(name, sizeof name, format, i);
    panel.Entries[size_t(i)].Name = name;
    panel.Entries[size_t(i)].Attr = AttrArchive;
    panel.Entries[size_t(i)].Size = i;
  }
  panel.Count = uint16_t(count);
}

void Start() {
  FreshConsole();
  SetDefaults();
  LeftTop = LeftCursor = RightTop = RightCursor = 1;
  ClearWindow();
  DrawFrame();
}

std::string Cell(const std::string& name) { return name + std::string(12 - name.size(), ' '); }

// The text of a left-panel name row from its three cells.
std::string NameRow(const std::string& a, const std::string& b, const std::string& c) {
  return "║" + Cell(a) + "│" + Cell(b) + "│" + Cell(c) + "║";
}
}  // namespace

TEST(Frame, FiveFixedRowsInFrameColourOnPanelBackground) {
  Start();
  EXPECT_EQ(RowText(1), "╔════════════╤════════════╤════════════╗╔════════════╤════════════╤════════════╗");
  for (int row = 2; row <= 21; ++row)
    EXPECT_EQ(RowText(row), "║            │            │            ║║            │            │            ║");
  EXPECT_EQ(RowText(22), "║────────────┴────────────┴────────────║║────────────┴────────────┴────────────║");
  EXPECT_EQ(RowText(23), "╟                                      ╢╟                                      ╢");
  EXPECT_EQ(RowText(24), "╚══════════════════════════════════════╝╚══════════════════════════════════════╝");
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(RowAttrs(row), Attrs(0x1F, 80)) << row;
  EXPECT_EQ(RowAttrs(25), Attrs(0x07, 80));  // not drawn
  EXPECT_EQ(CurrentAttribute, 0x07);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST(PanelDrawing, TwentyEntriesFillTheFirstColumn) {
  Start();
  Fill(LeftPanel, 20);
  LeftCursor = 3;
  DrawPanel('L');
  for (int row = 2; row <= 21; ++row) {
    char name[18];  // room for any int, as the format check of a Debug build asks
    std::snprintf(name, sizeof name, "f%03d.dat", row - 1);
    EXPECT_EQ(RowText(row, 1, 40), NameRow(name, "", "")) << row;
    const uint8_t nameAttr = row == 4 ? 0x30 : (row == 2 ? 0x17 : 0x17);
    EXPECT_EQ(RowAttrs(row, 1, 40), "1F" + Attrs(nameAttr, 12) + "1F" + Attrs(0x1B, 12) + "1F" + Attrs(0x1B, 12) + "1F")
        << row;
  }
  EXPECT_EQ(LeftEntries[1].Name, "f001.dat");  // file names turn lower case in the table
}

TEST(PanelDrawing, SixtyOneEntriesFromTopTwo) {
  Start();
  Fill(LeftPanel, 61);
  LeftTop = 2;
  LeftCursor = 30;
  ActiveSide = 'R';
  DrawPanel('L');
  EXPECT_EQ(RowText(2, 1, 40), NameRow("f002.dat", "f022.dat", "f042.dat"));
  EXPECT_EQ(RowText(21, 1, 40), NameRow("f021.dat", "f041.dat", "f061.dat"));
  EXPECT_EQ(LeftEntries[1].Name, "F001.DAT");  // not on the page, not drawn
}

TEST(PanelDrawing, ColoursByExtensionAndDirectories) {
  Start();
  const struct { const char* name; uint8_t attr; uint8_t colour; } cases[] = {
      {"SUB", AttrDirectory, 0x17},     // a directory in the first cell takes FileColour
      {"GAME.EXE", AttrArchive, 0x1F},  {"X.COM", AttrArchive, 0x1F}, {"GO.BAT", AttrArchive, 0x1F},
      {"A.ZIP", AttrArchive, 0x1A},     {"A.RAR", AttrArchive, 0x1A}, {"A.ARJ", AttrArchive, 0x1A},
      {"R.TXT", AttrArchive, 0x1E},     {"R.DOC", AttrArchive, 0x1E}, {"READ.ME", AttrArchive, 0x1E},
      {"H.HLP", AttrArchive, 0x1E},     {"P.PAS", AttrArchive, 0x17}, {"NOEXT", AttrArchive, 0x17},
      {"GAMES", AttrDirectory | AttrArchive, 0x1B},  // any later directory takes RestColour
      {"ODD", 0x50, 0x17},              // bit 40h set: a file, not a directory
  };
  int count = 0;
  for (const auto& c : cases) {
    PanelEntry& entry = LeftEntries[size_t(++count)];
    entry.Name = c.name;
    entry.Attr = c.attr;
  }
  LeftCount = uint16_t(count);
  LeftCursor = 20;  // off the listed entries
  ActiveSide = 'R';
  DrawPanel('L');
  for (int i = 0; i < count; ++i) {
    const std::string shown = IsDirectoryAttr(cases[i].attr) ? cases[i].name : LowerCaseName(cases[i].name).Str();
    EXPECT_EQ(RowText(2 + i, 2, 13), Cell(shown)) << cases[i].name;
    EXPECT_EQ(RowAttrs(2 + i, 2, 13), Attrs(cases[i].colour, 12)) << cases[i].name;
  }
  EXPECT_EQ(LeftEntries[14].Name, "GAMES");
}

TEST(PanelDrawing, MarkedEntriesAndTheirSummary) {
  Start();
  Fill(LeftPanel, 5, "F%d.ZIP");
  LeftEntries[1].Size = 100;
  LeftEntries[2].Size = 200;
  LeftEntries[4].Size = 300;
  LeftEntries[1].Marked = LeftEntries[2].Marked = LeftEntries[4].Marked = 1;
  LeftEntries[7].Marked = 1;  // past the count: not counted
  LeftCursor = 2;
  DrawPanel('L');
  EXPECT_EQ(RowAttrs(3, 2, 13), Attrs(0x3C, 12));  // marked under the cursor
  EXPECT_EQ(RowAttrs(2, 2, 13), Attrs(0x1C, 12));
  EXPECT_EQ(RowAttrs(4, 2, 13), Attrs(0x1A, 12));
  std::string summaryRow = "╚═-3(600)";
  for (int i = 0; i < 30; ++i) summaryRow += "═";
  EXPECT_EQ(RowText(24, 1, 40), summaryRow + "╝");
  EXPECT_EQ(MarkedCount, 3);
  EXPECT_EQ(MarkedSize, 600);
  ActiveSide = 'R';
  DrawPanel('L');
  EXPECT_EQ(RowAttrs(3, 2, 13), Attrs(0x1C, 12));  // the inactive panel shows no cursor
  LeftEntries[1].Marked = LeftEntries[2].Marked = LeftEntries[4].Marked = 0;
  DrawPanel('L');
  EXPECT_EQ(RowText(24, 1, 40), "╚══════════════════════════════════════╝");
}

// A summary that gets shorter leaves nothing of the longer one before it on the border:
// each drawing gives the whole bottom row, in both panels.
TEST(PanelDrawing, AShorterMarkedSummaryLeavesNothingOfTheLongerOne) {
  Start();
  Fill(LeftPanel, 12);
  LeftEntries[11].Size = 5000000000LL;
  const struct { std::vector<int> marked; const char* summary; } steps[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "-11(5000000055)"},
      {{1}, "-1(1)"},  // ten characters shorter: more than the nine "═" after ")"
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "-11(5000000055)"},
      {{}, ""},
      {{1, 11}, "-2(5000000001)"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "-10(55)"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "-9(45)"},
      {{}, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.summary);
    for (int i = 1; i <= 12; ++i) LeftEntries[size_t(i)].Marked = 0;
    for (int i : step.marked) LeftEntries[size_t(i)].Marked = 1;
    DrawPanel('L');
    std::string row = "╚═" + std::string(step.summary);
    for (size_t column = 3 + std::string_view(step.summary).size(); column <= 39; ++column) row += "═";
    EXPECT_EQ(RowText(24, 1, 40), row + "╝");
    EXPECT_EQ(RowAttrs(24, 1, 40), Attrs(0x1F, 40));
  }
}

// The free space is that of the file system holding the panel's own directory, wherever
// it is mounted on the drive; where the host cannot tell, no figure is shown.
TEST(PanelDrawing, TheFreeSpaceIsThatOfTheFileSystemOfThePanelsDirectory) {
  ProgramRun run;
  // /proc holds no free blocks, unlike the drive's own file system.
  std::filesystem::create_directory_symlink("/proc", run.DriveC / "PROC");
  InitDos(0, nullptr);
  Start();
  const struct { const char* path; const char* row; } cases[] = {
      {"C:\\PROC\\", "║─0──────────┴0───────────┴0───────────║"},
      {"Q:\\", "║─0──────────┴0───────────┴────────────║"},  // not mapped: no figure
      {"C:\\GONE\\", "║─0──────────┴0───────────┴────────────║"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LeftPath = c.path;
    LeftCount = 0;
    DrawPanel('L');
    EXPECT_EQ(RowText(22, 1, 40), c.row);
    EXPECT_EQ(RowAttrs(22, 1, 40), Attrs(0x1F, 40));
  }
  LeftPath = "C:\\";
  DrawPanel('L');
  EXPECT_NE(RowText(22, 28, 28), "0");  // the drive's own figure
  EXPECT_NE(RowText(22, 28, 28), "─");
}

TEST(PanelDrawing, TitlesUpTo38CharactersWholeAndLongerOnesShortened) {
  Start();
  const struct { const char* path; const char* title; } cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDD\\", "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDD\\"},
      {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\", "C:\\...AAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\"},
  };
  for (const auto& c : cases) {
    LeftPath = c.path;
    RightPath = c.path;
    DrawPanel('L');
    DrawPanel('R');
    const std::string title = c.title;
    const std::string border = "╔════════════╤════════════╤════════════╗";
    std::string expected = "╔" + title;
    // The title covers the border from the second column on.
    const std::string rest = RowText(1, 2 + int(title.size()), 40);
    EXPECT_EQ(RowText(1, 1, 40), expected + rest) << c.path;
    EXPECT_EQ(rest, RowText(1, 42 + int(title.size()), 80));
    EXPECT_EQ(RowAttrs(1, 1, 40), "1F" + Attrs(0x3F, int(title.size())) + Attrs(0x1F, 39 - int(title.size())));
    EXPECT_EQ(RowAttrs(1, 41, 80), Attrs(0x1F, 40));  // inactive: no title background
  }
}

TEST(PanelDrawing, InfoLineAndCountLine) {
  Start();
  Fill(LeftPanel, 3);
  LeftEntries[2].Name = "REPORT.TXT";
  LeftEntries[2].Size = 1234;
  LeftEntries[2].Time = Stamp(1998, 3, 5, 9, 5, 40);
  LeftEntries[3].Time = Stamp(2026, 12, 22, 14, 30, 0);
  LeftEntries[3].Size = 3000000000LL;  // past 2 GiB: never wrapped
  LeftCursor = 2;
  DrawPanel('L');
  EXPECT_EQ(RowText(23, 1, 40), "╟report.txt       1234 5.3.1998    9:5 ╢");
  EXPECT_EQ(RowAttrs(23, 2, 39), Attrs(0x1B, 38));
  EXPECT_EQ(RowText(22, 1, 14), "║─3──────────┴");
  EXPECT_EQ(RowText(22, 15, 24), "3000001235");  // total size
  EXPECT_EQ(RowText(22, 28, 40), "────────────║");  // the stand-in DOS knows no drive: no figure
  EXPECT_EQ(RowAttrs(22, 1, 40), Attrs(0x1F, 40));
  LeftCursor = 3;
  DrawPanel('L');
  EXPECT_EQ(RowText(23, 1, 40), "╟f003.dat    300000000022.12.2026 14:30╢");  // ten digits in full
}

// A size that does not fit its cells is shown in K, M or G, as the free space is, and the
// sums stop at the largest figure; whole rows, so a figure running over shows. The info
// line's size has the ten cells up to the date: ten digits show in full, eleven in K.
TEST(PanelDrawing, SizesThatDoNotFitTheirCellsAreShownInUnitsAndSumsSaturate) {
  Start();
  const struct { int64_t size; const char* info; const char* count; } cases[] = {
      {999999999LL, "999999999 ", "║─2──────────┴1999999998──┴────────────║"},
      {1500000000LL, "1500000000", "║─2──────────┴3000000000──┴────────────║"},
      {5368709127LL, "5368709127", "║─2──────────┴10737418254─┴────────────║"},
      {9999999999LL, "9999999999", "║─2──────────┴19999999998─┴────────────║"},
      {10000000000LL, " 9765625K ", "║─2──────────┴20000000000─┴────────────║"},  // eleven digits
      {21474836480LL, "20971520K ", "║─2──────────┴42949672960─┴────────────║"},  // 20 GiB
      {999999999999LL, "976562499K", "║─2──────────┴1953124999K─┴────────────║"},
      {1099511627776LL, " 1048576M ", "║─2──────────┴2147483648K─┴────────────║"},  // 1 TiB
      {INT64_MAX, " 8388607T ", "║─2──────────┴8589934591G─┴────────────║"},  // the sum saturates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Fill(LeftPanel, 2);
    LeftEntries[1].Size = LeftEntries[2].Size = c.size;
    LeftEntries[1].Time = LeftEntries[2].Time = Stamp(2026, 12, 24, 3, 7, 0);
    LeftEntries[1].Marked = LeftEntries[2].Marked = 1;
    DrawPanel('L');
    EXPECT_EQ(RowText(23, 1, 40), std::string("╟f001.dat    ") + c.info + "24.12.2026  3:7 ╢");
    EXPECT_EQ(RowAttrs(23, 2, 39), Attrs(0x1B, 38));
    EXPECT_EQ(RowText(22, 1, 40), c.count);
    EXPECT_EQ(RowAttrs(22, 1, 40), Attrs(0x1F, 40));
    EXPECT_EQ(TotalSize, c.size == INT64_MAX ? INT64_MAX : 2 * c.size);
    EXPECT_EQ(MarkedSize, TotalSize);
    const std::string marked = "-2(" + std::to_string(MarkedSize) + ")";
    std::string summary = "╚═" + marked;
    for (size_t column = 3 + marked.size(); column <= 39; ++column) summary += "═";
    EXPECT_EQ(RowText(24, 1, 40), summary + "╝");
  }
}

TEST(PanelDrawing, EmptyPanelShowsBlankCellsACursorBarAndABlankInfoLine) {
  Start();
  Fill(LeftPanel, 5);
  LeftCount = 0;  // slots keep what an earlier reading left
  DrawPanel('L');
  EXPECT_EQ(RowText(2, 1, 40), NameRow("", "", ""));
  EXPECT_EQ(RowAttrs(2, 2, 13), Attrs(0x30, 12));
  EXPECT_EQ(RowAttrs(3, 2, 13), Attrs(0x1B, 12));
  EXPECT_EQ(RowText(23, 1, 40), "╟                                      ╢");
  EXPECT_EQ(RowText(22, 1, 16), "║─0──────────┴0─");
  EXPECT_EQ(TotalSize, 0);
}

TEST(PanelDrawing, ClampsAndClearPanelCells) {
  Start();
  Fill(RightPanel, 10);
  RightTop = 0;
  RightCursor = 11;  // past the count: becomes 1
  ActiveSide = 'R';
  DrawPanel('R');
  EXPECT_EQ(RightTop, 1);
  EXPECT_EQ(RightCursor, 1);
  EXPECT_EQ(RowAttrs(2, 42, 53), Attrs(0x30, 12));
  ClearPanelCells('R');
  EXPECT_EQ(RowText(2, 41, 80), NameRow("", "", ""));
  EXPECT_EQ(RowAttrs(2, 42, 53), Attrs(0x1B, 12));
  EXPECT_EQ(RowText(23, 41, 52), "╟f001.dat   ");  // nothing but the cells is drawn
}
