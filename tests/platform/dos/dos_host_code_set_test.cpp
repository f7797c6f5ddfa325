// Host names in a single-byte code set (KOI8-R): read as their letters into DOS names and
// aliases, and names made from the program's code page 866 written in that code set's bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/code_page_866.h"
#include "platform/dos/dos.h"
#include "support/code_set.h"
#include "support/dos_sandbox.h"

namespace {
const std::string KoiReport = "\xef\xd4\xde\xa3\xd4";                 // "Отчёт"
const std::string KoiLongName = "\xe4\xcc\xc9\xce\xce\xcf\xc5 \xc9\xcd\xd1.txt";  // "Длинное имя.txt"
const std::string KoiNew = "\xee\xcf\xd7\xc1\xd1";                    // "Новая"

TEST(DosHostCodeSet, KoiEightNamesShowAsTheirLettersAndLeadBackToTheirFiles) {
  ScopedCodeSet set("KOI8-R");
  DosSandbox box;
  box.File(KoiReport, "report");
  box.File(KoiLongName);
  EXPECT_EQ(NamesOf(ListDos("C:\\*.*")),
            (std::vector<std::string>{"HOME", Utf8ToCp866("ДЛИННО~1.TXT"), Utf8ToCp866("ОТЧЁТ")}));
  EXPECT_EQ(HostPathOf("C:\\" + Utf8ToCp866("отчёт")), box.Host(KoiReport));
  EXPECT_EQ(HostPathOf("C:\\" + Utf8ToCp866("ДЛИННО~1.TXT")), box.Host(KoiLongName));
}

TEST(DosHostCodeSet, NamesMadeFromTheProgramAreWrittenInTheCodeSet) {
  ScopedCodeSet set("KOI8-R");
  DosSandbox box;
  MakeDir("C:\\" + Utf8ToCp866("Новая"));
  EXPECT_EQ(TakeIoError(), 0);
  DosFile file;
  AssignFile(file, "C:\\" + Utf8ToCp866("Новая\\Отчёт.txt"));
  RewriteText(file);
  WriteString(file, "text");
  CloseFile(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(HostNamesIn(box.Root), (std::vector<std::string>{"home", KoiNew}));
  EXPECT_EQ(box.Read(KoiNew + "/" + KoiReport + ".txt"), "text");
}
}  // namespace
