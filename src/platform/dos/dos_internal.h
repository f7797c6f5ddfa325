// What the pieces of the emulated DOS share among themselves: the errno-to-DOS-code map,
// the per-directory table of 8.3 names, and the walk from a DOS path to a host path.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace dos_detail {

// ---- Errors --------------------------------------------------------------------------------
// What the failed call was doing. Read: a read, a stat, an open for reading, a directory
// walk (EIO is 100). Write: a write, a close, a removal (EIO is 101). Create: an open that
// makes or empties a file. MakeDir: making a directory.
enum class IoKind { Read, Write, Create, MakeDir };
// The DOS code of a host errno. missingDirOnTheWay turns ENOENT into 3.
uint16_t DosCodeOf(int error, IoKind kind, bool missingDirOnTheWay = false);
void FailWith(uint16_t code);  // sets PendingIoError

// ---- Names ---------------------------------------------------------------------------------
constexpr int DosNameCapacity = 12;  // NAME.EXT

// Code page 866 upper case (Latin and Cyrillic letters), every other byte unchanged.
uint8_t DosUpper(uint8_t byte);
std::string DosUpperText(std::string_view text);
// A name part as DOS takes it: points and blanks at its end are no part of it (an 8.3 name is
// blank-padded, and "NEW." is NEW). Empty for a part of only points and blanks.
constexpr std::string_view WithoutTrailingPoints(std::string_view part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
  return part;
}

// What the host said of files stays good until anything may have changed them: a key read
// (time passes), a write, a program run. Readings between two such moments (both panels
// read one after the other) share one look at each entry.
extern uint32_t FileFactsGeneration;

struct EntryFacts {
  uint32_t Generation = 0;  // FileFactsGeneration when taken; 0 = never
  bool Exists = false;
  uint8_t Attr = 0;
  int64_t Size = 0;
  time_t Modified = 0;
};

// What tells one host directory from another for the run, by whatever path it is reached;
// a directory made again where one was removed is another (its birth time differs, where
// the file system keeps one).
struct DirIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Born = {};
};

struct DirEntryName {
  uint32_t HostOffset = 0;  // into DirTable::HostNames
  uint32_t HostLength = 0;
  char Dos[DosNameCapacity + 1] = {};
};

// One host directory read into its DOS form: every host name with the 8.3 name it shows,
// sorted by that name's bytes.
struct DirTable {
  std::string HostDir;
  std::string HostNames;  // all host names back to back
  // Sorted lazily: the first SortedCount entries are in their final order, each before
  // every later one; SortAll puts the rest in order (a panel seldom goes past the first).
  // Sorting the rest never moves the entries before it, so a search in progress is safe.
  mutable std::vector<DirEntryName> Entries;
  mutable size_t SortedCount = 0;
  // Facts of the entries described so far, by position in Entries: a panel describes its
  // first 1200 only, so a huge directory keeps no facts for the rest.
  mutable std::vector<EntryFacts> Facts;
  DirIdentity Identity;
  // The directory's stamps when read: its modification time, which a program may set back
  // (tar, rsync), and its change time, which none can.
  timespec Modified = {}, Changed = {};
  timespec ReadAt = {};  // or when the stamps were taken after a file the program made
  timespec NotedAt = {};  // when the program last noted a file it made in it; 0 = never

  std::string_view HostName(const DirEntryName& entry) const {
    return std::string_view(HostNames).substr(entry.HostOffset, entry.HostLength);
  }
  void SortAll() const;
  // The entry whose DOS name is dosName (compared in upper case), or nullptr.
  const DirEntryName* Find(std::string_view dosName) const;
  // Whether host is the host name of one of its entries, byte for byte (a look at each).
  bool HoldsHostName(std::string_view host) const;
};

