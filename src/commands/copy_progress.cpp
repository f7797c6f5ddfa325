// Copying one file in 50000-byte blocks, in the host's kernel where it can and through one
// heap buffer where it cannot, with the progress window: the size, the bytes read and written
// so far, and a 41-cell bar for each of the two counts.
#include <algorithm>
#include <string>
#include <utility>

#include "commands/commands.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "ui/ui.h"

namespace {
constexpr uint8_t ProgressForeground = 15, ProgressBackground = 7;
constexpr uint8_t BarLast = 40;  // the bar covers positions 0 to 40: 41 cells
constexpr uint8_t BarBackground = 0;
constexpr char Shade = char(0xB0);
constexpr uint8_t ReadOnlyMode = 0;
// The host copies in its kernel fastest in long runs that start at page-aligned positions
// (its page cache follows the offsets it is given): the kernel runs ahead of the blocks by up
// to this much, to the next multiple of it, and the blocks count what it moved one by one.
constexpr int64_t KernelRunSize = 8 * 1024 * 1024;

// Bar length: total / size * 40 rounded to the nearest, an exact half to the even
// neighbour. In whole numbers, wide enough for any 64-bit size: exact where a double would
// round, no maths library, and no division that has no value (a size of 0 counts as 1). A
// source that holds more than its size said (files under /proc say 0) fills the bar and no
// more.
uint8_t BarLength(int64_t total, int64_t size) {
  if (size <= 0) size = 1;
  if (total <= 0) return 0;
  if (total >= size) return BarLast;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(total) * BarLast;
  auto whole = uint8_t(scaled / uint64_t(size));
  const unsigned __int128 twiceRest = scaled % uint64_t(size) * 2;
  if (twiceRest > uint64_t(size) || (twiceRest == uint64_t(size) && (whole & 1) != 0)) ++whole;
  return whole;
}

// What the progress window shows, kept apart from its drawing: the screen model gets it only
// when a frame would show it, and whole before a report, at the end of a set and before
// anything waits for a key. What a terminal sees is the same as if every block drew it.
struct ProgressWindow {
  bool WindowDrawn = false;  // the frame, title and total of this file are in the screen model
  bool SizeKnown = false;    // the target is made: the total is shown
  int64_t Size = 0, Read = 0, Written = 0;
  bool ReadStale = false, WrittenStale = false;  // a count changed since it was drawn
};
ProgressWindow Progress;

void WriteCount(int column, int row, std::string_view label, int64_t count) {
  MoveCursor(column, row);
  WriteText(label);
  WriteNumber(count);
  WriteText(" байт"_cp866);
}

void DrawCount(int row, std::string_view label, int64_t count) {
  const int64_t bars = Progress.Size == 0 ? 1 : Progress.Size;  // only the bars divide by it
  WriteCount(3, row, label, count);
  DrawProgressBar(3, uint8_t(row + 1), BarLast, BarLength(count, bars));
}

// Puts in the screen model what of the window it does not hold yet.
void ShowProgressWhole() {
  // A failure about to be reported would keep every write off the screen.
  const uint16_t pending = std::exchange(PendingIoError, uint16_t(0));
  if (!Progress.WindowDrawn) {
    OpenFramedWindow(18, 4, 62, 20, ProgressForeground, ProgressBackground);
    MoveCursor(2, 1);
    WriteText(CopyTitle);
    if (Progress.SizeKnown) {
      MoveCursor(4, 16);
      WriteText("Всего "_cp866);
      WriteNumber(Progress.Size);
      WriteText(" байт "_cp866);
    }
    Progress.WindowDrawn = true;
  }
  if (std::exchange(Progress.ReadStale, false)) DrawCount(3, " Прочитано "_cp866, Progress.Read);
  if (std::exchange(Progress.WrittenStale, false)) DrawCount(6, " Записано "_cp866, Progress.Written);
  if (PendingIoError == 0) PendingIoError = pending;
}

// Drawn and sent when a frame is due; otherwise only the figures change.
void ShowProgressWhenDue() {
  if (!FrameWanted()) return;
  ShowProgressWhole();
  SendFrame();
}

// A block's read count is shown before its write is tried: a failed write's report stands
// over it, with the written count of the block before.
void CountRead(int64_t read) {
  Progress.Read = read;
  Progress.ReadStale = true;
}

void CountWritten(int64_t written) {
  Progress.Written = written;
  Progress.WrittenStale = true;
  ShowProgressWhenDue();
}

// Runs CheckIo with the window whole behind its report; true when it reported a failure.
bool ReportFailure() {
  const bool failed = PendingIoError != 0;
  if (failed) ShowProgressWhole();
  CheckIo();
  return failed;
}

// Runs CheckIo; true when it reported a failure and Esc ended its wait.
bool CheckIoAbandoned() { return ReportFailure() && ReportKeyChar == EscChar; }

// Opens the source and makes the target: false, with the files closed, when either failed
// (reported, but a directory's text, which comes right after the title with no wait).
bool OpenBoth(const std::string& sourceName, DosFile& source, DosFile& target) {
  OpenMode = ReadOnlyMode;
  ResetBlocks(source);
  if (PendingIoError != 0) {
    // A directory is never copied. A file that cannot be read (not the user's to read, a
    // link that leads nowhere or in a loop) is left out of the copy, which the user must be
    // told: the report that waits for a key.
    if (NamesDirectory(sourceName)) {
      const uint16_t code = TakeIoError();
      ShowProgressWhole();
      WriteText(ErrorText(code));
    } else {
      ReportFailure();
    }
    return false;
  }
  // A target that cannot be made (or put in the old one's place) ends this file's copy with
  // its one report; an existing target stays as it was. A target that is the source itself
  // (its own name, a link to it, another name of it) is refused there by what is open, the
  // source's device and inode: code 5, before anything is read or written.
  RewriteBlocksLike(target, source);
  if (PendingIoError != 0) {
    ReportFailure();
    CloseFile(source);
    TakeIoError();
    return false;
  }
  return true;
}

// Where the blocks stand: what has been read and written, and what the kernel has copied
// past the blocks counted so far.
struct BlockCounts {
  int64_t Read = 0, Written = 0, Ahead = 0;
};

enum class Pass { Done, Again, Failed };

// A hole of a sparse source stays a hole in the target: its bytes count as read and written
// at once, in one pass however long it is. Done: no hole here.
Pass SkipHolePass(DosFile& source, DosFile& target, BlockCounts& counts) {
  const int64_t hole = SkipHole(source, target);
  if (hole == 0 && PendingIoError == 0) return Pass::Done;
  counts.Read += hole;
  CountRead(counts.Read);
  if (CheckIoAbandoned() || hole == 0) return Pass::Failed;  // the target could not grow
  counts.Written += hole;
  CountWritten(counts.Written);
  return Pass::Again;
}

// One block: what the host copies in its kernel counts as read and written at once; the rest
// goes through the buffer and meets whatever stopped the host. Neither goes past the run of
// data the source is in.
Pass BlockPass(DosFile& source, DosFile& target, void* buffer, BlockCounts& counts) {
  if (counts.Ahead < CopyBlockSize) {
    const int64_t at = counts.Read + counts.Ahead;
    counts.Ahead += BlockCopy(source, target, uint32_t(KernelRunSize - at % KernelRunSize));
  }
  const uint32_t inKernel = uint32_t(std::min<int64_t>(counts.Ahead, CopyBlockSize));
  counts.Ahead -= inKernel;
  // Where the kernel met the end, there is nothing left to read.
  const uint32_t toRead = source.AtEnd ? 0 : uint32_t(std::min<int64_t>(CopyBlockSize - inKernel, DataAhead(source)));
  const uint32_t lastRead = inKernel + (toRead > 0 ? BlockRead(source, buffer, toRead) : 0);
  if (CheckIoAbandoned()) return Pass::Failed;
  counts.Read += lastRead;
  CountRead(counts.Read);
  const uint32_t lastWritten = inKernel + BlockWrite(target, buffer, lastRead - inKernel);
  // A write that stores less than it was handed (a full disk) fails the file.
  if (PendingIoError == 0 && lastWritten < lastRead) PendingIoError = DiskWriteError;
  const bool writeFailed = ReportFailure();
  counts.Written += lastWritten;
  CountWritten(counts.Written);
  return writeFailed ? Pass::Failed : Pass::Again;
}

// Every block of the source into the target: false when the target misses bytes.
bool CopyBlocks(DosFile& source, DosFile& target, void* buffer) {
  BlockCounts counts;
  do {
    if (counts.Ahead == 0) {
      const Pass hole = SkipHolePass(source, target, counts);
      if (hole == Pass::Failed) return false;
      if (hole == Pass::Again) continue;
    }
    if (BlockPass(source, target, buffer, counts) == Pass::Failed) return false;
  } while (counts.Ahead > 0 || !EndOfFile(source));
  return true;
}

// Only a whole copy is closed, which puts it in the place of a file it replaces. A target
// whose close fails may miss bytes (a write-back refused at the end: NFS, some full disks),
// and one that cannot take the old file's place is no copy there: reported, and taken back
// as an incomplete copy. The source's close is not looked at: every byte of it has been read.
void FinishTarget(DosFile& source, DosFile& target, bool whole) {
  if (whole) {
    CloseFile(target);
    whole = !ReportFailure();
  }
  CloseFile(source);
  TakeIoError();
  if (!whole) {
    EraseFile(target);
    ReportFailure();
  }
}
}  // namespace

