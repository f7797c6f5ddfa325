// Untyped files of record size 1, the heap of 60,000 bytes, and running a host program
// with its command tail as one argument and the console handed over meanwhile.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "support/dos_sandbox.h"
#include "support/screen.h"

TEST(DosFiles, BlockReadsAndWritesMoveWhatTheyCanAndReportTheCount) {
  DosSandbox box;
  DosFile out;
  AssignFile(out, "C:\\DATA.BIN");
  RewriteBlocks(out);
  EXPECT_EQ(BlockWrite(out, "0123456789", 10), 10u);
  EXPECT_EQ(FileSizeOf(out), 10);
  CloseFile(out);
  EXPECT_EQ(TakeIoError(), 0);

  DosFile in;
  AssignFile(in, "c:\\data.bin");
  OpenMode = 0;
  ResetBlocks(in);
  char buffer[8] = {};
  EXPECT_FALSE(EndOfFile(in));
  EXPECT_EQ(BlockRead(in, buffer, 8), 8u);
  EXPECT_EQ(BlockRead(in, buffer, 8), 2u);  // short is no failure
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_TRUE(EndOfFile(in));
  EXPECT_EQ(BlockWrite(in, "x", 1), 0u);  // opened for reading only
  EXPECT_EQ(TakeIoError(), 5);
  CloseFile(in);
  EXPECT_EQ(TakeIoError(), 0);

  OpenMode = 1;
  ResetBlocks(in);
  EXPECT_EQ(BlockRead(in, buffer, 1), 0u);  // opened for writing only
  EXPECT_EQ(TakeIoError(), 5);
  CloseFile(in);
  OpenMode = 7;
  ResetBlocks(in);
  EXPECT_EQ(TakeIoError(), 12);
  EXPECT_EQ(box.Read("DATA.BIN"), "0123456789");
}

