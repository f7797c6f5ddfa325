// Host entries that a DOS program never expects: special files, broken and looping links,
// names with bytes DOS does not allow, huge files, read-only places. Each is listed under
// a clean 8.3 name and gives a DOS code instead of blocking or failing silently.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include "platform/dos/dos.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"

namespace {

// One row of the table: what to make on the host, then what DOS must say about it. Make gets a
// path relative to the sandbox root with "t/" already in front, so it must not add the directory
// itself. DosName is both compared with the listing and used to find the entry again.
struct BadEntry {
  const char* Label;
  std::string HostName;
  std::function<void(const DosSandbox&, const std::string&)> Make;
  const char* DosName;  // as listed
  uint8_t Attr;
  int64_t Size;
  // 0 where the open must succeed, 2 for links that lead to no file, 5 for special files and the
  // directory. ResetText is held to the same code.
  uint16_t OpenCode;  // ResetBlocks for reading
};

void MakeFile(const DosSandbox& box, const std::string& name) { box.File(name, "data"); }

// The bind() is what creates the directory entry; it outlasts the close(), so the listing meets a
// socket nobody listens on.
void MakeSocket(const DosSandbox& box, const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = box.Host(name);
  // Strictly less, because the copy adds no terminator: the last zero byte comes from the zeroed
  // address.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// The target is stored as text and not looked up, which lets a link name itself or a file that
// does not exist.
void MakeLink(const DosSandbox& box, const std::string& name, const std::string& target) {
  ASSERT_EQ(symlink(target.c_str(), box.Host(name).c_str()), 0);
}

// Widened before the shift: 5 << 30 is 5368709120, too big for a 32-bit int and past the
// 4294967295 a 32-bit size can hold.
constexpr int64_t FiveGiB = int64_t(5) << 30;

// Bytes DOS does not allow become "_" and the name then gets an alias: "new\nline" turns into
// NEW_LINE, of which six characters stay before "~1". The long name is 251 + 4 = 255 bytes, the
// most a Linux file name can have. A Cyrillic name that fits in 8.3 needs no alias and is listed
// in code page 866.
const std::vector<BadEntry>& BadEntries() {
  static const std::vector<BadEntry> entries = {
      {"fifo", "pipe", [](auto& b, auto& n) { ASSERT_EQ(mkfifo(b.Host(n).c_str(), 0644), 0); }, "PIPE", AttrSystem, 0, 5},
      {"device through a link", "null", [](auto& b, auto& n) { MakeLink(b, n, "/dev/null"); }, "NULL", AttrSystem, 0, 5},
      {"socket", "sock", MakeSocket, "SOCK", AttrSystem, 0, 5},
      {"link loop", "loop", [](auto& b, auto& n) { MakeLink(b, n, b.Host(n)); }, "LOOP", AttrArchive, 0, 2},
      {"broken link", "dangling", [](auto& b, auto& n) { MakeLink(b, n, b.Host("nowhere")); }, "DANGLING", AttrArchive, 0, 2},
      {"newline", "new\nline", MakeFile, "NEW_LI~1", AttrArchive, 4, 0},
      {"backslash", "back\\slash", MakeFile, "BACK_S~1", AttrArchive, 4, 0},
      {"colon", "c:d.txt", MakeFile, "C_D~1.TXT", AttrArchive, 4, 0},
      {"escape byte", "\x1b[2J.txt", MakeFile, "__2J~1.TXT", AttrArchive, 4, 0},
      {"invalid UTF-8", "\xff\xfe.dat", MakeFile, "__~1.DAT", AttrArchive, 4, 0},
      {"255 bytes", std::string(251, 'q') + ".txt", MakeFile, "QQQQQQ~1.TXT", AttrArchive, 4, 0},
      {"hidden", ".hidden", MakeFile, "HIDDEN~1", AttrHidden | AttrArchive, 4, 0},
      {"Cyrillic", "Отчёт.txt", MakeFile, "\x8E\x92\x97\xF0\x92.TXT", AttrArchive, 4, 0},
      {"sparse file over 4 GiB", "huge.bin",
       [](auto& b, auto& n) { ASSERT_EQ(truncate((b.File(n), b.Host(n)).c_str(), FiveGiB), 0); }, "HUGE.BIN",
       AttrArchive, FiveGiB, 0},
      {"directory", "dir", [](auto& b, auto& n) { b.Dir(n); }, "DIR", AttrDirectory, 0, 5},
  };
  return entries;
}

}  // namespace

TEST(DosBadInput, EachEntryIsListedCleanlyAndOpensOrFailsWithItsCode) {
  alarm(20);  // an open that blocks fails the test instead of hanging it
  for (const BadEntry& bad : BadEntries()) {
    SCOPED_TRACE(bad.Label);
    // A new sandbox for each row keeps earlier entries out, so aliases start at ~1 and the listing
    // has exactly three entries.
    DosSandbox box;
    box.Dir("t");
    bad.Make(box, "t/" + bad.HostName);
    const std::vector<ListedEntry> listed = ListDos("C:\\T\\*.*");
    ASSERT_EQ(listed.size(), 3u);  // ".", "..", the entry
    EXPECT_EQ(listed[2].Name, bad.DosName);
    EXPECT_EQ(listed[2].Attr, bad.Attr);
    EXPECT_EQ(listed[2].Size, bad.Size);
    // The way back: the DOS name must lead to the very host name it came from, odd bytes included.
    EXPECT_EQ(HostPathOf(std::string("C:\\T\\") + bad.DosName), box.Host("t/" + bad.HostName));

    DosFile file;
    AssignFile(file, std::string("C:\\t\\") + bad.DosName);  // lookups ignore case
    OpenMode = 0;
    ResetBlocks(file);
    EXPECT_EQ(TakeIoError(), bad.OpenCode);
    if (bad.OpenCode == 0) {
      EXPECT_EQ(FileSizeOf(file), bad.Size);
      // Holds for each row that opens, as the smallest of these files has 4 bytes.
      EXPECT_FALSE(EndOfFile(file));
      CloseFile(file);
    }
    ResetText(file);
    EXPECT_EQ(TakeIoError(), bad.OpenCode);
    CloseFile(file);
    // Some rows close a file that never opened; whatever code that leaves is taken here so that it
    // cannot pass for the result of the next call.
    TakeIoError();
    // Plain files are kept out since a rewrite would succeed on them, and links without a target
    // have a test of their own below.
    if (bad.Attr & (AttrSystem | AttrDirectory)) {
      RewriteText(file);  // never opened for writing either
      EXPECT_EQ(TakeIoError(), 5);
    }
  }
  // Without this the alarm would go off during a later test in the same process.
  alarm(0);
}

// Reading such a link gives 2, but rewriting it gives 5: an ordinary creating open would follow
// the link and make the target, so the missing target is checked too.
TEST(DosBadInput, NothingIsCreatedThroughADanglingLink) {
  DosSandbox box;
  MakeLink(box, "dangling", box.Host("target"));
  DosFile file;
  AssignFile(file, "C:\\DANGLING");
  RewriteBlocks(file);
  EXPECT_EQ(TakeIoError(), 5);
  EXPECT_NE(access(box.Host("target").c_str(), F_OK), 0);
}

TEST(DosBadInput, AFileWhereADirectoryIsExpectedIsPathNotFound) {
  DosSandbox box;
  box.File("plain.txt", "x");
  ChangeDir("C:\\PLAIN.TXT");
  EXPECT_EQ(TakeIoError(), 3);
  EXPECT_EQ(CurrentDirPath(), "C:\\");
  MakeDir("C:\\PLAIN.TXT\\SUB");
  EXPECT_EQ(TakeIoError(), 3);
  DosFile file;
  AssignFile(file, "C:\\PLAIN.TXT\\INNER.TXT");
  ResetText(file);
  EXPECT_EQ(TakeIoError(), 3);
  // A search reports through SearchError, unlike the calls above, whose codes come from
  // TakeIoError.
  FirstEntry("C:\\PLAIN.TXT\\*.*", 0x37);
  EXPECT_EQ(SearchError, 3);
}

TEST(DosBadInput, ReadOnlyDirectoryRefusesNewEntriesButLists) {
  DosSandbox box;
  box.Dir("locked");
  box.File("locked/old.txt", "x");
  // Another user must be able to pass through the root to reach the locked directory.
  ASSERT_EQ(chmod(box.Root.c_str(), 0755), 0);
  ASSERT_EQ(chmod(box.Host("locked/old.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod(box.Host("locked").c_str(), 0555), 0);
  // Permission bits do not stop root, so the checks run in a child under another user.
  const int result = InChildAsNobody([] {
    // The child answers with one number: 100 to 102 name the listing check that failed, otherwise
    // each refusal adds its own bit, and 1 + 2 + 4 = 7 means all three were refused. A sum such as
    // 5 shows that the RewriteText was not.
    int codes = 0;
    if (NamesOf(ListDos("C:\\LOCKED\\*.*")) != std::vector<std::string>{".", "..", "OLD.TXT"}) return 100;
    if (ListDos("C:\\*.*")[1].Attr != (AttrDirectory | AttrReadOnly)) return 101;
    if (ListDos("C:\\LOCKED\\*.*")[2].Attr != (AttrArchive | AttrReadOnly)) return 102;
    MakeDir("C:\\LOCKED\\NEW");
    codes += TakeIoError() == 5;
    DosFile file;
    AssignFile(file, "C:\\LOCKED\\NEW.TXT");
    RewriteText(file);
    codes += (TakeIoError() == 5) * 2;
    AssignFile(file, "C:\\LOCKED\\OLD.TXT");
    RewriteBlocks(file);
    codes += (TakeIoError() == 5) * 4;
    return codes;
  });
  EXPECT_EQ(result, 7);
  // The refused rewrite must not have emptied the file first.
  EXPECT_EQ(box.Read("locked/old.txt"), "x");
}