// Every name given in one host directory while the program runs. A name once given stays
// with its host name, also after that file has gone (it comes back with it), and is never
// given to another; a new alias goes on from the number its stem reached.
struct GivenNames {
  std::shared_ptr<const DirTable> Last;  // the entries of the last reading, with their names
  std::string GoneHostNames;
  std::vector<DirEntryName> Gone;  // host names gone since, oldest first, into GoneHostNames
  // By alias stem, in stem order: the number its next new alias takes.
  std::vector<std::pair<uint64_t, uint32_t>> NextNumbers;
  uint64_t LastRead = 0;
};
// What was given in the directory so far, or nullptr before its first reading.
const GivenNames* GivenNamesOf(const DirIdentity& dir);
// Changes the record of a directory read before in place (a file the program made joins it).
void ChangeGivenNames(const DirIdentity& dir, const std::function<void(GivenNames&)>& change);
// Keeps what a reading gave. The directories read longest ago are forgotten when all of
// them hold too many names together, and the oldest gone names of a directory that holds
// too many of them.
void KeepGivenNames(const DirIdentity& dir, GivenNames names);

// Host names looked up among the names given in one directory, from several threads at
// once (each with host names of its own); what is found is noted, so that what was not
// found can be kept as gone. Its tables are built by several threads where they are big.
class GivenLookup {
 public:
  explicit GivenLookup(const GivenNames& given);
  // The name given to host, or nullptr.
  const char* Find(std::string_view host);
  void ForgetFound() { Found.assign(Found.size(), 0); }  // for a reading begun again
  // Whether the DOS name was given to any host name, one still there or one gone (from
  // one thread; its table is built at the first question).
  bool Holds(const char* dos);
  // The names given to host names not found, oldest first, into a record being made.
  void KeepGone(GivenNames& into) const;

 private:
  struct Named {
    std::string_view Host;
    const char* Dos;
  };
  std::vector<Named> Names;  // gone ones first, oldest first, then the last reading's
  std::vector<uint8_t> Found;
  // Open-addressed tables of 2^n slots: a name's number in the high half, a part of its
  // hash in the low one.
  std::vector<uint64_t> ByHost, ByDos;
  size_t Mask = 0;
  size_t SlotOf(uint64_t hash) const { return size_t(hash >> 32) & Mask; }
  template <class KeyOf>
  void Build(std::vector<uint64_t>& slots, const KeyOf& keyOf);
};

// A watch on a directory, armed just before it was read (Number -1: none could be had).
struct DirWatch {
  int Number = -1;
  uint64_t Epoch = 0, ForeignAtArming = 0;
};
// Arms a watch on the directory open as dirFd, where its file system tells every change to
// a watch (local ones); one per directory, shared by its users.
DirWatch ArmWatch(int dirFd);
void DropWatch(const DirWatch& watch);
// The program has just made host in the watched directory: its event is its own.
void ExpectOwnName(const DirWatch& watch, std::string_view host);
// Whether nothing but the program's own new names changed the directory since the watch
// was armed (the events that came meanwhile are taken first).
bool QuietSinceArmed(const DirWatch& watch);

// What a table is wanted for: names to look up, or a listing to show; or one read now.
enum class TableUse : uint8_t { Lookup, Listing, Fresh };
// Reads a host directory. Unless fresh, a table read earlier is used again while the
// directory is known unchanged: same identity, modification and change times, and read long
// enough after that modification time (host directory stamps are coarse), or kept up to
// date a moment ago with the files the program made in it (NoteMadeHostFile). A table kept
// up to date so serves lookups only, never a listing: its stamps cannot tell the program's
// change from another made with it (in the same tick where the stamps are coarse, ramfs),
// whose file a listing would miss.
// nullptr with errno set when the directory cannot be read.
std::shared_ptr<const DirTable> ReadDirTable(const std::string& hostDir, TableUse use);
// Notes a file the program has just made at hostPath, in the table of its directory looked
// up just before: the file gets the name a reading would give it, and the table stays in use
// without the directory being read again, as long as nothing else changes it. dirAfter, when
// given, is a look at the directory taken after the file was made (DescribeMade's), so that
// the directory is not looked at again.
struct DirLook;
void NoteMadeHostFile(const std::string& hostPath, const DirLook* dirAfter = nullptr);

