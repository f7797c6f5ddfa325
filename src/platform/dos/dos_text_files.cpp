// Text files: writing with CR LF line ends through a buffer, and reading by the rules of
// the configuration file (CR with an optional LF ends a line, byte 26 ends the text).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

void OpenText(DosFile& file, bool writing) {
  if (file.Handle >= 0) close(file.Handle);
  file.Buffer.clear();
  file.BufferPos = 0;
  file.AtEnd = false;
  file.Writing = writing;
  file.Text = true;
  file.Handle = OpenHostFile(file.Name, writing ? O_WRONLY : O_RDONLY, writing);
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
