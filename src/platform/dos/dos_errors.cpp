// Result codes of the emulated DOS: PendingIoError for file and directory calls, SearchError
// for searches and program runs, and the one map from host errno values to DOS codes.
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

uint16_t PendingIoError = 0;
std::string PendingIoNote;
uint16_t SearchError = 0;

uint16_t TakeIoError() {
  const uint16_t code = PendingIoError;
  PendingIoError = 0;
  PendingIoNote.clear();
  return code;
}

namespace dos_detail {

namespace {
constexpr uint16_t FileNotFound = 2, PathNotFound = 3, TooManyOpenFiles = 4, AccessDenied = 5;
constexpr uint16_t OutOfMemory = 8, FileNotOpen = 103;
constexpr uint16_t DiskReadError = 100, DiskWriteError = 101;
constexpr uint16_t WriteProtected = 150;  // device error 0: the disk is write-protected
constexpr uint16_t GeneralFailure = 162;  // device error 12: anything the table does not name

struct ErrnoCode {
  int Error;
  uint16_t Code;
};
constexpr ErrnoCode FixedCodes[] = {
    {ENOTDIR, PathNotFound},     {ENAMETOOLONG, PathNotFound}, {EACCES, AccessDenied},
    {EPERM, AccessDenied},       {EISDIR, AccessDenied},       {EEXIST, AccessDenied},
    {ETXTBSY, AccessDenied},     {ENXIO, AccessDenied},        {ENODEV, AccessDenied},
    {EMFILE, TooManyOpenFiles},  {ENFILE, TooManyOpenFiles},   {EROFS, WriteProtected},
    {ENOMEM, OutOfMemory},       {EBADF, FileNotOpen},
};

// A disk that cannot take more.
bool IsNoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }
// A name the file system cannot hold (a character that vfat refuses, say): DOS answers a
// name it cannot make with "path not found".
bool IsBadName(int error) { return error == EINVAL || error == EILSEQ || error == EOPNOTSUPP; }

// What each kind of call makes of a failing disk, of a full one, and of an errno the table
// does not name; and whether the call makes a name, so that a bad one is "path not found".
struct KindCodes {
  uint16_t DiskFault, NoRoom, Unknown;
  bool MakesName;
};
constexpr KindCodes CodesOfKind[] = {
    /* Read */ {DiskReadError, DiskReadError, DiskReadError, false},
    /* Write */ {DiskWriteError, DiskWriteError, DiskWriteError, false},
    /* Create */ {DiskWriteError, DiskWriteError, DiskWriteError, true},
    // DOS refuses a directory that finds no room with "access denied".
    /* MakeDir */ {DiskWriteError, AccessDenied, GeneralFailure, true},
};
}  // namespace

uint16_t DosCodeOf(int error, IoKind kind, bool missingDirOnTheWay) {
  // A link that loops or dangles names nothing that could be opened.
  if (error == ENOENT || error == ELOOP) return missingDirOnTheWay ? PathNotFound : FileNotFound;
  for (const ErrnoCode& entry : FixedCodes)
    if (entry.Error == error) return entry.Code;
  const KindCodes& codes = CodesOfKind[size_t(kind)];
  if (error == EIO) return codes.DiskFault;
  if (IsNoRoom(error)) return codes.NoRoom;
  if (codes.MakesName && IsBadName(error)) return PathNotFound;
  return codes.Unknown;
}

void FailWith(uint16_t code) {
  PendingIoError = code;
  PendingIoNote.clear();
}

}  // namespace dos_detail
