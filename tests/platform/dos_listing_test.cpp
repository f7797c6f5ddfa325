// The directory search over host directories: order, 8.3 names and aliases, attributes,
// sizes and times, and that every name a listing shows leads back to its host file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/code_page_866.h"
#include "platform/dos.h"
#include "support/dos_sandbox.h"

using Names = std::vector<std::string>;

// Order goes by the bytes of the upper-case DOS names: "1" before the letters, "_" after "Z". In
// the root there is no "." or "..", and HOME stands there beside SUB although the test never made
// it. The *.TXT pattern matches neither dot entry.
TEST(DosListing, DotEntriesFirstThenDosNameOrderAndNoDotsAtTheRoot) {
  DosSandbox box;
  box.Dir("sub");
  for (const char* name : {"zeta.txt", "Alpha", "b.c", "_under", "1st"}) box.File(std::string("sub/") + name);
  EXPECT_EQ(NamesOf(ListDos("C:\\SUB\\*.*")), (Names{".", "..", "1ST", "ALPHA", "B.C", "ZETA.TXT", "_UNDER"}));
  EXPECT_EQ(NamesOf(ListDos("C:\\*.*")), (Names{"HOME", "SUB"}));
  EXPECT_EQ(NamesOf(ListDos("C:\\SUB\\*.TXT")), (Names{"ZETA.TXT"}));
}

// A name that does not fit 8.3 gets a stem, "~" and a number. The whole base stays within eight
// characters, so the tenth alias gives up a stem letter: LONGST~9 is followed by LONGS~10.
TEST(DosListing, AliasesAreNumberedInHostByteOrderWithinAStem) {
  DosSandbox box;
  for (int i = 1; i <= 10; ++i) box.File("longstem" + std::to_string(i) + ".data");
  box.File("README.TXT");
  // Both spellings want README.TXT. Upper case sorts first in byte order, so this one gets the
  // alias README~1.TXT.
  box.File("readme.txt");
  box.File("a very long name.html");
  // Only the last dot starts an extension, and earlier dots are dropped: x.y.z becomes XY~1.Z.
  box.File("x.y.z");
  box.File(".profile");
  const Names expected = {"AVERYL~1.HTM", "LONGST~1.DAT", "LONGST~2.DAT",
                          "LONGST~3.DAT", "LONGST~4.DAT", "LONGST~5.DAT",  "LONGST~6.DAT",
                          "LONGST~7.DAT", "LONGST~8.DAT", "LONGST~9.DAT",  "LONGS~10.DAT",
                          "PROFIL~1",     "README.TXT",   "README~1.TXT",  "XY~1.Z"};
  Names shown = NamesOf(ListDos("C:\\*.*"));
  // HOME is in every sandbox root, so it is taken out before the comparison.
  std::erase(shown, "HOME");
  EXPECT_EQ(shown, expected);
  // longstem1, longstem10, longstem2 ... in byte order: ~2 is longstem10, ~10 is longstem9.
  EXPECT_EQ(HostPathOf("C:\\LONGST~2.DAT"), box.Host("longstem10.data"));
  // Lower-case DOS names must find the same host file.
  EXPECT_EQ(HostPathOf("C:\\longs~10.dat"), box.Host("longstem9.data"));
  EXPECT_EQ(HostPathOf("C:\\README.TXT"), box.Host("README.TXT"));
  EXPECT_EQ(HostPathOf("C:\\readme~1.txt"), box.Host("readme.txt"));
}

namespace {
// Sets both the access and the modification time from a local clock time. A failed ASSERT here
// leaves only this helper, and the calling test runs on.
void SetTime(const DosSandbox& box, const std::string& name, int year, int month, int day, int hour, int minute,
             int second) {
  struct tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // With -1, mktime itself works out whether summer time applies, so the hour given is the hour on
  // the local clock.
  t.tm_isdst = -1;
  const timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, box.Host(name).c_str(), times, 0), 0);
}

std::vector<uint16_t> Stamp(uint32_t packed) {
  const StampParts p = UnpackStamp(packed);
  return {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second};
}
}  // namespace

