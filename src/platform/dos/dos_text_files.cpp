// Text files: writing with CR LF line ends through a buffer, and reading by the rules of
// the configuration file (CR with an optional LF ends a line, byte 26 ends the text).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

using namespace dos_detail;

namespace {

constexpr size_t TextBufferSize = 16 * 1024;
constexpr size_t NumberCapacity = 32;
constexpr uint8_t EndOfText = 26, CarriageReturn = 13, LineFeed = 10, Blank = 32;
constexpr uint16_t FileNotOpen = 103, NotOpenForInput = 104, NotOpenForOutput = 105, BadNumber = 106;

// The next byte without taking it, or -1 at the end of the text (or after a read failure).
int Peek(DosFile& file) {
  if (file.AtEnd) return -1;
  if (file.BufferPos >= file.Buffer.size()) {
    file.Buffer.resize(TextBufferSize);
    file.BufferPos = 0;
    ssize_t n;
    do n = read(file.Handle, file.Buffer.data(), TextBufferSize);
    while (n < 0 && errno == EINTR);
    file.Buffer.resize(n > 0 ? size_t(n) : 0);
    if (n < 0) FailWith(DosCodeOf(errno, IoKind::Read));
    if (n <= 0) {
      file.AtEnd = true;
      return -1;
    }
  }
  const auto byte = uint8_t(file.Buffer[file.BufferPos]);
  if (byte == EndOfText) {
    file.AtEnd = true;
    return -1;
  }
  return byte;
}

// Reads do nothing while an error is pending; otherwise the file must be open for input.
bool CanRead(const DosFile& file) {
  if (PendingIoError != 0) return false;
  if (file.Handle < 0) FailWith(FileNotOpen);
  else if (!file.Text || file.Writing) FailWith(NotOpenForInput);
  return PendingIoError == 0;
}

bool CanWrite(const DosFile& file) {
  if (PendingIoError != 0) return false;
  if (file.Handle < 0) FailWith(FileNotOpen);
  else if (!file.Text || !file.Writing) FailWith(NotOpenForOutput);
  return PendingIoError == 0;
}

constexpr uint16_t AccessDenied = 5;
constexpr mode_t NewTextMode = 0666;  // less the umask, as any new file

// A whole-or-nothing file that is not to be completed: its temporary file goes, found by what
// it is (a name that stands for another file by now stays).
void DropTemporary(DosFile& file) { TakeBackTarget(file); }

// The host name a file's last part stands for when the file says so, else "" (found by DOS name).
std::string_view GivenHostName(const DosFile& file) { return file.HostNameAsGiven ? LastPartOf(file.Name) : std::string_view(); }

// The host file a whole-or-nothing file replaces: the file its DOS name reaches, through a
// symbolic link to its end (the link stays). "" with PendingIoError set when that is a
// directory, a device or anything else no text file may become.
std::string ReplacedHost(const DosFile& file, bool& exists, mode_t& mode) {
  const ResolvedPath path = ResolveDosPathAs(file.Name, GivenHostName(file), PathUse::ToMake);
  exists = false;
  if (path.Error != 0 || path.DosParts.empty()) {
    FailWith(path.Error == 0 ? AccessDenied : PathErrorOf(path));
    return {};
  }
  struct stat info{};
  if (stat(path.Host.c_str(), &info) != 0) {
    // Missing is fine; a link that leads nowhere is no place to write.
    if (errno == ENOENT && lstat(path.Host.c_str(), &info) != 0) return path.Host;
    FailWith(errno == ENOENT ? AccessDenied : DosCodeOf(errno, IoKind::Read, path.MissingDirOnTheWay));
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    FailWith(AccessDenied);
    return {};
  }
  exists = true;
  mode = info.st_mode & 07777;
  char real[PATH_MAX + 1] = {};
  if (lstat(path.Host.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (!realpath(path.Host.c_str(), real)) {
      FailWith(DosCodeOf(errno, IoKind::Read));
      return {};
    }
    return real;
  }
  return path.Host;
}

// Makes a new temporary file beside the target (see MakeTemporaryBeside), with the target's
// permissions when it has some; it is in the take-back table until it is in place or gone.
int OpenTemporary(DosFile& file) {
  ForgetFileFacts();
  bool exists = false;
  mode_t mode = 0;
  const std::string target = ReplacedHost(file, exists, mode);
  if (target.empty()) return -1;
  const int fd = MakeTemporaryBeside(target, NewTextMode, file.Made);
  if (fd < 0) {
    FailWith(DosCodeOf(errno, IoKind::Create));
    return -1;
  }
  // Renamed over whatever stands under the name at the close.
  file.Target = TargetState::RenamedReplacement;
  file.FinalName = target.substr(target.rfind('/') + 1);
  file.Replaced = {};
  if (exists && fchmod(fd, mode) != 0) {  // the replacement keeps the target's permissions
    FailWith(DosCodeOf(errno, IoKind::Create));
    DropTemporary(file);
    close(fd);
    return -1;
  }
  return fd;
}

void OpenText(DosFile& file, bool writing) {
  DropTemporary(file);  // opened again before its close: the target stays as it was
  if (file.Handle >= 0) close(file.Handle);
  file.Buffer.clear();
  file.BufferPos = 0;
  file.AtEnd = false;
  file.Writing = writing;
  file.Text = true;
  file.Handle = writing && file.WholeOrNothing ? OpenTemporary(file)
                                               : OpenHostFile(file.Name, writing ? O_WRONLY : O_RDONLY, writing,
                                                              GivenHostName(file));
}

// The value of a run of characters, or false when it is no optionally signed decimal.
bool ParseInteger(const std::string& run, int64_t& value) {
  size_t i = run[0] == '+' || run[0] == '-' ? 1 : 0;
  if (i == run.size()) return false;
  uint64_t magnitude = 0;
  for (; i < run.size(); ++i) {
    if (run[i] < '0' || run[i] > '9') return false;
    if (magnitude > (uint64_t(INT64_MAX) - uint64_t(run[i] - '0')) / 10) return false;
    magnitude = magnitude * 10 + uint64_t(run[i] - '0');
  }
  value = run[0] == '-' ? -int64_t(magnitude) : int64_t(magnitude);
  return true;
}

}  // namespace

namespace dos_detail {

bool FlushTextBuffer(DosFile& file) {
  const size_t size = file.Buffer.size();
  const size_t stored = size == 0 ? 0 : StoreBytes(file.Handle, file.Buffer.data(), size);
  file.Buffer.clear();
  if (stored < size) {
    FailWith(DosCodeOf(errno, IoKind::Write));
    return false;
  }
  return true;
}

bool FinishWrittenText(DosFile& file) {
  if (file.Target == TargetState::None) return FlushTextBuffer(file);
  // A write that failed earlier left a pending code and has stored nothing since.
  bool placed = false;
  if (PendingIoError == 0 && FlushTextBuffer(file)) {
    // On the disk before it takes the name: whatever happens next, the name holds a whole
    // file; the directory is synced after the rename, so that the name holds it for good.
    if (fsync(file.Handle) != 0) FailWith(DosCodeOf(errno, IoKind::Write));
    else if (const int error = PutInPlace(file.Made, file.FinalName, file.Target, file.Replaced, true); error != 0)
      FailWith(DosCodeOf(error, IoKind::Write));
    else placed = true;
  }
  if (placed) {
    ForgetUnfinished(file.Made);
    file.Made = {};
    file.Target = TargetState::None;
    file.FinalName.clear();
  }
  DropTemporary(file);
  return placed;
}

bool TextAtEnd(DosFile& file) { return file.Writing || Peek(file) < 0; }

}  // namespace dos_detail

void RewriteText(DosFile& file) { OpenText(file, true); }
void ResetText(DosFile& file) { OpenText(file, false); }

void WriteString(DosFile& file, std::string_view text) {
  if (!CanWrite(file)) return;
  file.Buffer += text;
  if (file.Buffer.size() >= TextBufferSize) FlushTextBuffer(file);
}

void WriteLineEndTo(DosFile& file) { WriteString(file, "\r\n"); }

int64_t ReadInteger(DosFile& file) {
  if (!CanRead(file)) return 0;
  int c;
  while ((c = Peek(file)) >= 0 && c <= Blank) ++file.BufferPos;
  if (c < 0) return 0;
  std::string run;
  while (run.size() < NumberCapacity && (c = Peek(file)) > Blank) {
    run += char(c);
    ++file.BufferPos;
  }
  int64_t value = 0;
  if (!ParseInteger(run, value)) {
    FailWith(BadNumber);
    return 0;
  }
  return value;
}

std::string ReadLineText(DosFile& file, int capacity) {
  std::string text;
  if (!CanRead(file)) return text;
  int c;
  while (int(text.size()) < capacity && (c = Peek(file)) >= 0 && c != CarriageReturn) {
    text += char(c);
    ++file.BufferPos;
  }
  return text;
}

uint8_t ReadCharacter(DosFile& file) {
  if (!CanRead(file)) return EndOfText;
  const int c = Peek(file);
  if (c < 0) return EndOfText;
  ++file.BufferPos;
  return uint8_t(c);
}

void SkipLine(DosFile& file) {
  if (!CanRead(file)) return;
  int c;
  while ((c = Peek(file)) >= 0) {
    ++file.BufferPos;
    if (c == CarriageReturn) {
      if (Peek(file) == LineFeed) ++file.BufferPos;
      return;
    }
  }
}
