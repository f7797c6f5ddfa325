// qvscreenshot: runs the program headless on a directory (by default a small demonstration
// tree it makes itself) with scripted keys, then writes the 80x25 screen as a PNG picture.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/console/headless_backend.h"
#include "tools/picture_font.h"
#include "tools/screen_picture.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {
// The screen is 80 columns of 8x16 cells, so 25 rows give a picture of 640 x 400 pixels.
constexpr int PictureRows = 25;
constexpr const char* Usage =
    "usage: qvscreenshot [--font FILE] [--dir DIR] [--keys 'KEY ...'] OUT.png\n"
    "  Runs the program headless with DIR as drive C: (default: a demonstration tree),\n"
    "  presses the keys (Up Down Left Right Home End Insert Enter Tab Esc F1..F10, or one\n"
    "  character), and draws the screen it then shows into OUT.png.\n";

// Code page 866 8x16 fonts with a Unicode table, best first (Debian's console fonts).
const char* const FontCandidates[] = {
    "/usr/share/consolefonts/FullCyrSlav-VGA16.psf.gz",
    "/usr/share/consolefonts/FullCyrSlav-Fixed16.psf.gz",
    "/usr/share/consolefonts/FullCyrAsia-Fixed16.psf.gz",
    "/usr/share/consolefonts/CyrSlav-VGA16.psf.gz",
};

// A key is a character and a scan code, as ReadKeyCode takes them apart: the arrows, Insert and F
// keys have character 0 and their scan code, while Enter, Tab and Esc have their character and
// scan code 0.
struct NamedKey { const char* Name; BiosKey Key; };
const NamedKey KeyNames[] = {
    {"Up", {0, UpScan}},     {"Down", {0, DownScan}}, {"Left", {0, LeftScan}},     {"Right", {0, RightScan}},
    {"Home", {0, HomeScan}}, {"End", {0, EndScan}},   {"Insert", {0, InsertScan}}, {"Enter", {EnterChar, 0}},
    {"Tab", {TabChar, 0}},   {"Esc", {EscChar, 0}},   {"F1", {0, F1Scan}},         {"F2", {0, F2Scan}},
    {"F3", {0, F3Scan}},     {"F4", {0, F4Scan}},     {"F5", {0, F5Scan}},         {"F6", {0, F6Scan}},
    {"F7", {0, F7Scan}},     {"F8", {0, F8Scan}},     {"F9", {0, F9Scan}},         {"F10", {0, F10Scan}},
};

// The demonstration tree: directories and files of each colour the panels use.
struct DemoFile { const char* Path; size_t Size; };
// A path that ends in a slash is a directory, and its size is not used. A directory stands before
// the files in it, because opening a file for writing does not create its parent: ARCHIVE/ must
// precede ARCHIVE/GAME.EXE.
const DemoFile DemoTree[] = {
    {"ARCHIVE/", 0},          {"DOCS/", 0},            {"GAMES/", 0},
    {"UTILS/", 0},            {"AUTOEXEC.BAT", 412},   {"BACKUP.ZIP", 48213},
    {"COMMAND.COM", 93812},   {"CONFIG.SYS", 268},     {"NOTES.TXT", 2210},
    {"LETTER.DOC", 15872},    {"PHOTO.JPG", 184320},   {"Very long name.html", 7340},
    {"Отчёт за май.txt", 5120}, {"ARCHIVE/GAME.EXE", 301056}, {"ARCHIVE/SETUP.BAT", 96},
    {"ARCHIVE/SOURCES.ARJ", 77412}, {"ARCHIVE/PHOTOS.RAR", 1048576}, {"ARCHIVE/README.ME", 1804},
    {"ARCHIVE/HELP.HLP", 20480}, {"ARCHIVE/DATA.BIN", 65536}, {"ARCHIVE/TOOLS/", 0},
};
constexpr const char* DemoKeys = "Down Down Down Down Down Down Down Insert Insert Tab Enter Down Down";
// 12 June 2001, 10:30: the same listing every time.
constexpr std::time_t DemoTime = 992341800;

// mkdtemp replaces the six X in place and creates the directory, so it needs the string's own
// writable buffer. An empty result means failure; otherwise the caller has to remove the
// directory.
std::string TemporaryDirectory(const char* what) {
  std::string name = (fs::temp_directory_path() / (std::string("qvscreenshot-") + what + "-XXXXXX")).string();
  if (!::mkdtemp(name.data())) return {};
  return name;
}

void MakeDemoTree(const fs::path& root) {
  const auto stamp = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(DemoTime));
  for (const DemoFile& file : DemoTree) {
    const std::string path = file.Path;
    if (path.back() == '/') {
      fs::create_directories(root / path);
    } else {
      // The unnamed stream closes at the end of this statement, so the contents are written out
      // before the times are set below.
      std::ofstream(root / path, std::ios::binary) << std::string(file.Size, 'x');
    }
  }
  // The times are set in a second pass because creating an entry changes the modification time of
  // the directory that holds it: ARCHIVE stamped in the first loop would lose its time to
  // GAME.EXE.
  for (const auto& entry : fs::recursive_directory_iterator(root)) fs::last_write_time(entry.path(), stamp);
}