// Hands every name in the directory open as fd (but "." and "..") to take, with the number
// of the part that read it; parts, at most the number asked for, are read at once from
// threads of their own where the file system allows it, and take must be safe for that (one
// part never runs beside itself). Returns 0, or the errno of the read that failed; EAGAIN
// when what was taken must be forgotten and the directory read again (parts is then 1).
using TakeDirName = std::function<void(size_t part, const char* name)>;
int ReadDirNames(int fd, size_t& parts, const TakeDirName& take);
// Whether the directory open as fd can be read in several parts at once.
bool ReadableInParts(int fd);

// How many processors this process may run on (at least 1), asked once.
size_t UsableCores();
// Runs work(0) .. work(count - 1) at once, each but the first in a thread of its own.
void InParallel(size_t count, const std::function<void(size_t)>& work);

// The DOS name a host name gets when it needs no alias, or "" when it needs one.
std::string ValidShortName(std::string_view hostName);
// The alias a host name gets with the given number: STEM~N.EXT.
std::string AliasOf(std::string_view hostName, unsigned number);

// ---- Paths ---------------------------------------------------------------------------------
constexpr int DriveCount = 26;
constexpr int DirPathCapacity = 67;  // "C:\" + directory + "\"

struct ResolvedPath {
  int Drive = -1;                     // 0 = A:
  // DriveNotMapped; PathNotFound when a directory on the way is missing; FileNotFound (a
  // path to an existing file) when the last part is not there; AccessDenied (a path to make)
  // when a part as written is the host name of another entry; or the code of a directory
  // that could not be read (TooManyOpenFiles, say).
  uint16_t Error = 0;
  // The host path; "" when the drive is not mapped, when a path to an existing file stands
  // for nothing, and when a part as written is the host name of another entry.
  std::string Host;
  std::vector<std::string> DosParts;  // the directories and name as DOS names
  bool Found = true;                  // every part was found in its directory's table
  bool MissingDirOnTheWay = false;    // a part before the last was not found
  bool LastLookedUp = false;          // the last part was looked for in its directory's table
};
// Walks a DOS path ("X:\A\B", "X:A", "\A", "A\B", with "." and "..") from the drive's
// current directory through the alias tables, for the use given (PathUse in dos.h). A part in
// a directory that cannot be listed is taken as written: no reading gave names there.
ResolvedPath ResolveDosPath(std::string_view dosPath, PathUse use = PathUse::Existing);
// The same, with the last part's host name hostName in its directory when one is given:
// the caller names the host file itself (a copy's source's host name, a state file's own
// name), whatever its directory shows under the DOS name.
ResolvedPath ResolveDosPathAs(std::string_view dosPath, std::string_view hostName, PathUse use);
// The last part of a DOS path: after its last "\" or ":".
std::string_view LastPartOf(std::string_view dosPath);
// What a file call reports for a path that did not resolve (3 for an unmapped drive or a
// missing path).
uint16_t PathErrorOf(const ResolvedPath& path);
// What a directory call reports for it: a directory that is not there is a missing path (3).
uint16_t DirErrorOf(const ResolvedPath& path);

std::string JoinHost(const std::string& dir, std::string_view name);
const std::string* DriveHost(int drive);  // nullptr when not mapped
int CurrentDrive();
// The host directory of the current directory of the current drive ("" when unmapped).
std::string CurrentHostDir();

}  // namespace dos_detail