TEST(DosListing, SizesAttributesAndLocalTimesClampedToTheDosRange) {
  DosSandbox box;
  box.Dir("d");
  box.File("d/seven.txt", "1234567");
  box.File("d/.cfg", "x");
  box.Dir("d/inner");
  box.File("d/old", "");
  box.File("d/future", "");
  SetTime(box, "d/seven.txt", 2001, 9, 8, 17, 45, 31);
  SetTime(box, "d/old", 1970, 1, 2, 3, 4, 5);
  SetTime(box, "d/future", 2200, 1, 1, 0, 0, 0);
  const std::vector<ListedEntry> listed = ListDos("C:\\D\\*.*");
  // This must stop the test on a mismatch, since the checks below index both lists by position.
  ASSERT_EQ(NamesOf(listed), (Names{".", "..", "CFG~1", "FUTURE", "INNER", "OLD", "SEVEN.TXT"}));
  struct Expect {
    uint8_t Attr;
    int64_t Size;
  };
  // Rows follow the names asserted above. The third is CFG~1, hidden because its host name starts
  // with a dot.
  const Expect expected[] = {{AttrDirectory, 0}, {AttrDirectory, 0}, {AttrHidden | AttrArchive, 1},
                             {AttrArchive, 0},   {AttrDirectory, 0}, {AttrArchive, 0},
                             {AttrArchive, 7}};
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].Attr, expected[i].Attr) << listed[i].Name;
    EXPECT_EQ(listed[i].Size, expected[i].Size) << listed[i].Name;
  }
  // DOS keeps seconds in steps of two, so 31 comes back as 30.
  EXPECT_EQ(Stamp(listed[6].Time), (std::vector<uint16_t>{2001, 9, 8, 17, 45, 30}));
  // A time before the range becomes the very first stamp as a whole: 1970 does not keep its month,
  // day or hour.
  EXPECT_EQ(Stamp(listed[5].Time), (std::vector<uint16_t>{1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(Stamp(listed[3].Time), (std::vector<uint16_t>{2107, 12, 31, 23, 59, 58}));
}

// The mask adds to the plain files and never filters them out: hidden and system entries and
// directories need their own bit, while the read-only and archive bits change nothing.
TEST(DosListing, AttributeMaskLeavesOutHiddenSystemAndDirectoriesNotAskedFor) {
  DosSandbox box;
  box.Dir("d/inner");
  box.File("d/plain.txt");
  box.File("d/.secret");
  // A FIFO is neither a regular file nor a directory, and it is listed only when system entries
  // are asked for.
  ASSERT_EQ(mkfifo(box.Host("d/fifo").c_str(), 0644), 0);
  struct Case {
    uint8_t Mask;
    Names Expected;
  };
  const Case cases[] = {
      {0x00, {"PLAIN.TXT"}},
      {AttrReadOnly | AttrArchive, {"PLAIN.TXT"}},
      {AttrDirectory, {".", "..", "INNER", "PLAIN.TXT"}},
      {AttrHidden, {"PLAIN.TXT", "SECRET~1"}},
      {AttrSystem, {"FIFO", "PLAIN.TXT"}},
      {0x37, {".", "..", "FIFO", "INNER", "PLAIN.TXT", "SECRET~1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesOf(ListDos("C:\\D\\*.*", c.Mask)), c.Expected) << int(c.Mask);
  // A directory that exists but holds no match gives 18, and a directory that does not exist gives
  // 3.
  FirstEntry("C:\\D\\NOSUCH.*", 0x37);
  EXPECT_EQ(SearchError, 18);
  FirstEntry("C:\\NODIR\\*.*", 0x37);
  EXPECT_EQ(SearchError, 3);
  FirstEntry("C:\\D\\*.*", 0x37);
  EXPECT_EQ(PendingIoError, 0);  // searches report through SearchError alone
}

// The host directory changes after it has been listed, so names remembered from the first listing
// would fail here.
TEST(DosListing, ANewEntryShowsInTheNextListingAtOnce) {
  DosSandbox box;
  box.Dir("d");
  EXPECT_EQ(NamesOf(ListDos("C:\\D\\*.*")), (Names{".", ".."}));
  box.File("d/new.txt");
  EXPECT_EQ(NamesOf(ListDos("C:\\D\\*.*")), (Names{".", "..", "NEW.TXT"}));
  EXPECT_EQ(HostPathOf("C:\\D\\NEW.TXT"), box.Host("d/new.txt"));
  box.File("d/a long name.txt");
  // No listing comes between the creation and this lookup, so the alias must resolve without one.
  EXPECT_EQ(HostPathOf("C:\\D\\ALONGN~1.TXT"), box.Host("d/a long name.txt"));
}
