// Sparse sources far larger than their data: a file that is one hole copies as one pass and
// takes no room, and the bars of a file past 4 GiB stand at the fraction copied so far.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "commands/command_fixture.h"
#include "commands/commands.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_test_seams.h"
#include "shell/program_state.h"

namespace {
constexpr int64_t GiB = int64_t(1) << 30;
constexpr int BarCells = 41;
// Screen rows of the progress window's count lines and bars, and the bars' columns.
constexpr int ReadLineRow = 6, ReadBarRow = 7, WrittenLineRow = 9, WrittenBarRow = 10;
constexpr int BarFrom = 20, BarTo = BarFrom + BarCells - 1;

// The black cells a bar starts with; -1 when the row is not such cells and then shade up to
// its 41st cell.
int FilledCells(const Picture& picture, int row) {
  const std::string cells = Cp(picture.Text(row, BarFrom, BarTo));
  const size_t filled = cells.find_first_not_of(' ');
  const size_t counted = filled == std::string::npos ? cells.size() : filled;
  if (cells.substr(counted) != std::string(size_t(BarCells) - counted, char(0xB0))) return -1;
  return int(counted);
}

// The count line of a picture, between the window's borders.
std::string CountLine(const std::string& label, int64_t count) {
  const std::string text = " " + label + " " + std::to_string(count) + " байт";
  return "║ " + text + std::string(size_t(43 - 1 - int(Cp(text).size())), ' ') + "║";
}

// A file of the given size whose only data is the given bytes at the given offset.
void MakeSparse(const std::string& path, int64_t size, int64_t at, const std::string& data) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  if (!data.empty()) {
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), at), ssize_t(data.size()));
  }
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

struct stat StatOf(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) info.st_size = -1;
  return info;
}

class CopyLargeSparse : public ::testing::Test {
 protected:
  RecordingBackend& Recorder = FreshRecordingConsole();
  TempDrives Drives;
};
}  // namespace

// No data block at all: one pass however long the file, and a copy that takes no block.
TEST_F(CopyLargeSparse, AFileThatIsOneHoleCopiesInOnePassAndTakesNoRoom) {
  constexpr int64_t Size = 2 * GiB;
  MakeSparse(Drives.Host("HOLE.IMG"), Size, 0, "");
  if (StatOf(Drives.Host("HOLE.IMG")).st_blocks != 0) GTEST_SKIP() << "this file system keeps no holes";
  for (const bool inKernel : {true, false}) {
    SCOPED_TRACE(inKernel ? "in the kernel" : "through the buffer");
    Recorder.Blocks.clear();
    AllowKernelCopyForTests(inKernel);
    const auto start = std::chrono::steady_clock::now();
    CopyFileWithProgress("C:\\HOLE.IMG", "C:\\COPY.IMG");
    const auto took = std::chrono::steady_clock::now() - start;
    AllowKernelCopyForTests(true);
    EXPECT_EQ(PendingIoError, 0);
    const struct stat copy = StatOf(Drives.Host("COPY.IMG"));
    EXPECT_EQ(copy.st_size, Size);
    EXPECT_EQ(copy.st_blocks, 0);
    ASSERT_EQ(Recorder.Blocks.size(), 1u);
    EXPECT_EQ(Recorder.Blocks[0].Text(ReadLineRow, 18, 62), CountLine("Прочитано", Size));
    EXPECT_EQ(Recorder.Blocks[0].Text(WrittenLineRow, 18, 62), CountLine("Записано", Size));
    EXPECT_EQ(FilledCells(Recorder.Blocks[0], ReadBarRow), 40);
    EXPECT_EQ(FilledCells(Recorder.Blocks[0], WrittenBarRow), 40);
    EXPECT_LT(took, std::chrono::seconds(1));  // a few calls, not 2 GiB of zeros moved
    std::remove(Drives.Host("COPY.IMG").c_str());
  }
}

// 6 GiB whose data starts at 4.5 GiB: until the last hole, 3/4 of the file is copied and
// both bars show 30 black cells of 41; the last pass fills them.
TEST_F(CopyLargeSparse, BarsPastFourGibibytesStandAtTheFractionCopied) {
  constexpr int64_t Size = 6 * GiB, DataAt = Size / 4 * 3;
  const std::string data = PatternBytes(120000);
  MakeSparse(Drives.Host("BIG.IMG"), Size, DataAt, data);
  if (StatOf(Drives.Host("BIG.IMG")).st_blocks * 512 >= Size) GTEST_SKIP() << "this file system keeps no holes";
  CopyFileWithProgress("C:\\BIG.IMG", "C:\\COPY.IMG");
  EXPECT_EQ(PendingIoError, 0);
  ASSERT_GE(Recorder.Blocks.size(), 3u);
  const Picture& first = Recorder.Blocks.front();
  const std::string total = "Всего " + std::to_string(Size) + " байт ";
  std::string bottom = "╚══" + total;
  for (size_t i = Cp(total).size(); i < 41; ++i) bottom += "═";
  EXPECT_EQ(first.Text(19, 18, 62), bottom + "╝");
  EXPECT_EQ(first.Text(ReadLineRow, 18, 62), CountLine("Прочитано", DataAt));
  EXPECT_EQ(first.Text(WrittenLineRow, 18, 62), CountLine("Записано", DataAt));
  for (size_t i = 0; i + 1 < Recorder.Blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 1));
    EXPECT_EQ(FilledCells(Recorder.Blocks[i], ReadBarRow), 30);
    EXPECT_EQ(FilledCells(Recorder.Blocks[i], WrittenBarRow), 30);
  }
  const Picture& last = Recorder.Blocks.back();
  EXPECT_EQ(last.Text(ReadLineRow, 18, 62), CountLine("Прочитано", Size));
  EXPECT_EQ(FilledCells(last, ReadBarRow), 40);
  EXPECT_EQ(FilledCells(last, WrittenBarRow), 40);
  const struct stat copy = StatOf(Drives.Host("COPY.IMG"));
  EXPECT_EQ(copy.st_size, Size);
  EXPECT_LT(copy.st_blocks * 512, 1 << 20);
  const int in = open(Drives.Host("COPY.IMG").c_str(), O_RDONLY);
  std::string got(data.size(), '\0');
  EXPECT_EQ(pread(in, got.data(), got.size(), DataAt), ssize_t(got.size()));
  close(in);
  EXPECT_TRUE(got == data);
}
