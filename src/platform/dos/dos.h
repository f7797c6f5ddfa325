// The DOS services the program stands on, provided over the host file system:
// drives, 8.3 names, directory search, text and untyped files, errors, heap blocks, program runs.
// This folder provides them over POSIX calls; it relies on code page 866 beside it, and on
// the console only through the process's endings (process_endings.h), to hand the terminal
// over while a program runs.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// PendingIoError, ForgetFileFacts, the take-back of unfinished files and EndProcess are
// declared where both platform halves see them.
#include "platform/process_endings.h"

// ---- Errors -------------------------------------------------------------------------------
// PendingIoError (process_endings.h): code of the last failed file or directory call (DOS
// codes; 100-106 from the file layer, 150-162 device errors); 0 = none. While it is not 0
// every text-file read and write, the console's included, does nothing.
// A line in code page 866 that goes with the last failure ("" for none): where a copy that
// gave up left the old bytes of the file it wrote. A failure set anew clears it; so does
// TakeIoError.
extern std::string PendingIoNote;
// 0 or the DOS code of the last directory search or program run; CheckIo never looks at it.
extern uint16_t SearchError;
// Returns PendingIoError and clears it.
uint16_t TakeIoError();

// ---- Process set-up and arguments ---------------------------------------------------------
// Reads the drive settings (QV_DRIVE_A..QV_DRIVE_Y, QV_HOME) and records the command line.
// The program's own directory is drive Z:, so ProgramArgument(0) is "Z:\" and its file name.
void InitDos(int argc, char** argv);
// 0: the program's full DOS file name; i >= 1: the i-th blank-separated word, or "".
std::string ProgramArgument(int index);

struct PathParts {
  std::string Dir;   // through the last "\" or ":", at most 67 characters
  std::string Name;  // up to the first following ".", at most 8
  std::string Ext;   // from that "." on, at most 4
};
PathParts SplitPath(std::string_view path);

// ---- Drives and directories ---------------------------------------------------------------
// Drive letter, ":", "\", the current directory of the current drive in capitals, and a
// closing "\" after a directory name: "C:\" or "C:\DOS\UTIL\".
std::string CurrentDirPath();
// A leading "X:" makes that drive current (15 when not mapped) and alone stops there; the
// rest is relative to that drive's current directory or absolute; ".." goes up. Failures
// (3 for a missing path or one too long for 67 characters) go to PendingIoError.
void ChangeDir(std::string_view path);
// Makes a directory; uses at most the first 127 characters. Failures go to PendingIoError.
void MakeDir(std::string_view path);
// Free bytes of a drive: 0 = the current drive, 1 = A:, ...; -1 when unmapped or unreadable.
int64_t FreeSpace(uint8_t drive);
// Free bytes of the file system that holds the directory dosDir names (a drive's directories
// may lie on other file systems than its root); -1 when its drive is unmapped or the host
// cannot tell.
int64_t FreeSpaceOf(std::string_view dosDir);

// ---- Directory search ---------------------------------------------------------------------
enum : uint8_t {
  AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04, AttrVolume = 0x08,
  AttrDirectory = 0x10, AttrArchive = 0x20,
};
struct SearchRecordType {
  uint8_t Attr = 0;
  uint32_t Time = 0;  // packed DOS date (high word) and time (low word)
  int64_t Size = 0;   // 64-bit: host files exceed 2 GiB
  char Name[13] = {};  // 8.3 name as shown, NUL-terminated
};
extern SearchRecordType SearchRecord;
// Pattern up to 79 characters, normally a directory followed by "*.*". Fills SearchRecord
// and sets SearchError (18 when nothing more is found).
void FirstEntry(std::string_view pattern, uint8_t attributes);
void NextEntry();

struct StampParts { uint16_t Year, Month, Day, Hour, Minute, Second; };
StampParts UnpackStamp(uint32_t packed);

// ---- Files --------------------------------------------------------------------------------
// The file an untyped file variable made (RewriteBlocks): its host directory and host name
// with the identities both had then, so that it can be found again and nothing that has
// taken its name since is mistaken for it. Empty HostName: the variable made nothing.
// A made file stays unfinished until a close of it succeeds or EraseFile takes it back;
// EndProcess takes back every unfinished file (a copy that the break cut short leaves no
// truncated target).
struct MadeFile {
  std::string HostDir, HostName;
  uint64_t DirDevice = 0, DirInode = 0, Device = 0, Inode = 0;
};

// What tells one host file from another: its device and inode, and its birth time where the
// file system keeps one (a file made right after another was removed may get its inode
// number). Inode 0: no file.
struct FileIdentity {
  uint64_t Device = 0, Inode = 0;
  int64_t BornSeconds = 0;
  uint32_t BornNanoseconds = 0;
  bool BornKnown = false;
};