void DrawProgressBar(uint8_t column, uint8_t row, uint8_t last, uint8_t filled) {
  MoveCursor(column, row);
  SetBackground(BarBackground);
  WriteText(std::string(filled, ' '));
  SetForeground(DialogForeground);
  if (filled <= last) WriteText(std::string(size_t(last - filled + 1), Shade));
  SetBackground(DialogBackground);
}

void CopyOneFile(std::string_view sourceName, std::string_view targetName) {
  const std::string sourceCopy(sourceName), targetCopy(targetName);  // own copies
  Progress = {};
  DosFile source, target;
  AssignFile(source, sourceCopy);
  AssignFile(target, targetCopy);
  if (!OpenBoth(sourceCopy, source, target)) return;
  Progress.Size = SizeAtOpen(source);
  Progress.SizeKnown = true;
  void* buffer = GetBlock(CopyBlockSize);
  ReportFailure();
  const bool whole = buffer != nullptr && CopyBlocks(source, target, buffer);
  if (buffer != nullptr) FreeBlock(buffer, CopyBlockSize);
  FinishTarget(source, target, whole);
}

void CopyFileInTurn(std::string_view sourceName, std::string_view targetName, int ticket) {
  int64_t size = 0;
  AheadState ahead = AheadState::NotCopied;
  // A worker's copy takes a moment; Ctrl+C is looked at meanwhile.
  while ((ahead = CopiedAhead(ticket, FrameIntervalMs, size)) == AheadState::Pending) FrameWanted();
  if (ahead == AheadState::NotCopied) return CopyOneFile(sourceName, targetName);
  // Copied whole by a worker: the window shows it as it would a copy in one block.
  Progress = {};
  Progress.Size = size;
  Progress.SizeKnown = true;
  CountRead(size);
  CountWritten(size);
}

void EndCopySet() {
  CloseCopySet();
  ShowProgressWhole();
}

void CopyFileWithProgress(std::string_view sourceName, std::string_view targetName) {
  OpenCopySet();
  CopyOneFile(sourceName, targetName);
  EndCopySet();
}
