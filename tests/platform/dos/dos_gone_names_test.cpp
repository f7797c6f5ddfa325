// A name that a reading gave a host file stands for that file or for nothing: once another
// program has removed the file, no use of the name reaches another host file, not even the
// namesake in other letters that the same reading showed under an alias.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "platform/dos/dos.h"
#include "support/dos_sandbox.h"
#include "support/host_tree.h"
#include "support/screen.h"

namespace fs = std::filesystem;

namespace {

// C:\D holds Makefile and makefile, PROG.EXE and prog.exe, and the directories Sub and sub;
// a listing shows the first of each pair under its own name, the second under an alias.
// C:\T holds a makefile of its own. Then another program removes the first of each pair.
class GoneNames : public ::testing::Test {
 protected:
  DosSandbox Box;
  void SetUp() override {
    FreshConsole();
    Box.Dir("d");
    Box.Dir("t");
    Box.Dir("d/Sub");
    Box.Dir("d/sub");
    Box.File("d/Makefile", "gone");
    Box.File("d/makefile", "the other file");
    Box.File("d/PROG.EXE", "gone");
    Box.File("d/prog.exe", "#!/bin/sh\necho ran >\"" + Box.Host("ran") + "\"\n");
    chmod(Box.Host("d/prog.exe").c_str(), 0755);
    Box.File("t/makefile", "the target's own");
    // The tool writes where the tree shows it, should it ever start.
    Box.File("home/Hiew.Exe", "#!/bin/sh\necho \"$QV_ARGUMENT_HOST\" >\"" + Box.Host("viewed") + "\"\n");
    chmod(Box.Host("home/Hiew.Exe").c_str(), 0755);
    ASSERT_EQ(NamesOf(ListDos("C:\\D\\*.*")),
              (std::vector<std::string>{".", "..", "MAKEFILE", "MAKEFI~1", "PROG.EXE", "PROG~1.EXE", "SUB", "SUB~1"}));
    ASSERT_EQ(NamesOf(ListDos("C:\\T\\*.*")), (std::vector<std::string>{".", "..", "MAKEFILE"}));
    fs::remove(Box.Host("d/Makefile"));
    fs::remove(Box.Host("d/PROG.EXE"));
    fs::remove(Box.Host("d/Sub"));
  }
};

}  // namespace

// Opening, erasing, launching or handing the name to a tool finds nothing (2; 3 for the
// directory), as for a name that never existed; making a file or directory under the name,
// as written in the letters the panel shows, is refused where that spelling is the namesake
// (5), and so is a file in the namesake of the gone directory (3). Nothing in the tree
// changes, and nothing runs.
TEST_F(GoneNames, NoUseOfTheNameReachesTheNamesake) {
  const HostTree before = TreeOf(Box.Root);
  const auto open = [](const char* name, bool text) {
    DosFile file;
    AssignFile(file, name);
    OpenMode = 0;
    text ? ResetText(file) : ResetBlocks(file);
    const uint16_t code = TakeIoError();
    if (file.Handle >= 0) CloseFile(file);
    return code;
  };
  const auto make = [](const char* name, bool text, bool whole) {
    DosFile file;
    AssignFile(file, name);
    file.WholeOrNothing = whole;
    text ? RewriteText(file) : RewriteBlocks(file);
    const uint16_t code = TakeIoError();
    if (file.Handle >= 0) EraseFile(file);
    return code;
  };
  const struct {
    const char* What;
    std::function<uint16_t()> Use;
    uint16_t Code;
  } cases[] = {
      {"open", [&] { return open("C:\\D\\makefile", false); }, 2},
      {"open, the name as listed", [&] { return open("C:\\D\\MAKEFILE", false); }, 2},
      {"open as text", [&] { return open("c:\\d\\makefile", true); }, 2},
      {"erase", [] {
         DosFile file;
         AssignFile(file, "C:\\D\\makefile");
         EraseFile(file);
         return TakeIoError();
       }, 2},
      {"the launch note", [] { return NoteHostPath("Z:\\RunHost.dat", "C:\\D\\prog.exe") ? 0 : TakeIoError(); }, 2},
      {"a tool on it", [] {
         RunProgram("Z:\\Hiew.Exe", "C:\\D\\makefile");
         return SearchError;
       }, 2},
      {"a tool in the gone directory", [] {
         RunProgram("Z:\\Hiew.Exe", "C:\\D\\SUB\\NEW.TXT", PathUse::ToMake);
         return SearchError;
       }, 3},
      {"entering the gone directory", [] {
         ChangeDir("C:\\D\\SUB");
         return TakeIoError();
       }, 3},
      {"listing it", [] {
         FirstEntry("C:\\D\\SUB\\*.*", 0x37);
         return SearchError;
       }, 3},
      {"one host file with its alias", [] { return uint16_t(SameHostFile("C:\\D\\makefile", "C:\\D\\MAKEFI~1")); }, 0},
      {"a directory made", [] {
         MakeDir("C:\\D\\makefile");
         return TakeIoError();
       }, 5},
      {"a file made", [&] { return make("C:\\D\\makefile", false, false); }, 5},
      {"a text file made", [&] { return make("C:\\D\\makefile", true, false); }, 5},
      {"a text file made whole", [&] { return make("C:\\D\\prog.exe", true, true); }, 5},
      {"a file made in the gone directory's namesake", [&] { return make("C:\\D\\sub\\NEW.TXT", false, false); }, 3},
      {"its host path", [] { return uint16_t(HostPathOf("C:\\D\\makefile").size()); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(c.Use(), c.Code);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(CurrentDirPath(), "C:\\");
    EXPECT_EQ(TreeOf(Box.Root), before);
  }
}

// The names that still stand for their files reach them, and a name about to be made whose
// spelling is no other file's is made as written.
TEST_F(GoneNames, TheOtherNamesStillReachTheirFiles) {
  struct Case { const char* Dos; std::string Host; };
  const Case cases[] = {
      {"C:\\D\\makefi~1", Box.Host("d/makefile")},
      {"C:\\D\\PROG~1.EXE", Box.Host("d/prog.exe")},
      {"C:\\T\\makefile", Box.Host("t/makefile")},
      {"C:\\D\\SUB~1\\NEW.TXT", Box.Host("d/sub/NEW.TXT")},
      {"C:\\D\\Makefile", Box.Host("d/Makefile")},  // the gone file's own spelling is no other's
  };
  for (const Case& c : cases) EXPECT_EQ(HostPathOf(c.Dos), c.Host) << c.Dos;
  ASSERT_TRUE(NoteHostPath("Z:\\RunHost.dat", "C:\\D\\prog~1.exe"));
  EXPECT_EQ(Box.Read("home/RunHost.dat"), "C:\\D\\prog~1.exe\n" + Box.Host("d/prog.exe") + "\n");
  MakeDir("C:\\D\\MAKEFILE");
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_TRUE(fs::is_directory(Box.Host("d/MAKEFILE")));
}