// What a file variable has made toward the file it is to be, which only a close that stored
// every byte finishes (see CloseFile); what any ending leaves of each is in take_back.cpp.
enum class TargetState : uint8_t {
  None,                // nothing unfinished; Made names what was made and finished, if anything
  UnnamedNew,          // a new file without a name in TargetDir, linked there under FinalName
  HiddenNew,           // a new file under a hidden name (Made), renamed to FinalName, never over a file
  RenamedReplacement,  // a new file (Made) renamed over FinalName while that stands for Replaced
  InPlace,             // the old file FinalName itself is written; Made is the backup of its old bytes
  // Written in place and changed by another program meanwhile: the file stays as that program
  // left it, and Made, the backup of its old bytes, stays for the user.
  ChangedByAnother,
};

// What a file written in place looked like after the copy's own last write: a change by
// another program between two writes moves its size or its change time.
struct WrittenStamp {
  int64_t Size = -1;  // -1: not taken
  int64_t ChangedSeconds = 0;
  uint32_t ChangedNanoseconds = 0;
};

// One file variable serves as a text file or as an untyped file of record size 1.
struct DosFile {
  std::string Name;       // the DOS name bound by AssignFile, at most 79 characters used
  int Handle = -1;        // host descriptor while open
  bool Writing = false;   // text files: opened by RewriteText
  std::string Buffer;     // text files: bytes read ahead or not yet written
  size_t BufferPos = 0;
  bool AtEnd = false;     // text files: byte 26 or the end was reached; untyped: the last read met the end
  bool Text = false;      // opened by RewriteText or ResetText
  // Text files, set before RewriteText: the file is written whole or not at all. The lines go
  // into a temporary file beside it, and only a close that stored every byte puts that file in
  // its place; a failure leaves the file as it was and no temporary file behind.
  bool WholeOrNothing = false;
  // Text files, set before opening: the last part of Name is the host name itself, spelled as
  // given (the program's own state files, which the wrapper reads by those names), never
  // another host file that shares its DOS name ("RUN.DAT" beside "Run.dat").
  bool HostNameAsGiven = false;
  int64_t Position = 0;   // untyped files: where the next read or write goes
  int64_t Size = -1;      // untyped files: the size last seen (-1 unknown), kept by reads and writes
  std::string HostName;   // the host name of the open file, as found in its directory
  MadeFile Made;          // what RewriteBlocks made (kept after the close), or a text file's temporary file
  // A file made to take a name (an untyped file created anew or over an existing one, a text
  // file written whole or not at all): how it gets there, the host name it takes in Made's
  // directory (or the directory TargetDir), and for a replacement the file that name is to
  // stand for when it is replaced (inode 0: whatever is there).
  TargetState Target = TargetState::None;
  std::string FinalName;
  FileIdentity Replaced;
  int TargetDir = -1;  // UnnamedNew: the directory the file is linked into; -1 otherwise
  WrittenStamp LeftByCopy;  // InPlace
  bool KernelCopyRefused = false;  // untyped: the host would not copy from this file in its kernel
  // Untyped files being read: whether the file may hold holes (-1: not yet asked), and where
  // the run of data that the position is in ends (-1: not known).
  int8_t Holes = -1;
  int64_t DataEnd = -1;
};

// DOS access code for opening untyped files: 0 read, 1 write, 2 read/write (the default).
extern uint8_t OpenMode;

void AssignFile(DosFile& file, std::string_view name);
void CloseFile(DosFile& file);  // 103 when not open

// Text files: lines end in CR LF when written; reading follows the rules of the
// configuration file (a line ends at CR, with an LF right after it; byte 26 ends the text).
void RewriteText(DosFile& file);  // create, emptying an existing file (see WholeOrNothing)
void ResetText(DosFile& file);    // open for reading
void WriteString(DosFile& file, std::string_view text);
void WriteLineEndTo(DosFile& file);
// Passes over blanks, control characters and line ends, then reads the run up to the next
// blank, control character or line end as a signed decimal integer; 0 at the end of the
// file; 106 when the run is no number.
int64_t ReadInteger(DosFile& file);
// The characters up to the line end, at most capacity of them; "" at the end of the file.
std::string ReadLineText(DosFile& file, int capacity);
// The next byte, a line end included; 26 at the end of the file.
uint8_t ReadCharacter(DosFile& file);
// Consumes everything up to and including the next line end.
void SkipLine(DosFile& file);

