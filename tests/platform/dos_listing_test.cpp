// The directory search over host directories: order, 8.3 names and aliases, attributes,
// sizes and times, and that every name a listing shows leads back to its host file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/code_page_866.h"
#include "platform/dos.h"
#include "support/dos_sandbox.h"

using Names = std::vector<std::string>;

TEST(DosListing, DotEntriesFirstThenDosNameOrderAndNoDotsAtTheRoot) {
  DosSandbox box;
  box.Dir("sub");
  for (const char* name : {"zeta.txt", "Alpha", "b.c", "_under", "1st"}) box.File(std::string("sub/") + name);
  EXPECT_EQ(NamesOf(ListDos("C:\\SUB\\*.*")), (Names{".", "..", "1ST", "ALPHA", "B.C", "ZETA.TXT", "_UNDER"}));
  EXPECT_EQ(NamesOf(ListDos("C:\\*.*")), (Names{"HOME", "SUB"}));
  EXPECT_EQ(NamesOf(ListDos("C:\\SUB\\*.TXT")), (Names{"ZETA.TXT"}));
}

TEST(DosListing, AliasesAreNumberedInHostByteOrderWithinAStem) {
  DosSandbox box;
  for (int i = 1; i <= 10; ++i) box.File("longstem" + std::to_string(i) + ".data");
  box.File("README.TXT");
  box.File("readme.txt");
  box.File("a very long name.html");
  box.File("x.y.z");
  box.File(".profile");
  const Names expected = {"AVERYL~1.HTM", "LONGST~1.DAT", "LONGST~2.DAT",
                          "LONGST~3.DAT", "LONGST~4.DAT", "LONGST~5.DAT",  "LONGST~6.DAT",
                          "LONGST~7.DAT", "LONGST~8.DAT", "LONGST~9.DAT",  "LONGS~10.DAT",
                          "PROFIL~1",     "README.TXT",   "README~1.TXT",  "XY~1.Z"};
  Names shown = NamesOf(ListDos("C:\\*.*"));
  std::erase(shown, "HOME");
  EXPECT_EQ(shown, expected);
  // longstem1, longstem10, longstem2 ... in byte order: ~2 is longstem10, ~10 is longstem9.
  EXPECT_EQ(HostPathOf("C:\\LONGST~2.DAT"), box.Host("longstem10.data"));
  EXPECT_EQ(HostPathOf("C:\\longs~10.dat"), box.Host("longstem9.data"));
  EXPECT_EQ(HostPathOf("C:\\README.TXT"), box.Host("README.TXT"));
  EXPECT_EQ(HostPathOf("C:\\readme~1.txt"), box.Host("readme.txt"));
}
