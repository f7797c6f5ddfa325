// qvpath: prints the host path that a DOS path maps to under the same drive settings as
// the program, so the wrapper and the tool scripts share one mapping.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/code_page_866.h"
#include "platform/dos/dos.h"
#include "platform/host_code_set.h"

namespace {
constexpr const char* Usage =
    "usage: qvpath [--utf8] [--plain] [--] 'C:\\DIR\\NAME.EXT'\n"
    "       qvpath --help\n"
    "Prints the host path that the DOS path maps to under the drive settings of the program\n"
    "(QV_DRIVE_A .. QV_DRIVE_Y, QV_HOME as drive Z:). The DOS path is taken in code page 866,\n"
    "as Run.dat and a DOS command tail carry it; with --utf8 as typed in a UTF-8 terminal.\n"
    "With --plain, only a path that reaches the same file in every process is mapped: each\n"
    "part a plain 8.3 name (no alias), the one host name of its directory that shows so.\n"
    "-- ends the options: a path after it is taken as it is, whatever it begins with.\n"
    "Exit status: 0 when printed, 1 when the path's drive is not mapped or a name in it, as\n"
    "written, is a file that shows under another name, 2 for wrong use, 3 when --plain is\n"
    "given and the path is not plain.\n";
constexpr int NotPlain = 3;
}  // namespace

int main(int argc, char** argv) {
  bool utf8 = false, plain = false;
  int next = 1;
  // The options come first; the first other word, or the one after "--", is the path.
  for (; next < argc; ++next) {
    const std::string_view word = argv[next];
    if (word == "--help" || word == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (word == "--utf8" || word == "--plain") {
      (word == "--utf8" ? utf8 : plain) = true;
      continue;
    }
    if (word == "--") ++next;
    break;
  }
  if (argc - next != 1) {
    std::fputs(Usage, stderr);
    return 2;
  }
  // Host names are read in the locale's code set, as the program reads them (UTF-8 where
  // the program would refuse it and never start).
  std::string refused;
  TakeLocaleCodeSet(refused);
  InitDos(1, argv);
  const std::string dosPath = utf8 ? Utf8ToCp866(argv[next]) : std::string(argv[next]);
  uint16_t code = 0;
  const std::string host = HostPathOf(dosPath, &code);
  if (!host.empty() && plain && PlainHostPathOf(dosPath).empty()) {
    std::fprintf(stderr, "qvpath: %s is not a plain 8.3 name of exactly one file in each part\n", argv[next]);
    return NotPlain;
  }
  if (host.empty()) {
    if (code == DriveNotMapped) std::fprintf(stderr, "qvpath: the drive of %s is not mapped\n", argv[next]);
    else if (code == AccessDenied) std::fprintf(stderr, "qvpath: %s, as written, is a file that shows under another name\n", argv[next]);
    else std::fprintf(stderr, "qvpath: %s cannot be looked up (DOS error %u)\n", argv[next], unsigned(code));
    return 1;
  }
  std::printf("%s\n", host.c_str());
  return 0;
}