// Untyped files of record size 1.
void ResetBlocks(DosFile& file);    // open an existing file with OpenMode
// Creates the file, which takes its name only at a close that stored every byte. A new one
// has the permission bits of the source below (read and write for all without one) less the
// umask; it is made without a name (or under a hidden one beside its own) and linked or
// renamed under its name, never over a file that came there meanwhile (5). An existing one
// is never emptied: a new file beside it (a hidden name in its directory; beside the file a
// symbolic link leads to, and the link stays) that takes its owner, group, mode, ACL,
// extended attributes and inode flags is renamed over it, or, where a new file cannot carry
// all that (several links, an owner the user cannot give, a directory the user may not
// write), it is written in place once its old bytes are in a hidden backup (beside it or in
// the user's state directory, see SayCopiesCutShort; 101 where there is no room), which a
// take-back writes back. While it is written in place it is locked: a file another copy
// writes so, or that any program holds a lock on, is refused (5), and a change by another
// program between two writes ends the copy (5), which leaves that program's file and the
// backup. Until then, and whenever the file is not finished, the old file, its other links
// and a link's target stay as they were. A file the user may not write is refused as before
// (5, 150); so is a file of another file system mounted at its name (17).
void RewriteBlocks(DosFile& file);
// Creates the target as RewriteBlocks does; when the target has the source's DOS name, in the
// target's directory under the host name of the open source file: a copy keeps its source's
// host name, also where that name shows as an alias, and never lands on another file whose
// alias happens to be the same.
// The open source itself is never replaced (code 5).
void RewriteBlocksLike(DosFile& target, const DosFile& source);
uint32_t BlockRead(DosFile& file, void* buffer, uint32_t count);         // bytes moved
uint32_t BlockWrite(DosFile& file, const void* buffer, uint32_t count);  // bytes moved
// Moves up to count bytes from source to target inside the host's kernel (copy_file_range),
// as a BlockRead of them and a BlockWrite of what it read would; the bytes moved. It stops
// short and reports nothing wherever the host cannot or will not go on (another file system,
// a special file, a full disk, any failure): the rest then goes through BlockRead and
// BlockWrite, which meet what stopped it and report it as they always do. Once the host
// has stopped it, the source never tries again until it is opened anew.
// It never copies past the run of data the source's position is in (see SkipHole).
uint32_t BlockCopy(DosFile& source, DosFile& target, uint32_t count);
// Holes of a sparse source (runs never written, which read as zeros and take no room on the
// disk) stay holes in the copy: at a hole, SkipHole moves both files past it, as a read of
// its bytes and a write of them would, and the target grows by the hole without taking room;
// the bytes moved, 0 where data comes first or the host cannot tell (PendingIoError set when
// the target could not grow). DataAhead is how many bytes of data follow the position before
// the next hole (INT64_MAX where the host tells of no hole): what a read may take at once.
int64_t SkipHole(DosFile& source, DosFile& target);
int64_t DataAhead(DosFile& file);
int64_t FileSizeOf(DosFile& file);
// Untyped files: true once a read has met the end, or where the position has reached the
// size and a read there would bring nothing. The size the host reports only spares that
// look: files under /proc report 0 and files under /sys 4096, whatever they hold.
bool EndOfFile(DosFile& file);
// Removes the closed file bound to the file variable (2 when missing, 5 when refused). A
// file the variable made itself is removed where it was made, and only while its name there
// still stands for that very file; never by its DOS name, which may stand for another file by
// now. Where it is no longer found as made there is nothing of it to take back: nothing is
// removed and nothing reported. A file still open is closed first without being finished:
// what it made is taken back, never put in the place of the file it was to replace.
void EraseFile(DosFile& file);

// For tests of a disk that fills up: from now on file writes store at most this many bytes
// more in all, then fail as on a full disk; -1 lifts the limit.
void LimitStoredBytesForTests(int64_t bytes);
// For tests of a file system that reports a failure at close (NFS, some full disks): the
// next CloseFile closes the file and fails as if close had returned this errno; 0 lifts it.
void FailNextCloseForTests(int error);
// For tests of the copy's two ways: false makes BlockCopy move nothing, as on a host without
// an in-kernel copy. The bytes it has moved in the kernel since the process started.
void AllowKernelCopyForTests(bool allowed);
// For tests of a disk that fails to write back: the sync of a file's data that comes after
// passing others (a backup's before its file is emptied, a file's before it takes its name or
// its backup goes, a write-back's of old bytes) fails with this errno; 0 lifts it.
void FailNextSyncForTests(int error, int passing = 0);
// For tests of another program that saves over a file meanwhile: run after a copy has looked
// at a file it is to write in place, right before it opens it; an empty one lifts it.
void BeforeOpeningInPlaceForTests(std::function<void()> hook);
// For tests of a full take-back table: at most this many made files can be noted unfinished
// at once from now on; -1 lifts the limit.
void LimitTakeBackRoomForTests(int slots);
// For tests of file systems that cannot make a file without a name: false makes every new
// target a hidden file first, as there.
void AllowUnnamedFilesForTests(bool allowed);
// For tests of file systems whose rename cannot be told never to replace a file: every such
// rename fails with this errno (EINVAL, ENOSYS), as there; 0 lifts it.
void RefuseNoReplaceRenamesForTests(int error);
// For tests of names already taken: the random endings of the next temporary names are these,
// in turn, before random ones come again.
void FixTemporaryEndingsForTests(std::initializer_list<uint64_t> endings);
int64_t KernelCopiedBytesForTests();
// For tests of how long the tables of directories trust the program's own changes: the
// clock they read runs this many nanoseconds ahead of the host's; 0 puts it back.
void ShiftTableClockForTests(int64_t nanoseconds);
// How often the tables of directories have read a directory's names.
int64_t DirectoryReadingsForTests();

