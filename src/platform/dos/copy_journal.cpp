// The journal of copies written in place: an entry per file, in the user's state directory,
// written and synced before the file is touched and gone once it is whole or taken back.
//
// An entry that outlives its copy tells of an end no code saw (SIGKILL, a crash, a power
// loss): the file is cut short and its old bytes are in the backup the entry names. A copy
// holds a lock on its entry as long as it runs, so an entry nobody holds is one cut short;
// the wrapper, or the program's next start, says each such entry once ("say=" line), then
// keeps it as said ("said." instead of "entry.") until its backup is gone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {
constexpr mode_t PrivateDir = 0700, PrivateFile = 0600;
const char* const ProgramDir = "quenvardolimbex";
const char* const EntryPrefix = "entry.";
const char* const SaidPrefix = "said.";
const char* const WritingPrefix = ".writing.";  // an entry being written, not yet one
constexpr size_t NameTries = 100;

// The path's bytes as two hex digits each: any path, on one line.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) hex += {digits[byte >> 4], digits[byte & 15]};
  return hex;
}

// The bytes back, or "" for anything that is no such text.
std::string FromHex(const std::string& hex) {
  const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    const int high = digit(hex[at]), low = digit(hex[at + 1]);
    if (high < 0 || low < 0) return {};
    bytes += char(high * 16 + low);
  }
  return bytes;
}

// The length of the character of valid UTF-8 at text[at] that a terminal shows as itself
// (no C1 control), or 0.
size_t ShownCharacter(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : uint8_t(0); };
  const uint8_t lead = byte(at);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  const size_t length = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  if (length == 2 && lead == 0xC2 && byte(at + 1) < 0xA0) return 0;  // U+0080..U+009F
  return length;
}

// The path as a shell word that stands for exactly its bytes and shows only what a terminal
// shows as itself: in single quotes, or, where it holds any other byte, in $'...' with each
// such byte as \xHH.
std::string ShellWord(const std::string& path) {
  bool plain = true;
  for (size_t at = 0, n = 0; at < path.size() && plain; at += n) plain = (n = ShownCharacter(path, at)) > 0;
  std::string word = plain ? "'" : "$'";
  for (size_t at = 0; at < path.size();) {
    const size_t n = ShownCharacter(path, at);
    if (plain && path[at] == '\'') word += "'\\''";
    else if (!plain && (path[at] == '\'' || path[at] == '\\')) word += std::string("\\") + path[at];
    else if (n > 0) word += path.substr(at, n);
    else {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(uint8_t(path[at])));
      word += escaped;
    }
    at += n > 0 ? n : 1;
  }
  return word + "'";
}

// The line that tells of the copy cut short: the file, when, where its old bytes are, and the
// one command that puts them back (with the set-id bits, which a write as a user clears).
std::string ReportLine(const std::string& target, const std::string& backup, mode_t mode) {
  char when[64] = "";
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %Z", &local);
  std::string command = "cp -- " + ShellWord(backup) + " " + ShellWord(target);
  if (mode & (S_ISUID | S_ISGID)) {
    char octal[8];
    snprintf(octal, sizeof octal, "%o", unsigned(mode & 07777));
    command += std::string(" && chmod ") + octal + " " + ShellWord(target);
  }
  command += " && rm -- " + ShellWord(backup);
  return "quenvardolimbex: the copy onto " + ShellWord(target) + " begun " + when +
         " was cut short; its old bytes are in " + ShellWord(backup) + "; to put them back: " + command;
}

// Makes each missing directory of path, 0700 as the user's own state wants.
bool MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), PrivateDir) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The value of the field key= in an entry's text, or "".
std::string Field(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

std::string ReadWhole(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  std::string text = "\n";
  if (fd < 0) return text;
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) text.append(block, size_t(n));
  close(fd);
  return text;
}
}  // namespace

