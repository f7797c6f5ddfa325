// Drives, current directories and paths: ChangeDir in all its forms, the 67-character
// limit, MakeDir, the program's own name and arguments, SplitPath and the drive settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/code_page_866.h"
#include "platform/dos/dos.h"
#include "support/dos_sandbox.h"

// The steps are one continuous session: each starts where the one before ended, so their order
// matters. After "tools" on D:, a bare "C:" returns to C:\GAMES\DOOM\, which was kept while D: was
// current.
TEST(DosDrives, ChangeDirFollowsItsPathsAndKeepsADirectoryPerDrive) {
  DosSandbox box;
  box.Dir("games/doom");
  box.Dir("d/tools");
  box.File("plain.txt");
  // Set before Reinit(), which sets the drives up again with D: among them.
  setenv("QV_DRIVE_D", box.Host("d").c_str(), 1);
  box.Reinit();
  struct Case {
    const char* Path;
    const char* Current;
    uint16_t Code;
  };
  const Case steps[] = {
      {"games", "C:\\GAMES\\", 0},        {"doom", "C:\\GAMES\\DOOM\\", 0},
      {"..", "C:\\GAMES\\", 0},           {"..", "C:\\", 0},
      {"..", "C:\\", 0},                  {"\\GAMES\\DOOM\\", "C:\\GAMES\\DOOM\\", 0},
      {"D:", "D:\\", 0},                  {"tools", "D:\\TOOLS\\", 0},
      {"C:", "C:\\GAMES\\DOOM\\", 0},     {"d:..", "D:\\", 0},
      {"C:\\", "C:\\", 0},                {"C:games\\.\\doom", "C:\\GAMES\\DOOM\\", 0},
      {"C:\\MISSING", "C:\\GAMES\\DOOM\\", 3}, {"C:\\PLAIN.TXT", "C:\\GAMES\\DOOM\\", 3},
      {"Q:", "C:\\GAMES\\DOOM\\", 15},   {"Q:\\X", "C:\\GAMES\\DOOM\\", 15},
      {"D:\\MISSING", "D:\\", 3},  // the drive is made current before the path fails
  };
  for (const Case& step : steps) {
    SCOPED_TRACE(step.Path);
    ChangeDir(step.Path);
    EXPECT_EQ(TakeIoError(), step.Code);
    EXPECT_EQ(CurrentDirPath(), step.Current);
  }
}

// The limit counts the closing backslash and applies to entering a directory, not to seeing it:
// the listing at the end shows both names.
TEST(DosDrives, DirectoriesWhosePathExceeds67CharactersCannotBeEntered) {
  DosSandbox box;
  // "C:\" + 7 x "DIRNAME\" = 59 characters; an 8-character name more makes 68.
  std::string host, dos = "C:\\";
  for (int i = 0; i < 7; ++i) {
    host += "dirname/";
    dos += "DIRNAME\\";
  }
  box.Dir(host + "abcdefg");
  box.Dir(host + "abcdefgh");
  ChangeDir(dos + "ABCDEFG");
  EXPECT_EQ(TakeIoError(), 0);
  // Exactly at the limit: 59 + 7 + 1 for the backslash.
  EXPECT_EQ(CurrentDirPath().size(), 67u);
  ChangeDir(dos + "ABCDEFGH");
  EXPECT_EQ(TakeIoError(), 3);
  EXPECT_EQ(CurrentDirPath(), dos + "ABCDEFG\\");
  EXPECT_EQ(NamesOf(ListDos(dos + "*.*")), (std::vector<std::string>{".", "..", "ABCDEFG", "ABCDEFGH"}));
}

