// The qvpath tool against the listing: over a directory full of awkward host names, every
// name the search shows maps back, through build/qvpath, to the host file it came from.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/code_page_866.h"
#include "platform/dos/dos.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"

namespace {

// build/qvpath lies beside the test program.
std::string QvpathTool() {
  char exe[4096] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return "qvpath";
  const std::string path = exe;
  return path.substr(0, path.rfind('/')) + "/qvpath";
}

// Runs qvpath with the arguments given (no shell); its output without the line end.
std::string RunQvpath(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return "<pipe>";
  const std::string tool = QvpathTool();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text = ReadToEnd(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return text;
}

}  // namespace

TEST(DosQvpath, EveryListedNameMapsBackToItsOwnHostFile) {
  DosSandbox box;
  box.Dir("mix");
  std::vector<std::string> hostNames = {
      "README.TXT", "readme.txt", "ReadMe.Txt",          // differ only in case
      "FILE~1.TXT", "file 1.txt", "file  2.txt",         // a real name that looks like an alias
      "Отчёт за май.doc", "Отчёт.txt", "a.b.c.d",
      "new\nline", "\xff\xfe", "tab\there", ".hidden", "..dots", " blank", "UPPER", "lower",
      "veryveryveryverylongname.html", "verylongbutdifferent.html", "verylo~1.htm",
  };
  for (int i = 0; i < 10; ++i) hostNames.push_back("sharedstem" + std::to_string(i) + ".txt");
  for (const std::string& name : hostNames) box.File("mix/" + name, name);
  box.Dir("mix/A long directory");
  hostNames.push_back("A long directory");

  const std::vector<ListedEntry> listed = ListDos("C:\\MIX\\*.*");
  ASSERT_EQ(listed.size(), hostNames.size() + 2);
  std::set<std::string> reached, shown;
  for (const ListedEntry& entry : listed) {
    if (entry.Name == "." || entry.Name == "..") continue;
    SCOPED_TRACE(entry.Name);
    EXPECT_TRUE(shown.insert(entry.Name).second) << "shown twice";
    for (unsigned char c : entry.Name) {
      const bool allowed = c >= 0x80 || std::isalnum(c) || std::string("!#$%&'()-@^_`{}~.").find(char(c)) != std::string::npos;
      EXPECT_TRUE(allowed && !(c >= 'a' && c <= 'z')) << "byte " << int(c);
    }
    const std::string host = RunQvpath({"C:\\MIX\\" + entry.Name});
    ASSERT_EQ(host.rfind(box.Host("mix/"), 0), 0u) << host;
    reached.insert(host.substr(box.Host("mix/").size()));
    EXPECT_EQ(HostPathOf("c:\\mix\\" + Lower(entry.Name)), host);  // lookups ignore case
    DosFile file;
    AssignFile(file, "C:\\MIX\\" + entry.Name);
    OpenMode = 0;
    ResetBlocks(file);
    if (TakeIoError() == 0) {
      std::string content(size_t(FileSizeOf(file)), '\0');
      BlockRead(file, content.data(), uint32_t(content.size()));
      CloseFile(file);
      EXPECT_EQ(content, host.substr(box.Host("mix/").size()));  // each file holds its own host name
    }
  }
  EXPECT_EQ(reached, std::set<std::string>(hostNames.begin(), hostNames.end()));
  EXPECT_EQ(NamesOf(listed), NamesOf(ListDos("C:\\MIX\\*.*")));  // stable across readings
}

TEST(DosQvpath, TakesCodePage866OrUtf8AndKeepsUnknownNamesAsWritten) {
  DosSandbox box;
  box.Dir("Документ");
  box.Dir("Документы");
  EXPECT_EQ(RunQvpath({"C:\\" + Utf8ToCp866("ДОКУМЕНТ") + "\\New File.txt"}), box.Host("Документ/New File.txt"));
  EXPECT_EQ(RunQvpath({"--utf8", "c:\\документ\\Новый.txt"}), box.Host("Документ/Новый.txt"));
  EXPECT_EQ(RunQvpath({"--utf8", "C:\\ДОКУМЕ~1"}), box.Host("Документы"));
  EXPECT_EQ(RunQvpath({"C:\\..\\..\\x"}), box.Host("x"));  // never above the drive's root
  EXPECT_EQ(RunQvpath({"Q:\\X"}), "");
}

// A drive given relative to the working directory is made absolute once, at the start, from
// there (symbolic links in PWD kept) and handed on: qvpath started in another directory, as
// the tools are, maps the same host files.
TEST(DosQvpath, ARelativeDriveIsMadeAbsoluteAtTheStartAndHandedOn) {
  DosSandbox box;
  box.Dir("real/sub");
  box.File("real/sub/f.txt", "here");
  std::filesystem::create_directory_symlink(box.Host("real"), box.Host("link"));
  char saved[4096] = {};
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  const std::string savedPwd = std::getenv("PWD") ? std::getenv("PWD") : "";
  struct Case {
    const char* Setting;
    const char* Pwd;  // nullptr: unset
    std::string Drive, Home;
  };
  const Case cases[] = {
      {".", nullptr, box.Host("real"), box.Host("real")},
      {"./sub/", nullptr, box.Host("real/sub"), box.Host("real")},
      {"sub//.", nullptr, box.Host("real/sub"), box.Host("real")},
      {"../real/sub", nullptr, box.Host("real/../real/sub"), box.Host("real")},
      {".", "link", box.Host("link"), box.Host("link")},
      // A PWD that names another directory is not taken.
      {".", "real/sub", box.Host("real"), box.Host("real")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Setting + std::string(" from ") + (c.Pwd ? c.Pwd : "getcwd"));
    ASSERT_EQ(chdir(box.Host("real").c_str()), 0);
    if (c.Pwd) setenv("PWD", box.Host(c.Pwd).c_str(), 1);
    else unsetenv("PWD");
    setenv("QV_DRIVE_C", c.Setting, 1);
    setenv("QV_HOME", ".", 1);
    box.Reinit();
    EXPECT_EQ(std::string(std::getenv("QV_DRIVE_C")), c.Drive);
    EXPECT_EQ(std::string(std::getenv("QV_HOME")), c.Home);
    ASSERT_EQ(chdir("/"), 0);
    const std::string name = c.Drive.ends_with("sub") ? "C:\\F.TXT" : "C:\\SUB\\F.TXT";
    EXPECT_EQ(RunQvpath({name}), c.Drive + (c.Drive.ends_with("sub") ? "/f.txt" : "/sub/f.txt"));
    DosFile file;
    AssignFile(file, name);
    ResetText(file);
    EXPECT_EQ(ReadLineText(file, 10), "here");  // the file of the start, read from elsewhere
    CloseFile(file);
    EXPECT_EQ(TakeIoError(), 0);
  }
  ASSERT_EQ(chdir(saved), 0);
  if (savedPwd.empty()) unsetenv("PWD");
  else setenv("PWD", savedPwd.c_str(), 1);
}