namespace dos_detail {

std::string StateDir(bool make) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::string base;
  if (state && state[0] == '/') base = state;
  else if (home && home[0] == '/') base = std::string(home) + "/.local/state";
  else {
    errno = EACCES;  // no place of the user's own
    return {};
  }
  const std::string dir = base + "/" + ProgramDir;
  if (make && !MakeDirs(dir)) return {};
  // The user's own, and no one else's to change: a directory of another user's is no place
  // for old bytes.
  struct stat info{};
  if (lstat(dir.c_str(), &info) != 0) return {};
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 022) != 0) {
    errno = EACCES;
    return {};
  }
  return dir;
}

bool WriteJournalEntry(const std::string& target, const struct stat& old, const std::string& backup,
                       JournalEntry& entry) {
  const std::string stateDir = StateDir();
  if (stateDir.empty()) return false;
  const int dir = open(stateDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  static std::mt19937_64 random{std::random_device{}()};
  // Written whole under another name, locked, and only then named as an entry: no one takes
  // an entry being written for one cut short.
  std::string writing;
  int fd = -1;
  for (size_t attempt = 0; attempt < NameTries && fd < 0; ++attempt) {
    char ending[17];
    snprintf(ending, sizeof ending, "%016llx", static_cast<unsigned long long>(random()));
    writing = WritingPrefix + std::string(ending);
    entry.Name = EntryPrefix + std::string(ending);
    fd = openat(dir, writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PrivateFile);
    if (fd < 0 && errno != EEXIST) break;
  }
  const std::string text = "quenvardolimbex copy journal\ntarget=" + Hex(target) + "\ndevice=" +
                           std::to_string(old.st_dev) + "\ninode=" + std::to_string(old.st_ino) + "\nbackup=" +
                           Hex(backup) + "\ntime=" + std::to_string(time(nullptr)) + "\nsay=" +
                           ReportLine(target, backup, old.st_mode) + "\n";
  const bool whole = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  const bool named = whole && renameat(dir, writing.c_str(), dir, entry.Name.c_str()) == 0;
  if (!named || fsync(dir) != 0) {
    const int error = errno;
    if (fd >= 0) {
      unlinkat(dir, named ? entry.Name.c_str() : writing.c_str(), 0);
      close(fd);
    }
    close(dir);
    errno = error;
    return false;
  }
  entry.Dir = dir;
  entry.Fd = fd;
  return true;
}

void DropJournalEntry(JournalEntry& entry) {
  if (entry.Dir >= 0) {
    unlinkat(entry.Dir, entry.Name.c_str(), 0);
    close(entry.Dir);
  }
  if (entry.Fd >= 0) close(entry.Fd);
  entry = {};
}

}  // namespace dos_detail

void SayCopiesCutShort() {
  const std::string stateDir = dos_detail::StateDir(false);  // only looked at
  DIR* listing = stateDir.empty() ? nullptr : opendir(stateDir.c_str());
  if (!listing) return;
  const int dir = dirfd(listing);
  while (const dirent* found = readdir(listing)) {
    const std::string name = found->d_name;
    const bool entry = name.rfind(EntryPrefix, 0) == 0, said = name.rfind(SaidPrefix, 0) == 0;
    const bool writing = name.rfind(WritingPrefix, 0) == 0;
    if (!entry && !said && !writing) continue;
    const std::string text = ReadWhole(dir, name.c_str());
    struct stat info{};
    if (said) {
      // Said before: kept until its old bytes have been put back (or dropped) by the user.
      if (lstat(FromHex(Field(text, "backup")).c_str(), &info) != 0 && errno == ENOENT) unlinkat(dir, name.c_str(), 0);
      continue;
    }
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    const bool running = flock(fd, LOCK_EX | LOCK_NB) != 0;  // a copy of a program still running
    close(fd);
    if (running) continue;
    if (writing) {  // its copy ended before it touched the file: nothing to tell of
      unlinkat(dir, name.c_str(), 0);
      continue;
    }
    std::fprintf(stderr, "%s\n", Field(text, "say").c_str());
    renameat(dir, name.c_str(), dir, (SaidPrefix + name.substr(strlen(EntryPrefix))).c_str());
  }
  closedir(listing);
}
