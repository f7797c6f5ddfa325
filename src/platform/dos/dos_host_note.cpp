// The note that tells a process started after this one which host file a DOS path stands
// for here, written whole or not at all as a text file is (a temporary file, then a rename).
#include <unistd.h>

#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

// Its lines end in LF alone: the wrapper reads them with the shell.
bool NoteHostPath(std::string_view noteName, std::string_view dosPath) {
  ForgetFileFacts();
  const std::string note = ResolveDosPathAs(noteName, LastPartOf(noteName)).Host;
  if (note.empty()) return false;
  const std::string host = ResolveDosPath(dosPath).Host;
  if (!host.empty()) {
    DosFile file;
    AssignFile(file, noteName);
    file.WholeOrNothing = true;
    file.HostNameAsGiven = true;
    RewriteText(file);
    WriteString(file, std::string(dosPath) + '\n' + host + '\n');
    CloseFile(file);
    if (TakeIoError() == 0) return true;  // the caller has nothing to report: qvpath serves
  }
  unlink(note.c_str());  // an older note must not stand for this path
  return false;
}
