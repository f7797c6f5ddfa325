// Names handed to a process started after this one: the note of the host file a DOS path
// stands for here, and the host path of a DOS path that no numbering of aliases can change.
#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

namespace {
// The note last written, known by what it is: a take-back never removes another file that
// has come under its name since.
MadeFile LastNote;
}  // namespace

// Its lines end in LF alone: the wrapper reads them with the shell.
bool NoteHostPath(std::string_view noteName, std::string_view dosPath) {
  ForgetFileFacts();
  LastNote = {};
  const ResolvedPath path = ResolveDosPath(dosPath);
  if (path.Host.empty()) {
    FailWith(PathErrorOf(path));
    return false;
  }
  DosFile file;
  AssignFile(file, noteName);
  file.WholeOrNothing = true;
  file.HostNameAsGiven = true;
  RewriteText(file);
  if (PendingIoError != 0) return false;  // nothing was made: nothing more is written
  WriteString(file, std::string(dosPath) + '\n' + path.Host + '\n');
  // The file that becomes the note, where it will stand once it is in place.
  const MadeFile note = file.Handle >= 0 ? DescribeMade(ResolveDosPathAs(noteName, LastPartOf(noteName), PathUse::ToMake).Host,
                                                      file.Handle)
                                         : MadeFile{};
  CloseFile(file);
  if (PendingIoError != 0) return false;
  LastNote = note;
  return true;
}

// Silent: the launch it was written for has already been reported as not carried out.
void TakeBackHostNote() {
  if (!LastNote.HostName.empty()) TakeBackMade(LastNote);
  LastNote = {};
}

// Each directory is read afresh: the question is what another process finds there.
std::string PlainHostPathOf(std::string_view dosPath) {
  const ResolvedPath path = ResolveDosPath(dosPath);
  const std::string* root = path.Drive >= 0 ? DriveHost(path.Drive) : nullptr;
  if (!root || path.Host.empty() || path.DosParts.empty()) return "";
  std::string host = *root;
  for (const std::string& part : path.DosParts) {
    const std::shared_ptr<const DirTable> table = ReadDirTable(host, TableUse::Fresh);
    if (!table) return "";
    const std::string wanted = DosUpperText(part);
    std::string found;
    int count = 0;
    for (const DirEntryName& entry : table->Entries) {
      const std::string_view name = table->HostName(entry);
      if (DosUpperText(ValidShortName(name)) != wanted) continue;
      found = name;
      ++count;
    }
    if (count != 1) return "";
    host = JoinHost(host, found);
  }
  return host;
}