// ForgetFileFacts (process_endings.h): what the DOS layer knows of files is taken again from
// the host after it; the console calls it at every key read, and every write and program run
// does it too.

// True when the two DOS names reach one host file (same device and inode).
bool SameHostFile(std::string_view dosNameA, std::string_view dosNameB);
// True when the DOS name reaches a host directory (through links).
bool NamesDirectory(std::string_view dosName);

// ---- Heap blocks --------------------------------------------------------------------------
constexpr uint32_t HeapSize = 60000;
void* GetBlock(uint32_t size);  // nullptr when the heap lacks room
void FreeBlock(void* block, uint32_t size);

// ---- Programs and the process -------------------------------------------------------------
// What a DOS path names: a file or directory that is there, or one about to be made. A name
// that a reading gave a host file stands for that file or for nothing: when the file has
// gone, the name is not found (2), even where a host file of its letters in another case is
// there, shown under an alias of its own. Only a name about to be made is taken as written
// where its directory holds no such name, and never where that spelling is a host file that
// the directory shows under another name (5).
enum class PathUse : uint8_t { Existing, ToMake };

// Runs the host file that the DOS path maps to, with the command tail (at most 126
// characters, code page 866, unchanged) as its one argument; no shell is involved. The
// console is handed to the child and taken back after. A file that the host cannot execute
// goes to $QV_RUN_DOS when that is set, which runs a DOS program in DOSBox (saying itself
// when it cannot). The command tail, taken as one DOS path, names a file as tailUse says; the
// child's environment says which host file it stands for here: QV_ARGUMENT_DOS holds the
// tail, QV_ARGUMENT_HOST that host path (both left out when the tail is empty). SearchError:
// 0; 2 the program missing; 5 not executable; or, and nothing runs, the code of a tail that
// stands for no host file (2 gone or never there, 3 its directory or drive missing, 5 the
// spelling of a file shown under another name).
void RunProgram(std::string_view path, std::string_view commandLine, PathUse tailUse = PathUse::Existing);
// For tests of a pid used again: run when an ending signal is passed to a child and what it
// started, after the processes below it have been looked up and before they are held.
void AfterLookingUpDescendantsForTests(void (*hook)());

// The take-back of the unfinished made files (MadeFile above) and the way out are declared
// in process_endings.h: TakeBackUnfinishedFilesAtEnd, the entry point's one way out calls it
// however the program ended (an exception too); TakeBackUnfinishedFilesAtSignal, the same
// from a signal handler that ends the process (async-signal-safe), so that a copy or a state
// file cut short by any signal that ends the process (SIGTERM, SIGHUP when the terminal is
// closed, SIGUSR1 ...) leaves no truncated target and no temporary file either; EndProcess,
// which takes back and throws ProcessEnd for the entry point to catch.

// Says on stderr, a line each, every copy written in place that an end no code saw cut short
// (SIGKILL, a crash, a power loss) and that was not said before: the file, where its old bytes
// are, and the command that puts them back. The program's start calls it, and so does qv.
void SayCopiesCutShort();

// ---- Host mapping -------------------------------------------------------------------------
// The host path of a DOS path under the current settings, for a file that is there or about
// to be made: existing names are found through the same alias table a listing uses; a name
// that matches nothing keeps its letters as written, code page 866 turned into the host's
// code set. "" when its drive is not mapped (code 15), or where a part as written would reach
// a host file that its directory shows under another name (code 5); code, when given, says
// which (0 for a path mapped).
std::string HostPathOf(std::string_view dosPath, uint16_t* code = nullptr);
// Writes, whole or not at all, the note noteName (a DOS path) for a process started after
// this one: dosPath on its first line, then the host path that dosPath stands for in this
// process. Another process names aliases afresh and may find another file under dosPath.
// false with PendingIoError set, and the note as it was, when it cannot be written.
bool NoteHostPath(std::string_view noteName, std::string_view dosPath);
// Removes the note the last NoteHostPath wrote, if that very file is still under its name.
void TakeBackHostNote();
// The host path of a DOS path whose every part is a plain 8.3 name, the one host name of its
// directory that shows as that part without an alias; "" for any other path. Such a path
// reaches the same file in every process, however each numbers its aliases.
std::string PlainHostPathOf(std::string_view dosPath);
