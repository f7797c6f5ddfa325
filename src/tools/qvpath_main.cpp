// qvpath: prints the host path that a DOS path maps to under the same drive settings as
// the program, so the wrapper and the tool scripts share one mapping.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/code_page_866.h"
#include "platform/dos/dos.h"

int main(int argc, char** argv) {
  const bool utf8 = argc == 3 && std::strcmp(argv[1], "--utf8") == 0;
  if (argc != 2 && !utf8) {
    std::fputs("usage: qvpath [--utf8] 'C:\\DIR\\NAME.EXT'\n", stderr);
    return 2;
  }
  InitDos(1, argv);
  const std::string dosPath = utf8 ? Utf8ToCp866(argv[2]) : std::string(argv[1]);
  const std::string host = HostPathOf(dosPath);
  if (host.empty()) {
    std::fprintf(stderr, "qvpath: the drive of %s is not mapped\n", argv[argc - 1]);
    return 1;
  }
  std::printf("%s\n", host.c_str());
  return 0;
}