TEST(DosDrives, MakeDirCreatesTheNameAsWrittenAndFindsTakenNamesThroughAliases) {
  DosSandbox box;
  box.File("a long name.txt");
  MakeDir("C:\\NewDir");
  EXPECT_EQ(TakeIoError(), 0);
  // The name goes in as code page 866 and must appear on the host in UTF-8.
  MakeDir("C:\\" + Utf8ToCp866("Папка"));
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(access(box.Host("NewDir").c_str(), F_OK), 0);
  EXPECT_EQ(access(box.Host("Папка").c_str(), F_OK), 0);
  // The alias of "a long name.txt": spaces dropped, six characters kept, then ~1.
  MakeDir("C:\\ALONGN~1.TXT");
  EXPECT_EQ(TakeIoError(), 5);
  // The host would accept NEWDIR beside NewDir; DOS names ignore case, so it counts as taken.
  MakeDir("C:\\NEWDIR");
  EXPECT_EQ(TakeIoError(), 5);
  MakeDir("C:\\" + std::string(200, 'x'));  // only the first 127 characters are used
  EXPECT_EQ(TakeIoError(), 0);
  // 127 less the three characters of "C:\" leaves 124.
  EXPECT_EQ(access(box.Host(std::string(124, 'x')).c_str(), F_OK), 0);
}

TEST(DosDrives, ProgramNameArgumentsAndDriveSettings) {
  DosSandbox box;
  char arg0[] = "prog", arg1[] = "/R", arg2[] = "two";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  InitDos(3, argv);
  // The test program's own file, seen from Z: (its directory when QV_HOME is not set).
  EXPECT_EQ(ProgramArgument(0).substr(0, 3), "Z:\\");
  EXPECT_EQ(SplitPath(ProgramArgument(0)).Dir, "Z:\\");
  EXPECT_EQ(ProgramArgument(1), "/R");
  EXPECT_EQ(ProgramArgument(2), "two");
  EXPECT_EQ(ProgramArgument(3), "");
  EXPECT_EQ(HostPathOf("Z:\\CONFIG.DAT"), box.Host("home/CONFIG.DAT"));
  EXPECT_EQ(CurrentDirPath(), "C:\\");

  // With both settings gone the defaults show: C: is the host's root directory and Z: the
  // directory of the executable.
  unsetenv("QV_DRIVE_C");
  unsetenv("QV_HOME");
  InitDos(1, argv);
  EXPECT_EQ(HostPathOf("C:\\TMP"), "/tmp");
  // readlink() adds no terminator; the zeroed buffer and the byte held back supply it.
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string exeDir = std::string(exe).substr(0, std::string(exe).rfind('/'));
  EXPECT_EQ(HostPathOf("Z:\\"), exeDir);
  // The program's name comes from the running executable, not from the "prog" in argv[0].
  EXPECT_EQ(HostPathOf(ProgramArgument(0)), exe);
  EXPECT_EQ(HostPathOf("D:\\X"), "");
}

// Parts that are too long are cut without an error: 67 characters for the directory, 8 for the
// name, 4 for the extension with its dot. The extension starts at the first dot after the
// directory, so "A.B.C" gives "A" and ".B.C", while the dot in DIR.X splits nothing.
TEST(DosDrives, SplitPathCapacities) {
  struct Case {
    const char* Path;
    const char* Dir;
    const char* Name;
    const char* Ext;
  };
  const Case cases[] = {
      {"C:\\DOS\\EDIT.COM", "C:\\DOS\\", "EDIT", ".COM"},
      {"C:NAME", "C:", "NAME", ""},
      {"C:\\DIR.X\\LONGFILENAME.TEXT", "C:\\DIR.X\\", "LONGFILE", ".TEX"},
      {"A.B.C", "", "A", ".B.C"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const PathParts parts = SplitPath(c.Path);
    EXPECT_EQ(parts.Dir, c.Dir) << c.Path;
    EXPECT_EQ(parts.Name, c.Name) << c.Path;
    EXPECT_EQ(parts.Ext, c.Ext) << c.Path;
  }
  // The directory part is 3 + 80 + 1 = 84 characters before the cut.
  EXPECT_EQ(SplitPath("C:\\" + std::string(80, 'D') + "\\F").Dir.size(), 67u);
}
