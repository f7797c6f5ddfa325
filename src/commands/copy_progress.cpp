// Copying one file in 50000-byte blocks, in the host's kernel where it can and through one
// heap buffer where it cannot, with the progress window: the size, the bytes read and written
// so far, and a 41-cell bar for each of the two counts.
#include <algorithm>
#include <string>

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

void WriteCount(int column, int row, std::string_view label, int64_t count) {
  MoveCursor(column, row);
  WriteText(label);
  WriteNumber(count);
  WriteText(" байт"_cp866);
}

// Runs CheckIo; true when it reported a failure and Esc ended its wait.
bool CheckIoAbandoned() {
  const bool failed = PendingIoError != 0;
  CheckIo();
  return failed && ReportKeyChar == EscChar;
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

void CopyFileWithProgress(std::string_view sourceName, std::string_view targetName) {
  const std::string sourceCopy(sourceName), targetCopy(targetName);  // own copies
  OpenFramedWindow(18, 4, 62, 20, ProgressForeground, ProgressBackground);
  MoveCursor(2, 1);
  WriteText(CopyTitle);

  DosFile source, target;
  AssignFile(source, sourceCopy);
  AssignFile(target, targetCopy);
  OpenMode = ReadOnlyMode;
  ResetBlocks(source);
  if (PendingIoError != 0) {
    // A directory is never copied: its text alone, right after the title, and no wait. A file
    // that cannot be read (not the user's to read, a link that leads nowhere or in a loop) is
    // left out of the copy, which the user must be told: the report that waits for a key.
    if (NamesDirectory(sourceCopy)) WriteText(ErrorText(TakeIoError()));
    else CheckIo();
    return;
  }
  // A target that cannot be made (or put in the old one's place) ends this file's copy with
  // its one report; an existing target stays as it was. A target that is the source itself
  // (its own name, a link to it, another name of it) is refused there by what is open, the
  // source's device and inode: code 5, before anything is read or written.
  RewriteBlocksLike(target, source);
  if (PendingIoError != 0) {
    CheckIo();
    CloseFile(source);
    TakeIoError();
    return;
  }

  int64_t size = FileSizeOf(source);
  MoveCursor(4, 16);
  WriteText("Всего "_cp866);
  WriteNumber(size);
  WriteText(" байт "_cp866);
  if (size == 0) size = 1;  // only the bars divide by it

  void* buffer = GetBlock(CopyBlockSize);
  CheckIo();

  int64_t readTotal = 0, writtenTotal = 0;
  int64_t ahead = 0;        // bytes the kernel has copied past the blocks counted so far
  bool incomplete = false;  // the target misses bytes of the source and is taken back
  if (buffer != nullptr) {
    do {
      // A hole of a sparse source stays a hole in the target: its bytes count as read and
      // written at once, in one pass however long it is.
      if (ahead == 0) {
        const int64_t hole = SkipHole(source, target);
        if (hole > 0 || PendingIoError != 0) {
          readTotal += hole;
          WriteCount(3, 3, " Прочитано "_cp866, readTotal);
          DrawProgressBar(3, 4, BarLast, BarLength(readTotal, size));
          if (CheckIoAbandoned() || hole == 0) {  // the target could not grow
            incomplete = true;
            break;
          }
          writtenTotal += hole;
          WriteCount(3, 6, " Записано "_cp866, writtenTotal);
          DrawProgressBar(3, 7, BarLast, BarLength(writtenTotal, size));
          continue;
        }
      }
      // What the host copies in its kernel counts as read and written at once; the rest of
      // the block goes through the buffer and meets whatever stopped the host. Neither goes
      // past the run of data the source is in.
      if (ahead < CopyBlockSize) {
        const int64_t at = readTotal + ahead;
        ahead += BlockCopy(source, target, uint32_t(KernelRunSize - at % KernelRunSize));
      }
      const uint32_t inKernel = uint32_t(std::min<int64_t>(ahead, CopyBlockSize));
      ahead -= inKernel;
      const uint32_t toRead = uint32_t(std::min<int64_t>(CopyBlockSize - inKernel, DataAhead(source)));
      const uint32_t lastRead = inKernel + BlockRead(source, buffer, toRead);
      if (CheckIoAbandoned()) {
        incomplete = true;
        break;
      }
      readTotal += lastRead;
      WriteCount(3, 3, " Прочитано "_cp866, readTotal);
      DrawProgressBar(3, 4, BarLast, BarLength(readTotal, size));

      const uint32_t lastWritten = inKernel + BlockWrite(target, buffer, lastRead - inKernel);
      // A write that stores less than it was handed (a full disk) fails the file.
      if (PendingIoError == 0 && lastWritten < lastRead) PendingIoError = DiskWriteError;
      const bool writeFailed = PendingIoError != 0;
      CheckIo();
      writtenTotal += lastWritten;
      WriteCount(3, 6, " Записано "_cp866, writtenTotal);
      DrawProgressBar(3, 7, BarLast, BarLength(writtenTotal, size));
      if (writeFailed) {
        incomplete = true;
        break;
      }
    } while (ahead > 0 || !EndOfFile(source));
    FreeBlock(buffer, CopyBlockSize);
  }

  // Only a whole copy is closed, which puts it in the place of a file it replaces. A target
  // whose close fails may miss bytes (a write-back refused at the end: NFS, some full disks),
  // and one that cannot take the old file's place is no copy there: reported, and taken back
  // as an incomplete copy. The source's close is not looked at: every byte of it has been read.
  if (!incomplete) {
    CloseFile(target);
    incomplete = PendingIoError != 0;
    CheckIo();
  }
  CloseFile(source);
  TakeIoError();
  if (incomplete) {
    EraseFile(target);
    CheckIo();
  }
}