// The position and size a file record keeps must not hide what another writer does to the
// file while it is open: the end moves on when the file grows and back when it shrinks.
TEST(DosFiles, EndOfFileFollowsAFileThatGrowsOrShrinksWhileOpen) {
  DosSandbox box;
  box.File("live.bin", "abcd");
  DosFile in;
  AssignFile(in, "C:\\LIVE.BIN");
  OpenMode = 0;
  ResetBlocks(in);
  EXPECT_EQ(FileSizeOf(in), 4);
  char buffer[8] = {};
  EXPECT_EQ(BlockRead(in, buffer, 4), 4u);
  EXPECT_TRUE(EndOfFile(in));
  box.File("live.bin", "abcdefgh");  // rewritten in place, longer
  EXPECT_FALSE(EndOfFile(in));
  EXPECT_EQ(FileSizeOf(in), 8);
  EXPECT_EQ(BlockRead(in, buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  ASSERT_EQ(truncate(box.Host("live.bin").c_str(), 5), 0);
  EXPECT_EQ(BlockRead(in, buffer, 8), 0u);
  EXPECT_TRUE(EndOfFile(in));  // the read that met the end takes the size again
  EXPECT_EQ(FileSizeOf(in), 5);
  CloseFile(in);
  EXPECT_EQ(TakeIoError(), 0);
}

// A source that ends in a hole: once the hole is passed, no data lies ahead, and a count
// of bytes to read taken from it is 0, never a negative figure turned into a huge one. Data
// that arrives at the end later is found again.
TEST(DosFiles, PastATrailingHoleNoDataLiesAheadUntilTheFileGrows) {
  constexpr int64_t DataBytes = 65536, HoleBytes = 64 << 20;
  DosSandbox box;
  box.File("tail.img", std::string(DataBytes, 'd'));
  ASSERT_EQ(truncate(box.Host("tail.img").c_str(), DataBytes + HoleBytes), 0);
  struct stat info{};
  ASSERT_EQ(stat(box.Host("tail.img").c_str(), &info), 0);
  if (int64_t(info.st_blocks) * 512 >= DataBytes + HoleBytes) GTEST_SKIP() << "this file system keeps no holes";
  DosFile in, out;
  AssignFile(in, "C:\\TAIL.IMG");
  AssignFile(out, "C:\\COPY.IMG");
  OpenMode = 0;
  ResetBlocks(in);
  RewriteBlocks(out);
  std::string buffer(DataBytes, '\0');
  EXPECT_EQ(DataAhead(in), DataBytes);
  EXPECT_EQ(BlockRead(in, buffer.data(), uint32_t(DataBytes)), uint32_t(DataBytes));
  EXPECT_EQ(SkipHole(in, out), HoleBytes);
  EXPECT_EQ(DataAhead(in), 0);
  EXPECT_TRUE(EndOfFile(in));
  const int appended = open(box.Host("tail.img").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appended, 0);
  ASSERT_EQ(write(appended, "more", 4), 4);
  close(appended);
  EXPECT_FALSE(EndOfFile(in));
  EXPECT_EQ(SkipHole(in, out), 0);
  EXPECT_EQ(DataAhead(in), 4);
  CloseFile(in);
  CloseFile(out);
  EXPECT_EQ(TakeIoError(), 0);
}

TEST(DosFiles, AnEmptyFileIsAtItsEndAtOnceAndRewriteEmptiesAFile) {
  DosSandbox box;
  box.File("old.txt", "old contents");
  DosFile file;
  AssignFile(file, "C:\\OLD.TXT");
  RewriteBlocks(file);
  EXPECT_EQ(FileSizeOf(file), 0);
  EXPECT_TRUE(EndOfFile(file));
  CloseFile(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(box.Read("old.txt"), "");
}

TEST(DosFiles, SameHostFileSeesThroughAliasesCaseAndLinks) {
  DosSandbox box;
  box.File("Long Name.txt", "x");
  box.File("other.txt", "x");
  ASSERT_EQ(symlink(box.Host("other.txt").c_str(), box.Host("link.txt").c_str()), 0);
  EXPECT_TRUE(SameHostFile("C:\\LONGNA~1.TXT", "c:\\longna~1.txt"));
  EXPECT_TRUE(SameHostFile("C:\\OTHER.TXT", "C:\\LINK.TXT"));
  EXPECT_FALSE(SameHostFile("C:\\OTHER.TXT", "C:\\LONGNA~1.TXT"));
  EXPECT_FALSE(SameHostFile("C:\\MISSING.TXT", "C:\\MISSING.TXT"));
}

TEST(DosFiles, HeapHoldsOneCopyBufferAtATime) {
  void* first = GetBlock(50000);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetBlock(50000), nullptr);
  void* small = GetBlock(10000);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(GetBlock(1000), nullptr);
  FreeBlock(first, 50000);
  void* again = GetBlock(50000);
  EXPECT_EQ(again, first);
  FreeBlock(small, 10000);
  FreeBlock(again, 50000);
  void* whole = GetBlock(HeapSize);  // freed neighbours join again
  EXPECT_NE(whole, nullptr);
  FreeBlock(whole, HeapSize);
}

namespace {
// A tool that records its arguments, one a line, and where it ran.
void MakeRecorder(const DosSandbox& box, const std::string& name) {
  box.File(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + box.Host("args.out") +
                     "\"\npwd >> \"" + box.Host("args.out") + "\"\n");
  chmod(box.Host(name).c_str(), 0755);
}
}  // namespace

TEST(DosFiles, RunProgramPassesTheTailAsOneUnevaluatedArgument) {
  HeadlessBackend& backend = FreshConsole();
  DosSandbox box;
  MakeRecorder(box, "home/Hiew.Exe");
  box.Dir("work");
  ChangeDir("C:\\WORK");
  const std::string tail = "C:\\WORK\\$(touch x);`y` *.*";  // a name to be made, as Shift+F4 hands on
  RunProgram("Z:\\Hiew.Exe", tail, PathUse::ToMake);
  EXPECT_EQ(SearchError, 0);
  EXPECT_EQ(box.Read("args.out"), tail + "\n" + box.Host("work") + "\n");
  EXPECT_EQ(backend.Suspends, 1);
  EXPECT_EQ(backend.Resumes, 1);
  EXPECT_EQ(PendingIoError, 0);
}

TEST(DosFiles, RunProgramReportsMissingAndNotExecutableFiles) {
  HeadlessBackend& backend = FreshConsole();
  DosSandbox box;
  box.File("home/plain.txt", "not a program");
  box.File("home/badexec", "no shebang and no format\n");
  chmod(box.Host("home/badexec").c_str(), 0755);
  box.File("x");  // the tail, a file that is there
  struct Case {
    const char* Path;
    uint16_t Code;
  };
  const Case cases[] = {{"Z:\\MISSING.EXE", 2}, {"Q:\\TOOL.EXE", 2}, {"Z:\\PLAIN.TXT", 5}, {"Z:\\", 2},
                        {"Z:\\BADEXEC", 5}};
  // No file here is a DOS program: handing them to DOSBox's runner, or to a runner that is
  // missing, changes nothing.
  const char* const runners[] = {nullptr, QV_TOOLS_DIR "/run-dos", "/nonexistent/run-dos"};
  for (const char* runner : runners) {
    if (runner) setenv("QV_RUN_DOS", runner, 1);
    for (const Case& c : cases) {
      RunProgram(c.Path, "x");
      EXPECT_EQ(SearchError, c.Code) << c.Path << " " << (runner ? runner : "");
    }
  }
  unsetenv("QV_RUN_DOS");
  EXPECT_EQ(backend.Suspends, backend.Resumes);
}

// EraseFile of a name the variable did not make itself removes the file that the name shows
// in a listing, and no other host file that shares its DOS name in other letters or that
// differs only where an alias cuts it short.
TEST(DosFiles, EraseByNameRemovesTheFileTheNameShowsAndNoOther) {
  struct Case { const char* Shown; const char* Other; const char* DosName; };
  const Case cases[] = {
      {"ReadMe.TXT", "readme.txt", "README.TXT"},             // the first in byte order keeps the name
      {"Very long name.txt", "Very long a.txt", "VERYLO~2.TXT"},  // numbered in host-name order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shown);
    DosSandbox box;
    box.Dir("D");
    box.File(std::string("D/") + c.Shown, "shown");
    box.File(std::string("D/") + c.Other, "other");
    const std::vector<std::string> names = NamesOf(ListDos("C:\\D\\*.*"));
    ASSERT_NE(std::find(names.begin(), names.end(), c.DosName), names.end());
    DosFile file;
    AssignFile(file, std::string("C:\\D\\") + c.DosName);
    EraseFile(file);
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_EQ(HostNamesIn(box.Host("D")), std::vector<std::string>{c.Other});
    EXPECT_EQ(box.Read(std::string("D/") + c.Other), "other");
  }
}
