// Copying one file with the progress window: the window after every block, the copies byte
// for byte, and what happens when the source, the target or the disk fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/console/terminal_signals.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"
#include "support/pseudo_terminal.h"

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

// A directory is never copied and says so only after the title, without a wait; a file that
// cannot be read is left out of the copy, which the report that waits for a key says.
TEST_F(CopyProgress, ASourceThatCannotBeOpenedIsReportedAndADirectoryStaysSilent) {
  std::filesystem::create_directory(Drives.Host("SUBDIR"));
  std::filesystem::create_directory(Drives.Host("OUT"));
  std::filesystem::create_symlink("nowhere", Drives.Host("dangling.txt"));
  std::filesystem::create_symlink("loop.txt", Drives.Host("loop.txt"));
  const std::string blank = "║" + std::string(43, ' ') + "║";
  const std::string quietTop = "╔" + Title + Repeat("═", 20) + "╗";
  const std::string notFound = "║Error 2 файл не найден" + std::string(21, ' ') + "║";
  struct Case { const char* Source; std::string Top, Next; bool Waits; };
  const Case cases[] = {
      {"C:\\SUBDIR", "╔" + Title + "к файлу доступ запрещ", "ен" + std::string(42, ' ') + "║", false},
      {"C:\\MISSING.TXT", quietTop, notFound, true},
      {"C:\\DANGLING.TXT", quietTop, notFound, true},
      {"C:\\LOOP.TXT", quietTop, notFound, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source);
    Recorder.AtKeys.clear();
    if (c.Waits) Recorder.Press('x');
    CopyFileWithProgress(c.Source, "C:\\OUT\\COPY.TXT");
    ASSERT_EQ(Recorder.AtKeys.size(), c.Waits ? 1u : 0u);
    const Picture shown = c.Waits ? Recorder.AtKeys[0] : TakePicture();
    EXPECT_EQ(shown.Text(4, 18, 62), c.Top);
    EXPECT_EQ(shown.Text(5, 18, 62), c.Next);
    if (c.Waits) {
      EXPECT_EQ(shown.Text(6, 18, 62), "  PRESS ANY KEY (not RESET) " + std::string(16, ' ') + "║");
    }
    EXPECT_TRUE(std::filesystem::is_empty(Drives.Host("OUT")));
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

// A target that cannot be made ends that file's copy with its one report: no block is read,
// no "file not open" follows, and nothing is left pending.
TEST_F(CopyProgress, ATargetThatCannotBeCreatedIsReportedOnceAndTheCopyOfThatFileStops) {
  WriteHostFile(Drives.Host("SOURCE.DAT"), PatternBytes(120000));
  std::filesystem::create_directory(Drives.Host("TAKEN"));
  Recorder.Press('x');  // the report of the create
  Recorder.Press('y');  // left for whatever comes after
  CopyFileWithProgress("C:\\SOURCE.DAT", "C:\\TAKEN");
  EXPECT_EQ(Recorder.Keys.size(), 1u);
  EXPECT_TRUE(Recorder.Blocks.empty());
  ASSERT_EQ(Recorder.AtKeys.size(), 1u);
  EXPECT_EQ(Recorder.AtKeys[0].Text(5, 18, 62), "║Error 5 к файлу доступ запрещен" + std::string(12, ' ') + "║");
  EXPECT_TRUE(std::filesystem::is_directory(Drives.Host("TAKEN")));
  EXPECT_TRUE(std::filesystem::is_empty(Drives.Host("TAKEN")));
  EXPECT_EQ(PendingIoError, 0);
}

// On a real disk that fills up (a 64 KiB tmpfs, mounted in a child's own mount namespace):
// the block that fills it writes what fits, the report covers the read line, and the target
// is gone.
TEST_F(CopyProgress, AFullDiskIsReportedAndTheIncompleteTargetRemoved) {
  const std::string small = Drives.Root + "/SMALL", seen = Drives.Root + "/seen";
  std::filesystem::create_directory(small);
  WriteHostFile(Drives.Host("BIG.DAT"), PatternBytes(200000));
  // The child's findings, a line each, are checked here.
  const int result = InChildWithMount(small.c_str(), "size=64k", [&] {
    Recorder.Press('x');
    CopyFileWithProgress("C:\\BIG.DAT", "C:\\SMALL\\BIG.DAT");
    if (Recorder.AtKeys.empty() || Recorder.Blocks.empty()) return 1;
    WriteHostFile(seen, Recorder.AtKeys.back().Text(5, 18, 62) + "\n" + Recorder.Blocks.back().Text(9, 18, 62) +
                            "\n" + Recorder.Blocks.back().Text(10, 18, 62) + "\n" +
                            std::to_string(Recorder.Blocks.size()) + " blocks, " +
                            std::to_string(ContentsOf(small).size()) + " files, error " +
                            std::to_string(PendingIoError) + ", keys " + std::to_string(Recorder.Keys.size()));
    return 0;
  });
  if (result == MountNotPermitted) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadHostFile(seen), "║Error 101 ошибка записи на диск" + std::string(12, ' ') + "║\n" +
                                    Inside(" Записано 65536 байт") + "\n" + Bar(13) +
                                    "\n2 blocks, 0 files, error 0, keys 0");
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

namespace {
using DirContents = std::map<std::string, std::string>;
const std::string FullDiskReport = "║Error 101 ошибка записи на диск" + std::string(12, ' ') + "║";

// A fresh DST folder that holds one file of someone else's, which no copy may touch.
std::string FreshTarget(const TempDrives& drives, const std::string& other = "OTHER.DAT") {
  std::filesystem::remove_all(drives.Host("DST"));
  std::filesystem::create_directory(drives.Host("DST"));
  WriteHostFile(drives.Host("DST/" + other), "theirs");
  return drives.Host("DST");
}

void MapDrive(char letter, const std::string& hostDir) {
  setenv((std::string("QV_DRIVE_") + letter).c_str(), hostDir.c_str(), 1);
  char name[] = "quenvardolimbex";
  char* argv[] = {name, nullptr};
  InitDos(1, argv);
  ChangeDir("C:\\");
}

// One copy, in the kernel where it can or through the buffer only, with a key ready for a
// report: every picture of it (the blocks, then the reports), the bytes the kernel moved and
// the keys left unread.
struct OneWay {
  std::vector<std::vector<uint8_t>> Screens;
  int64_t KernelBytes;
  size_t KeysLeft;
};
OneWay CopyOneWay(RecordingBackend& recorder, bool inKernel, const std::string& source, const std::string& target) {
  recorder.Blocks.clear();
  recorder.AtKeys.clear();
  recorder.Keys.clear();
  recorder.Press('x');
  AllowKernelCopyForTests(inKernel);
  const int64_t before = KernelCopiedBytesForTests();
  CopyFileWithProgress(source, target);
  AllowKernelCopyForTests(true);
  OneWay way{{}, KernelCopiedBytesForTests() - before, recorder.Keys.size()};
  for (const auto* pictures : {&recorder.Blocks, &recorder.AtKeys}) {
    for (const Picture& picture : *pictures) way.Screens.push_back(picture.Cells);
    way.Screens.push_back({});  // between the blocks and the reports
  }
  return way;
}

// A process whose whole environment is one variable: its /proc/PID/environ holds exactly
// those bytes, while the host reports the file's size as 0.
struct ProcessWithEnvironment {
  pid_t Pid = -1;
  std::string Bytes;
  explicit ProcessWithEnvironment(size_t length) {
    std::string variable = "BIG=";
    while (variable.size() + 1 < length) variable += char('a' + variable.size() % 26);
    Bytes = variable + '\0';
    char sleep[] = "sleep", seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    char* envp[] = {variable.data(), nullptr};
    if (posix_spawnp(&Pid, "sleep", nullptr, nullptr, argv, envp) != 0) throw std::runtime_error("no sleep");
    // The spawn returns once the new program has replaced the child's memory, which may be
    // before the kernel has put its environment in: until then the file reads empty.
    const std::string environ = "/proc/" + std::to_string(Pid) + "/environ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadHostFile(environ) != Bytes) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no environment in " + environ);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ProcessWithEnvironment() {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
};
}  // namespace

// The name a copy's target took may stand for another file in the target's folder: a long
// name's alias, or the same name in other letter cases. Taking back a copy that failed must
// remove what the copy made, and that only.
TEST_F(CopyProgress, AnIncompleteCopyTakesBackTheFileItMadeAndNoOtherOfItsName) {
  struct Case { std::string Source, Other, DosName; };
  const Case cases[] = {
      {"My Document.docx", "My Document (old).docx", "MYDOCU~1.DOC"},
      {"ReadMe.TXT", "readme.txt", "README.TXT"},
  };
  std::filesystem::create_directory(Drives.Host("SRC"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source);
    WriteHostFile(Drives.Host("SRC/" + c.Source), PatternBytes(120000));
    const std::string target = FreshTarget(Drives, c.Other);
    Recorder.AtKeys.clear();
    Recorder.Press('x');
    LimitStoredBytesForTests(70000);  // the disk fills up in the second block
    CopyFileWithProgress("C:\\SRC\\" + c.DosName, "C:\\DST\\" + c.DosName);
    LimitStoredBytesForTests(-1);
    EXPECT_EQ(ContentsOf(target), (DirContents{{c.Other, "theirs"}}));
    ASSERT_EQ(Recorder.AtKeys.size(), 1u);
    EXPECT_EQ(Recorder.AtKeys[0].Text(5, 18, 62), FullDiskReport);
    EXPECT_TRUE(Recorder.Keys.empty());
    EXPECT_EQ(PendingIoError, 0);
  }
}

TEST_F(CopyProgress, AFileThatTookTheTargetsPlaceMeanwhileIsNotTakenBack) {
  WriteHostFile(Drives.Host("SOURCE.DAT"), PatternBytes(120000));
  const std::string target = FreshTarget(Drives);
  Recorder.AtKey = [&] {  // while the full disk is reported, another file takes the name
    Recorder.AtKey = nullptr;
    std::filesystem::remove(target + "/TARGET.DAT");
    WriteHostFile(target + "/TARGET.DAT", "newcomer");
  };
  Recorder.Press('x');
  Recorder.Press('x');
  LimitStoredBytesForTests(70000);
  CopyFileWithProgress("C:\\SOURCE.DAT", "C:\\DST\\TARGET.DAT");
  LimitStoredBytesForTests(-1);
  EXPECT_EQ(ContentsOf(target), (DirContents{{"OTHER.DAT", "theirs"}, {"TARGET.DAT", "newcomer"}}));
  // The full disk is the one report: that the copy it made is no longer there to take back
  // is no failure of anything (no "file not found").
  ASSERT_EQ(Recorder.AtKeys.size(), 1u);
  EXPECT_EQ(Recorder.AtKeys[0].Text(5, 18, 62), FullDiskReport);
  EXPECT_EQ(Recorder.Keys.size(), 1u);
  EXPECT_EQ(PendingIoError, 0);
}

// The host copies in its kernel where it can; the window, the reports and the files must
// not tell the two ways apart, on a disk that fills up either.
TEST_F(CopyProgress, CopiesInTheKernelAndThroughTheBufferShowAndLeaveTheSame) {
  struct Case { size_t Size; int64_t StoreLimit; };
  // Past 8 MiB the kernel copies a second run ahead of the blocks, from a page-aligned start.
  constexpr size_t PastARun = 8 * 1024 * 1024 + 70000;
  const Case cases[] = {{0, -1},         {50000, -1},      {160000, -1},
                        {160000, 70000}, {160000, 100000}, {PastARun, -1},
                        {PastARun, 8400000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + " bytes, room for " + std::to_string(c.StoreLimit));
    const std::string bytes = PatternBytes(c.Size);
    WriteHostFile(Drives.Host("SOURCE.DAT"), bytes);
    DirContents want = {{"OTHER.DAT", "theirs"}};
    if (c.StoreLimit < 0) want["TARGET.DAT"] = bytes;
    OneWay ways[2];
    for (const bool inKernel : {true, false}) {
      SCOPED_TRACE(inKernel ? "in the kernel" : "through the buffer");
      const std::string target = FreshTarget(Drives);
      LimitStoredBytesForTests(c.StoreLimit);
      ways[inKernel] = CopyOneWay(Recorder, inKernel, "C:\\SOURCE.DAT", "C:\\DST\\TARGET.DAT");
      LimitStoredBytesForTests(-1);
      EXPECT_EQ(ways[inKernel].KernelBytes > 0, inKernel && c.Size > 0);
      EXPECT_EQ(ContentsOf(target), want);
      EXPECT_EQ(ways[inKernel].KeysLeft, c.StoreLimit >= 0 ? 0u : 1u);  // a report takes the key
      EXPECT_EQ(PendingIoError, 0);
    }
    EXPECT_EQ(ways[true].Screens, ways[false].Screens);
    EXPECT_GE(ways[true].Screens.size(), 3u);
  }
}

// The same on a real disk that fills up: the source and the target on one small tmpfs,
// where the kernel copies what fits and then says ENOSPC.
TEST_F(CopyProgress, OnARealFullDiskTheKernelAndTheBufferShowAndLeaveTheSame) {
  const std::string small = Drives.Host("SMALL");
  std::filesystem::create_directory(small);
  constexpr int Alike = 0, KernelUnused = 1, ScreensDiffer = 2, TargetLeft = 3, NoReport = 4;
  const int result = InChildWithMount(small.c_str(), "size=64k", [&] {
    WriteHostFile(small + "/SOURCE.DAT", PatternBytes(40000));
    OneWay ways[2];
    for (const bool inKernel : {true, false}) {
      std::filesystem::remove_all(small + "/DST");
      std::filesystem::create_directory(small + "/DST");
      ways[inKernel] = CopyOneWay(Recorder, inKernel, "C:\\SMALL\\SOURCE.DAT", "C:\\SMALL\\DST\\TARGET.DAT");
      if (!ContentsOf(small + "/DST").empty()) return TargetLeft;
      if (Recorder.AtKeys.size() != 1 || Recorder.AtKeys[0].Text(5, 18, 62) != FullDiskReport) return NoReport;
    }
    if (ways[true].KernelBytes == 0 || ways[false].KernelBytes != 0) return KernelUnused;
    return ways[true].Screens == ways[false].Screens ? Alike : ScreensDiffer;
  });
  if (result == MountNotPermitted) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, Alike);
}

// Files under /proc report a size of 0 whatever they hold, files under /sys 4096: the copy
// reads on until a read comes back empty, and the bars stop at their 41 cells.
TEST_F(CopyProgress, ASourceIsReadUntilAReadComesBackEmptyWhateverSizeItReports) {
  const ProcessWithEnvironment process(120000);
  MapDrive('P', "/proc/" + std::to_string(process.Pid));
  MapDrive('S', "/sys/devices/system/cpu");
  const std::string online = ReadHostFile("/sys/devices/system/cpu/online");
  ASSERT_FALSE(online.empty());
  struct Case { std::string Source, Bytes; int64_t Size; std::vector<Pass> Passes; };
  const Case cases[] = {
      {"P:\\ENVIRON", process.Bytes, 0, {{50000, 40}, {100000, 40}, {120000, 40}}},
      {"S:\\ONLINE", online, 4096, {{int64_t(online.size()), 0}}},
  };
  Recorder.AtBlock = [&] {
    if (Recorder.Blocks.size() > 10) throw std::runtime_error("the copy never ends");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source);
    const std::string target = FreshTarget(Drives);
    Recorder.Blocks.clear();
    CopyFileWithProgress(c.Source, "C:\\DST\\COPY.DAT");
    EXPECT_EQ(ContentsOf(target), (DirContents{{"OTHER.DAT", "theirs"}, {"COPY.DAT", c.Bytes}}));
    ASSERT_EQ(Recorder.Blocks.size(), c.Passes.size());
    for (size_t i = 0; i < c.Passes.size(); ++i) {
      const Pass& pass = c.Passes[i];
      const WindowRows want = Expected(c.Size, pass.Total, pass.Bar, pass.Total, pass.Bar);
      EXPECT_EQ(ProgressRows(Recorder.Blocks[i]).Text, want.Text) << "block " << i + 1;
      EXPECT_EQ(ProgressRows(Recorder.Blocks[i]).Colours, want.Colours) << "block " << i + 1;
    }
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_TRUE(Recorder.Keys.empty());
  }
}

// A close that fails (NFS, some full disks report a write-back failure only there) leaves a
// target that may miss bytes: it is reported and taken back like any incomplete copy.
TEST_F(CopyProgress, ATargetWhoseCloseFailsIsReportedAndTakenBack) {
  WriteHostFile(Drives.Host("SOURCE.DAT"), PatternBytes(70000));
  for (const int error : {EIO, ENOSPC, EDQUOT}) {
    SCOPED_TRACE(error);
    const std::string target = FreshTarget(Drives);
    Recorder.Blocks.clear();
    Recorder.AtKeys.clear();
    Recorder.Press('x');
    FailNextCloseForTests(error);
    CopyFileWithProgress("C:\\SOURCE.DAT", "C:\\DST\\TARGET.DAT");
    EXPECT_EQ(Recorder.Blocks.size(), 2u);
    ASSERT_EQ(Recorder.AtKeys.size(), 1u);
    EXPECT_EQ(Recorder.AtKeys[0].Text(5, 18, 62), FullDiskReport);
    EXPECT_EQ(ContentsOf(target), (DirContents{{"OTHER.DAT", "theirs"}}));
    EXPECT_TRUE(Recorder.Keys.empty());
    EXPECT_EQ(PendingIoError, 0);
  }
}

// Ctrl+C ends the program at once, in the middle of a block loop or while a report waits:
// the target is never left short, and the file of its DOS name in other letters stays. Run
// in a child, as the real break ends the process.
TEST_F(CopyProgress, CtrlCDuringACopyTakesBackTheTargetBeforeTheProcessEnds) {
  enum class Moment { BetweenBlocks, AtAFullDiskReport, AtAFailedCloseReport };
  WriteHostFile(Drives.Host("ReadMe.TXT"), PatternBytes(160000));
  for (const Moment moment : {Moment::BetweenBlocks, Moment::AtAFullDiskReport, Moment::AtAFailedCloseReport}) {
    SCOPED_TRACE(int(moment));
    const std::string target = FreshTarget(Drives, "readme.txt");
    constexpr int Ended = 0, TargetNotThere = 1, OtherEnd = 2, NoEnd = 3;
    const int result = InChild([&] {
      AllowUnnamedFilesForTests(false);  // a new target under a hidden name, for the take-back to find
      bool targetThere = false;
      const auto pressBreak = [&] {
        targetThere = HostNamesIn(target).size() == 2;  // its hidden new file beside the other
        Recorder.Break = true;
      };
      if (moment == Moment::BetweenBlocks) Recorder.AtBlock = pressBreak;
      else Recorder.AtKey = pressBreak;
      Recorder.Press('x');
      if (moment == Moment::AtAFullDiskReport) LimitStoredBytesForTests(70000);
      if (moment == Moment::AtAFailedCloseReport) FailNextCloseForTests(EIO);
      try {
        CopyFileWithProgress("C:\\README.TXT", "C:\\DST\\README.TXT");
      } catch (const ProcessEnd& end) {
        return end.Code != 255 ? OtherEnd : targetThere ? Ended : TargetNotThere;
      }
      return NoEnd;
    });
    EXPECT_EQ(result, Ended);
    EXPECT_EQ(ContentsOf(target), (DirContents{{"readme.txt", "theirs"}}));
  }
}

// A signal that ends the process in the middle of a copy (SIGTERM, SIGHUP: the terminal was
// closed; a second SIGINT before the first was acted on) takes the partial target back too,
// from the handler that restores the terminal, and nothing else of its DOS name.
TEST_F(CopyProgress, ASignalThatEndsTheProcessMidCopyTakesBackTheTarget) {
  WriteHostFile(Drives.Host("ReadMe.TXT"), PatternBytes(160000));
  // The recording backend never looks at the first SIGINT: it is not acted on.
  struct Case { int Signal, Times; };
  for (const Case c : {Case{SIGTERM, 1}, Case{SIGHUP, 1}, Case{SIGINT, 2}}) {
    SCOPED_TRACE(c.Signal);
    const std::string target = FreshTarget(Drives, "readme.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const PseudoTerminal own;  // what the handler gives back goes there, not to the tests' terminal
      own.TakeAsStandardStreams();
      InstallTerminalSignals("", own.Mode());
      AllowUnnamedFilesForTests(false);  // a new target under a hidden name, for the take-back to find
      Recorder.AtBlock = [&] {
        if (HostNamesIn(target).size() != 2) return;  // its hidden new file not yet made
        for (int i = 0; i < c.Times; ++i) raise(c.Signal);
      };
      CopyFileWithProgress("C:\\README.TXT", "C:\\DST\\README.TXT");
      _exit(0);  // the signal never came: the copy ran whole
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.Signal);
    EXPECT_EQ(ContentsOf(target), (DirContents{{"readme.txt", "theirs"}}));
  }
}
