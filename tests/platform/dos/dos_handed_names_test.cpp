// Names handed to another process reach the host file this one showed: the note beside
// Run.dat for the wrapper, and the host path a started tool gets for its argument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dos/dos.h"
#include "support/dos_sandbox.h"
#include "support/screen.h"

namespace {

// A listing gave "Very long name.html" VERYLO~1.HTM; then another program wrote a file whose
// name sorts before it, which a process naming afresh would call VERYLO~1.HTM.
void ShownThenOvertaken(const DosSandbox& box, const std::string& ext, const std::string& shown) {
  box.File("Very long name." + ext, "shown");
  ASSERT_EQ(NamesOf(ListDos("C:\\VERYLO~*.*")), std::vector<std::string>{shown});
  box.File("Very long a." + ext, "other");
}

}  // namespace

TEST(DosHandedNames, TheNoteSaysWhichHostFileThePathStoodForOrStaysAsItWas) {
  DosSandbox box;
  ShownThenOvertaken(box, "exe", "VERYLO~1.EXE");
  ASSERT_TRUE(NoteHostPath("Z:\\RunHost.dat", "C:\\verylo~1.exe"));
  EXPECT_EQ(box.Read("home/RunHost.dat"), "C:\\verylo~1.exe\n" + box.Host("Very long name.exe") + "\n");
  // A path whose drive is not mapped stands for nothing: that is the failure (code 3), and
  // the note stays as it was; a take-back removes the note written.
  const std::string written = box.Read("home/RunHost.dat");
  EXPECT_FALSE(NoteHostPath("Z:\\RunHost.dat", "Q:\\GAME.EXE"));
  EXPECT_EQ(TakeIoError(), 3);
  EXPECT_EQ(box.Read("home/RunHost.dat"), written);
  TakeBackHostNote();  // the failed note took back nothing: this is the note of before
  EXPECT_EQ(box.Read("home/RunHost.dat"), written);
  ASSERT_TRUE(NoteHostPath("Z:\\RunHost.dat", "C:\\verylo~1.exe"));
  TakeBackHostNote();
  EXPECT_EQ(HostNamesIn(box.Host("home")), std::vector<std::string>{});
  // A program that is not there is not found (2), whatever host file shares its letters
  // (Very long name.exe shows as verylo~1.exe): nothing is noted.
  box.File("new.exe");
  ASSERT_EQ(NamesOf(ListDos("C:\\NEW.EXE")), std::vector<std::string>{"NEW.EXE"});
  std::filesystem::remove(box.Host("new.exe"));
  for (const char* gone : {"C:\\NEW.EXE", "C:\\Very long name.exe"}) {
    EXPECT_FALSE(NoteHostPath("Z:\\RunHost.dat", gone));
    EXPECT_EQ(TakeIoError(), 2);
  }
  EXPECT_EQ(HostNamesIn(box.Host("home")), std::vector<std::string>{});  // no note, no temporary left
}

// The tool gets its argument as the DOS path and, beside it in its environment, the host
// file the path stood for here; what the program's own environment held of that is never
// passed on for another argument.
TEST(DosHandedNames, AStartedToolLearnsTheHostFileOfItsArgument) {
  FreshConsole();
  DosSandbox box;
  ShownThenOvertaken(box, "html", "VERYLO~1.HTM");
  box.File("home/Hiew.Exe", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"${QV_ARGUMENT_DOS-unset}\" "
                            "\"${QV_ARGUMENT_HOST-unset}\" > \"" + box.Host("args.out") + "\"\n");
  chmod(box.Host("home/Hiew.Exe").c_str(), 0755);
  setenv("QV_ARGUMENT_DOS", "C:\\verylo~1.htm", 1);
  setenv("QV_ARGUMENT_HOST", "/stale", 1);
  // A tail that stands for no host file starts nothing: the tool would map it afresh.
  const struct {
    std::string Tail;
    PathUse Use;
    uint16_t Code;
    std::string Seen;
  } cases[] = {
      {"C:\\verylo~1.htm", PathUse::Existing, 0, "C:\\verylo~1.htm|C:\\verylo~1.htm|" + box.Host("Very long name.html")},
      {"C:\\NEW.TXT", PathUse::ToMake, 0, "C:\\NEW.TXT|C:\\NEW.TXT|" + box.Host("NEW.TXT")},
      {"", PathUse::Existing, 0, "|unset|unset"},
      {"C:\\NEW.TXT", PathUse::Existing, 2, ""},
      {"C:\\Very long name.html", PathUse::ToMake, 5, ""},  // that file shows as verylo~1.htm
      {"C:\\NODIR\\NEW.TXT", PathUse::ToMake, 3, ""},
      {"Q:\\X.TXT", PathUse::ToMake, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tail);
    std::filesystem::remove(box.Host("args.out"));
    RunProgram("Z:\\Hiew.Exe", c.Tail, c.Use);
    EXPECT_EQ(SearchError, c.Code);
    if (c.Code == 0) EXPECT_EQ(box.Read("args.out"), c.Seen + "\n");
    else EXPECT_FALSE(std::filesystem::exists(box.Host("args.out")));
  }
  unsetenv("QV_ARGUMENT_DOS");
  unsetenv("QV_ARGUMENT_HOST");
}

// Another process reaches a file by a DOS path only where each part is the one host name of
// its directory that shows as that part without an alias.
TEST(DosHandedNames, APlainPathIsOneWhoseEveryPartIsTheOneFileOfThatName) {
  DosSandbox box;
  for (const char* dir : {"GAMES", "twins", "My Games"}) box.Dir(dir);
  for (const char* name : {"GAMES/GAME.EXE", "game.exe", "twins/a.com", "twins/A.COM", "Very long a.exe",
                           "My Games/GAME.EXE"})
    box.File(name, "x");
  const struct {
    const char* dos;
    std::string host;  // "" when refused
  } cases[] = {
      {"C:\\GAMES\\GAME.EXE", box.Host("GAMES/GAME.EXE")},
      {"C:\\games\\game.exe", box.Host("GAMES/GAME.EXE")},
      {"C:\\GAME.EXE", box.Host("game.exe")},
      {"C:\\TWINS\\A.COM", ""},         // two host files show as A.COM
      {"C:\\VERYLO~1.EXE", ""},         // an alias
      {"C:\\MYGAME~1\\GAME.EXE", ""},   // a directory known by an alias
      {"C:\\NONE.EXE", ""},             // no such file
      {"Q:\\GAME.EXE", ""},             // no such drive
  };
  for (const auto& c : cases) EXPECT_EQ(PlainHostPathOf(c.dos), c.host) << c.dos;
}