struct DosFile;
struct MadeFile;
struct FileIdentity;
enum class TargetState : uint8_t;
namespace dos_detail {
// Opens the host file of a DOS file name as a regular file (never a device, FIFO, socket
// or directory: code 5); create empties or makes it. -1 with PendingIoError set.
// hostNameInstead, when given, replaces the last part's host name in its directory;
// hostName, when given, receives the host name of the file opened. Copies make their
// targets otherwise (never emptying a file): see RewriteBlocksLike.
int OpenHostFile(std::string_view dosName, int accessFlags, bool create, std::string_view hostNameInstead = {},
                 std::string* hostName = nullptr, struct stat* opened = nullptr);
// Writes through the test limit of LimitStoredBytesForTests; the bytes stored, with errno
// set when fewer than size.
size_t StoreBytes(int fd, const char* data, size_t size);
// fdatasync (fsync withFacts: the mode and owner too), or the tests' failing sync
// (FailNextSyncForTests): 0 or the errno. Async-signal-safe.
int SyncData(int fd, bool withFacts = false);
// The existing regular file old at host is to be a copy's target (see RewriteBlocks): the
// descriptor the copy writes, renamed over the old file or the old file itself at the close;
// -1 with PendingIoError set, and nothing left behind, when it cannot be.
int MakeReplacement(DosFile& file, const std::string& host, const struct stat& old, bool missingDirOnTheWay);
// Text files: sends what is buffered; false with PendingIoError set when it fails.
bool FlushTextBuffer(DosFile& file);
// Text files being closed after writing: sends what is buffered and, for a file written whole
// or not at all, puts it in its target's place or drops it; false with PendingIoError set when
// anything failed.
bool FinishWrittenText(DosFile& file);
bool TextAtEnd(DosFile& file);

// Made files (struct MadeFile in dos.h) not yet finished: noted when made, forgotten when a
// close of them succeeds or they are taken back; the process takes back the rest as it ends
// (take_back.cpp). The table keeps, and closes when it forgets the file, the descriptor of the
// directory the file was made in (dirFd, or -1); false, with dirFd still the caller's, when
// the table has no room.
bool NoteUnfinished(const MadeFile& made, int dirFd = -1);
// The journal of copies written in place (copy_journal.cpp). StateDir: the user's directory for
// what must outlive the run, ${XDG_STATE_HOME:-$HOME/.local/state}/quenvardolimbex, made 0700
// where missing (unless make is false); "" with errno set where there is none of the user's
// own to be had.
std::string StateDir(bool make = true);
// An entry of the journal: its directory's descriptor, its own (which holds a lock on it while
// the copy runs), and its name there.
struct JournalEntry {
  int Dir = -1, Fd = -1;
  std::string Name;
};
// Writes and syncs the entry of a file at target (as old tells of it) about to be written in
// place, whose old bytes are whole in the backup at backup: false with errno set and nothing
// left where it cannot.
bool WriteJournalEntry(const std::string& target, const struct stat& old, const std::string& backup,
                       JournalEntry& entry);
// Removes an entry that no copy came to need, and closes its descriptors.
void DropJournalEntry(JournalEntry& entry);
// The made file holds the old bytes of a file being written in place: the table keeps (and
// closes) both descriptors and the journal entry's, and a take-back writes from's bytes back
// into target first; the entry goes once the made file has gone.
bool NoteWriteBack(const MadeFile& made, int target, int from, const JournalEntry& entry);
void ForgetUnfinished(const MadeFile& made);
// The directory descriptor the table keeps for the made file, or -1.
int UnfinishedDirOf(const MadeFile& made);
// Removes the made file where it was made, while its name there still stands for it: 0, or
// the DOS code of a removal that failed. A made file that is gone, or whose name now stands
// for another file, is left alone and reports nothing: nothing of it is there to take back.
// A file written in place gets its old bytes back first (unless writeBack is false: it is
// whole); where they cannot be written back, the made file that holds them stays.
uint16_t TakeBackMade(const MadeFile& made, bool writeBack = true);
// Undoes what the variable has made and not finished, whatever its state (a finished made
// file stays), and leaves it with nothing made: 0 or the DOS code of a take-back that failed.
uint16_t TakeBackTarget(DosFile& file);

// A file written in place is the copy's alone (dos_in_place_guard.cpp). LockForWritingInPlace
// takes an exclusive lock on the whole file open as fd for as long as that open file lasts:
// false where another holds one (a file system that keeps no locks lets it go unguarded).
// LockedByAnother: whether another open file holds a lock on it; PathLockedByAnother the
// same for the file at host (false where it cannot be opened to ask).
bool LockForWritingInPlace(int fd);
bool LockedByAnother(int fd);
bool PathLockedByAnother(const std::string& host);
// A target written in place, open as fd (which the variable may not hold): NoteOwnWrite
// keeps what the copy's write has just left; StillAsWritten, before the next write and at
// the close, finds it so, or else gives the copy up (5, the backup named in PendingIoNote):
// the file stays as the other program left it, and its backup stays. Both do nothing for
// any other target.
void NoteOwnWrite(DosFile& file, int fd);
bool StillAsWritten(DosFile& file, int fd);

// What one way of making a copy's target gave: its descriptor; or -1, and whether the next way
// is to be tried (this one cannot be had here, and nothing of it was left behind) or the copy
// fails (PendingIoError set).
struct TargetAttempt {
  int Fd = -1;
  bool TryNextWay = false;
};

// A look at a directory by its path: its facts, and the clock just before they were taken.
constexpr unsigned DirLookFields = STATX_BASIC_STATS | STATX_BTIME;
timespec DirLookClock();  // the clock that stamps tables' readings
struct DirLook {
  timespec Before{};
  struct statx Facts{};
  bool Taken = false;
};

// What the file layer and the workers share: the characters of a file name used, the unit of
// st_blocks, and the bits of a mode that a copy takes.
constexpr size_t FileNameCapacity = 79;
constexpr int64_t StatBlockBytes = 512;
constexpr unsigned PermissionBits = 0777;

// The set of copies open (OpenCopySet), 0 when none: within one, each directory's table is
// looked at once.
unsigned CurrentCopySet();
// A target directory of the set open, opened once for every new file the set makes there,
// with the look at it then; it is the set's, closed when the set closes.
struct SetTargetDir {
  std::string HostDir;
  int Fd = -1;
  DirLook Look;
  bool CloseCannotFail = false;  // its file system reports no failure at a close
};
// nullptr when no set is open or the directory cannot be opened.
const SetTargetDir* TargetDirOfSet(const std::string& hostDir);
// An unnamed new target is done with its directory: closed unless the set's.
void LetGoTargetDir(DosFile& file);
// The set is closing: jobs not begun are dropped, and those begun are waited for.
void EndCopiesAhead();
// Where a made file stands: its directory and name, and the identities of both; dirLook,
// when given, receives the look at the directory that gave its identity.
MadeFile DescribeMade(const std::string& hostPath, int fd, DirLook* dirLook = nullptr);
// The identity of name in the directory dir ("" for dir itself), never through a link; false
// with errno set. SameFile: the same device and inode, born at once where both births are known.
bool IdentityAt(int dir, const char* name, FileIdentity& identity);
// Gives the unnamed file fd the name in dir, never over a file there: 0 or the errno
// (EEXIST: the name is taken). Safe from the copy workers' threads.
int LinkUnnamedAt(int fd, int dir, const char* name);
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// Makes a new file beside the host file target (its directory, a hidden name of the target's
// with a random ending and suffix, created exclusively, never through a link), notes it
// unfinished with its directory kept open, and describes it in made: its descriptor, or -1
// with errno set.
int MakeTemporaryBeside(const std::string& target, mode_t mode, MadeFile& made, const char* suffix = "");
// Renames the made file to targetName in the directory it was made in, while the made file's
// name still stands for it: a new name (way HiddenNew) never replaces a file there; a
// replacement (RenamedReplacement) only the file replaced (inode 0: whatever stands there, or
// nothing). syncDir syncs the directory
// after; dirAfter receives a look at it after the rename. 0 or the errno (EEXIST: the new name
// was taken).
int PutInPlace(const MadeFile& made, const std::string& targetName, TargetState way, const FileIdentity& replaced,
               bool syncDir, DirLook* dirAfter = nullptr);
}  // namespace dos_detail