// Queues the whole script before the program starts. Words are split at white space, so a space
// cannot be given as a key, and names match case by case. The first unknown word gives false, and
// main then does not run the program.
bool PressKeys(HeadlessBackend& backend, const std::string& script) {
  std::istringstream words(script);
  std::string word;
  while (words >> word) {
    bool known = false;
    for (const NamedKey& named : KeyNames)
      if (word == named.Name) { backend.Keys.push_back(named.Key); known = true; }
    // One byte is one key: "a" queues 97. The cast keeps bytes above 127 from becoming negative; a
    // Cyrillic letter typed in UTF-8 is two bytes and is refused as unknown.
    if (!known && word.size() == 1) { backend.Press(uint8_t(word[0])); known = true; }
    if (!known) {
      std::fprintf(stderr, "qvscreenshot: unknown key %s\n", word.c_str());
      return false;
    }
  }
  return true;
}

std::string FindFont(const std::string& chosen, PictureFont& font) {
  if (!chosen.empty()) return LoadPsfFontFile(chosen, font);
  // The first candidate that exists decides the result: if it cannot be read, its error is
  // returned and the later ones are not tried.
  for (const char* candidate : FontCandidates)
    if (fs::exists(candidate)) return LoadPsfFontFile(candidate, font);
  std::string message = "no code page 866 8x16 console font found; looked for:\n";
  for (const char* candidate : FontCandidates) message += std::string("  ") + candidate + "\n";
  return message + "Install the Debian packages kbd and console-setup-linux, or name a PSF font with --font";
}

// Runs the program until the scripted keys are used up; false when it ended before.
bool RunUntilKeysEnd(HeadlessBackend& backend) {
  // An array, not a literal, as argv needs writable characters. With no second argument the
  // program makes a fresh start, not a resumed one.
  char name[] = "quenvardolimbex";
  char* argv[] = {name, nullptr};
  InitDos(1, argv);
  InitConsole(backend);
  try {
    // ProgramMain does not return, so the run ends by an exception. Running out of keys is the
    // wanted end: the screen then stands as the last key left it.
    ProgramMain();
  } catch (const NoMoreKeys&) {
    return true;
  } catch (const ProcessEnd& end) {
    std::fprintf(stderr, "qvscreenshot: the program ended (status %d) before the keys ran out\n", end.Code);
  }
  return false;
}
}  // namespace

// Exit status: 0 when the picture is written or help is shown, 2 for wrong use or no usable font,
// 1 for a failure after that.
int main(int argc, char** argv) {
  std::string fontPath, dir, keys, out;
  bool keysGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches none of the value branches and, as it begins with a
    // dash, ends in the usage text with status 2.
    const bool hasValue = i + 1 < argc;
    if (arg == "--font" && hasValue) fontPath = argv[++i];
    else if (arg == "--dir" && hasValue) dir = argv[++i];
    else if (arg == "--keys" && hasValue) { keys = argv[++i]; keysGiven = true; }
    else if (arg == "--help") { std::fputs(Usage, stdout); return 0; }
    else if (out.empty() && !arg.empty() && arg[0] != '-') out = arg;
    else { std::fputs(Usage, stderr); return 2; }
  }
  if (out.empty()) { std::fputs(Usage, stderr); return 2; }

  PictureFont font;
  // The font is loaded before the temporary directories are made, so a failure here leaves nothing
  // to remove.
  if (std::string error = FindFont(fontPath, font); !error.empty()) {
    std::fprintf(stderr, "qvscreenshot: %s\n", error.c_str());
    return 2;
  }
  if (font.Missing > 0)
    std::fprintf(stderr, "qvscreenshot: the font lacks %d code page 866 characters (drawn blank)\n", font.Missing);

  const std::string home = TemporaryDirectory("home");
  // Stays empty when --dir is given; the clean-up at the end relies on this to leave the user's
  // own directory in place.
  const std::string demo = dir.empty() ? TemporaryDirectory("drive") : std::string();
  if (home.empty() || (dir.empty() && demo.empty())) {
    std::fprintf(stderr, "qvscreenshot: cannot make a temporary directory: %s\n", std::strerror(errno));
    return 1;
  }
  if (dir.empty()) {
    MakeDemoTree(demo);
    // With --dir and no --keys the script stays empty, and the picture shows the program's first
    // drawing.
    if (!keysGiven) keys = DemoKeys;
  }
  ::setenv("QV_HOME", home.c_str(), 1);
  ::setenv("QV_DRIVE_C", (dir.empty() ? demo : dir).c_str(), 1);

  HeadlessBackend backend;
  // The keys must be queued before the run, which ends as soon as it asks for one more than there
  // are.
  bool ok = PressKeys(backend, keys) && RunUntilKeysEnd(backend);
  if (ok) {
    if (std::string error = WriteScreenPicture(VideoMemory, PictureRows, font, out); !error.empty()) {
      std::fprintf(stderr, "qvscreenshot: %s\n", error.c_str());
      ok = false;
    }
  }
  // With an error code remove_all reports a failure instead of throwing it, so a directory that
  // cannot be removed does not change the exit status.
  std::error_code ignored;
  fs::remove_all(home, ignored);
  if (!demo.empty()) fs::remove_all(demo, ignored);
  return ok ? 0 : 1;
}
