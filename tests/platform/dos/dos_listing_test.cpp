// The directory search over host directories: order, 8.3 names and aliases, attributes,
// sizes and times, and that every name a listing shows leads back to its host file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/code_page_866.h"
#include "platform/dos/dos.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"

using Names = std::vector<std::string>;

// The order is by byte value of the upper-cased names: digits come before letters, and the
// underscore, 0x5F, comes after Z, 0x5A. HOME at the root is not made here; it comes with the
// sandbox.
TEST(DosListing, DotEntriesFirstThenDosNameOrderAndNoDotsAtTheRoot) {
  DosSandbox box;
  box.Dir("sub");
  for (const char* name : {"zeta.txt", "Alpha", "b.c", "_under", "1st"}) box.File(std::string("sub/") + name);
  EXPECT_EQ(NamesOf(ListDos("C:\\SUB\\*.*")), (Names{".", "..", "1ST", "ALPHA", "B.C", "ZETA.TXT", "_UNDER"}));
  EXPECT_EQ(NamesOf(ListDos("C:\\*.*")), (Names{"HOME", "SUB"}));
  EXPECT_EQ(NamesOf(ListDos("C:\\SUB\\*.TXT")), (Names{"ZETA.TXT"}));
}

TEST(DosListing, AliasesAreNumberedInHostByteOrderWithinAStem) {
  DosSandbox box;
  // Ten files share one stem so that the numbering reaches two digits. The alias must stay within
  // eight characters, so LONGST~9 keeps six letters of the stem and LONGS~10 only five.
  for (int i = 1; i <= 10; ++i) box.File("longstem" + std::to_string(i) + ".data");
  box.File("README.TXT");
  box.File("readme.txt");
  box.File("a very long name.html");
  box.File("x.y.z");
  box.File(".profile");
  // Spaces, a leading dot and inner dots drop out of an alias, and only the last dot starts the
  // extension: x.y.z gives XY~1.Z. LONGS~10 sorts after LONGST~9 because the tilde, 0x7E, is above
  // T. Of the two readme files the one already in upper case keeps its plain name.
  const Names expected = {"AVERYL~1.HTM", "LONGST~1.DAT", "LONGST~2.DAT",
                          "LONGST~3.DAT", "LONGST~4.DAT", "LONGST~5.DAT",  "LONGST~6.DAT",
                          "LONGST~7.DAT", "LONGST~8.DAT", "LONGST~9.DAT",  "LONGS~10.DAT",
                          "PROFIL~1",     "README.TXT",   "README~1.TXT",  "XY~1.Z"};
  Names shown = NamesOf(ListDos("C:\\*.*"));
  std::erase(shown, "HOME");
  EXPECT_EQ(shown, expected);
  // longstem1, longstem10, longstem2 ... in byte order: ~2 is longstem10, ~10 is longstem9.
  EXPECT_EQ(HostPathOf("C:\\LONGST~2.DAT"), box.Host("longstem10.data"));
  EXPECT_EQ(HostPathOf("C:\\longs~10.dat"), box.Host("longstem9.data"));
  EXPECT_EQ(HostPathOf("C:\\README.TXT"), box.Host("README.TXT"));
  EXPECT_EQ(HostPathOf("C:\\readme~1.txt"), box.Host("readme.txt"));
}

namespace {
// Takes local calendar time and sets both the access and the modification time. A failed assertion
// here leaves only this helper; the test that called it runs on.
void SetTime(const DosSandbox& box, const std::string& name, int year, int month, int day, int hour, int minute,
             int second) {
  struct tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime work out whether summer time applies on that date, so the hour
  // given is the hour a local clock showed.
  t.tm_isdst = -1;
  const timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, box.Host(name).c_str(), times, 0), 0);
}

std::vector<uint16_t> Stamp(uint32_t packed) {
  const StampParts p = UnpackStamp(packed);
  return {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second};
}
}  // namespace

TEST(DosListing, SizesAttributesAndLocalTimesClampedToTheDosRange) {
  DosSandbox box;
  box.Dir("d");
  box.File("d/seven.txt", "1234567");
  box.File("d/.cfg", "x");
  box.Dir("d/inner");
  box.File("d/old", "");
  box.File("d/future", "");
  // The three dates cover rounding and both clamps. DOS stamps count seconds in twos, so 31 comes
  // back as 30; 1970 is raised to the start of 1980, and 2200 is lowered to the last stamp of
  // 2107.
  SetTime(box, "d/seven.txt", 2001, 9, 8, 17, 45, 31);
  SetTime(box, "d/old", 1970, 1, 2, 3, 4, 5);
  SetTime(box, "d/future", 2200, 1, 1, 0, 0, 0);
  const std::vector<ListedEntry> listed = ListDos("C:\\D\\*.*");
  // This must stop the test on a mismatch, because the table and the fixed indexes below rely on
  // these seven positions: 3 is FUTURE, 5 is OLD, 6 is SEVEN.TXT.
  ASSERT_EQ(NamesOf(listed), (Names{".", "..", "CFG~1", "FUTURE", "INNER", "OLD", "SEVEN.TXT"}));
  struct Expect {
    uint8_t Attr;
    int64_t Size;
  };
  const Expect expected[] = {{AttrDirectory, 0}, {AttrDirectory, 0}, {AttrHidden | AttrArchive, 1},
                             {AttrArchive, 0},   {AttrDirectory, 0}, {AttrArchive, 0},
                             {AttrArchive, 7}};
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].Attr, expected[i].Attr) << listed[i].Name;
    EXPECT_EQ(listed[i].Size, expected[i].Size) << listed[i].Name;
  }
  EXPECT_EQ(Stamp(listed[6].Time), (std::vector<uint16_t>{2001, 9, 8, 17, 45, 30}));
  EXPECT_EQ(Stamp(listed[5].Time), (std::vector<uint16_t>{1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(Stamp(listed[3].Time), (std::vector<uint16_t>{2107, 12, 31, 23, 59, 58}));
}

TEST(DosListing, AttributeMaskLeavesOutHiddenSystemAndDirectoriesNotAskedFor) {
  DosSandbox box;
  box.Dir("d/inner");
  box.File("d/plain.txt");
  box.File("d/.secret");
  ASSERT_EQ(mkfifo(box.Host("d/fifo").c_str(), 0644), 0);
  struct Case {
    uint8_t Mask;
    Names Expected;
  };
  // Hidden, system and directory entries appear only when their bit is in the mask, and the dot
  // entries count as directories. Plain files appear whatever the mask: PLAIN.TXT carries the
  // archive bit, yet mask 0 still lists it. The fifo stands for a system entry and the leading dot
  // for a hidden one.
  const Case cases[] = {
      {0x00, {"PLAIN.TXT"}},
      {AttrReadOnly | AttrArchive, {"PLAIN.TXT"}},
      {AttrDirectory, {".", "..", "INNER", "PLAIN.TXT"}},
      {AttrHidden, {"PLAIN.TXT", "SECRET~1"}},
      {AttrSystem, {"FIFO", "PLAIN.TXT"}},
      {0x37, {".", "..", "FIFO", "INNER", "PLAIN.TXT", "SECRET~1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesOf(ListDos("C:\\D\\*.*", c.Mask)), c.Expected) << int(c.Mask);
  // The two failures differ: 18 when the directory exists but nothing matches, 3 when the
  // directory itself is missing.
  FirstEntry("C:\\D\\NOSUCH.*", 0x37);
  EXPECT_EQ(SearchError, 18);
  FirstEntry("C:\\NODIR\\*.*", 0x37);
  EXPECT_EQ(SearchError, 3);
  FirstEntry("C:\\D\\*.*", 0x37);
  EXPECT_EQ(PendingIoError, 0);  // searches report through SearchError alone
}

TEST(DosListing, ANewEntryShowsInTheNextListingAtOnce) {
  DosSandbox box;
  box.Dir("d");
  EXPECT_EQ(NamesOf(ListDos("C:\\D\\*.*")), (Names{".", ".."}));
  box.File("d/new.txt");
  EXPECT_EQ(NamesOf(ListDos("C:\\D\\*.*")), (Names{".", "..", "NEW.TXT"}));
  EXPECT_EQ(HostPathOf("C:\\D\\NEW.TXT"), box.Host("d/new.txt"));
  box.File("d/a long name.txt");
  // No listing comes between making the file and this lookup, so resolving a path must notice the
  // change by itself.
  EXPECT_EQ(HostPathOf("C:\\D\\ALONGN~1.TXT"), box.Host("d/a long name.txt"));
  // A directory whose modification time is set back to what it was (as tar and rsync do)
  // has still changed.
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, box.Host("d").c_str(), past, 0), 0);
  // This listing is taken while the directory carries the old time. After the next file is added
  // the same time is set again, so comparing modification times alone would find nothing new and
  // miss LATER.TXT.
  EXPECT_EQ(NamesOf(ListDos("C:\\D\\*.*")), (Names{".", "..", "ALONGN~1.TXT", "NEW.TXT"}));
  box.File("d/later.txt");
  ASSERT_EQ(utimensat(AT_FDCWD, box.Host("d").c_str(), past, 0), 0);
  EXPECT_EQ(NamesOf(ListDos("C:\\D\\*.*")), (Names{".", "..", "ALONGN~1.TXT", "LATER.TXT", "NEW.TXT"}));
}

namespace {
// How many entries of a DOS directory show a read-only attribute other than what
// access(W_OK) says of their host files, for whoever runs this.
int ReadOnlyMismatches(const std::string& dosDir) {
  // The directory must end in a backslash, since the pattern and the entry names are appended to
  // it directly.
  int mismatches = 0;
  for (const ListedEntry& entry : ListDos(dosDir + "*.*")) {
    if (entry.Name == "." || entry.Name == "..") continue;
    const bool refused = access(HostPathOf(dosDir + entry.Name).c_str(), W_OK) != 0;
    mismatches += refused != ((entry.Attr & AttrReadOnly) != 0);
  }
  return mismatches;
}
}  // namespace

// A file another program makes in the same tick as a file the program made shows in the
// next listing: on ramfs two changes in one tick share the directory's stamps, and the table
// kept up to date with the program's own files cannot tell the other one came. Each round
// makes the program's file and at once another program's; on ramfs at least one round must
// have the two share their stamps, or the case was not shown. The same on tmpfs, whose
// stamps tell every change after a look apart.
TEST(DosListing, AnotherProgramsFileOfTheSameTickAsTheProgramsOwnIsListed) {
  constexpr int Rounds = 20, OtherMissing = 1, NoSharedTick = 2;
  for (const char* type : {"ramfs", "tmpfs"}) {
    SCOPED_TRACE(type);
    DosSandbox box;
    box.Dir("m");
    const std::string dir = box.Host("m");
    const bool sharesTicks = std::string(type) == "ramfs";
    const int result = InChildWithMount(dir.c_str(), "", [&] {
      setenv("QV_DRIVE_D", dir.c_str(), 1);
      box.Reinit();
      bool shared = false;
      for (int round = 0; round < Rounds; ++round) {
        ListDos("D:\\*.*");
        const std::string own = "OWN" + std::to_string(round) + ".TXT", other = "OTHER" + std::to_string(round) + ".TXT";
        DosFile file;
        AssignFile(file, "D:\\" + own);
        RewriteBlocks(file);
        struct stat afterOwn{}, afterOther{};
        stat(dir.c_str(), &afterOwn);
        close(open((dir + "/" + other).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        stat(dir.c_str(), &afterOther);
        CloseFile(file);
        const Names listed = NamesOf(ListDos("D:\\*.*"));
        if (const uint16_t code = TakeIoError()) return 10 + code;
        if (std::find(listed.begin(), listed.end(), other) == listed.end()) return OtherMissing;
        shared = shared || (afterOwn.st_ctim.tv_sec == afterOther.st_ctim.tv_sec &&
                            afterOwn.st_ctim.tv_nsec == afterOther.st_ctim.tv_nsec);
      }
      return sharesTicks && !shared ? NoSharedTick : 0;
    }, type);
    if (result == MountNotPermitted) GTEST_SKIP() << "mounting " << type << " is not permitted here";
    EXPECT_EQ(result, 0);
  }
}

TEST(DosListing, ReadOnlyAttributeSaysWhatAccessSaysForOwnerGroupAndOthers) {
  DosSandbox box;
  ASSERT_EQ(chmod(box.Root.c_str(), 0755), 0);
  box.Dir("p");
  constexpr uid_t Nobody = 65534, Stranger = 4321;
  const uid_t self = geteuid();
  const gid_t group = getegid();
  struct Case {
    const char* Name;
    mode_t Mode;
    uid_t Owner;
    gid_t Group;
    bool Directory;
  };
  const Case cases[] = {
      {"own644", 0644, self, group, false},       {"own444", 0444, self, group, false},
      {"own200", 0200, self, group, false},       {"own022", 0022, self, group, false},
      {"owndir", 0555, self, group, true},        {"nob644", 0644, Nobody, Nobody, false},
      {"nob444", 0444, Nobody, Nobody, false},    {"nob466", 0466, Nobody, Nobody, false},
      {"grp464", 0464, Stranger, Nobody, false},  {"grp646", 0646, Stranger, Nobody, false},
      {"oth446", 0446, Stranger, Stranger, false}, {"oth664", 0664, Stranger, Stranger, false},
      {"nobdir", 0755, Nobody, Nobody, true},     {"grpdir", 0575, Stranger, Nobody, true},
  };
  for (const Case& c : cases) {
    const std::string host = box.Host(std::string("p/") + c.Name);
    if (c.Directory) box.Dir(std::string("p/") + c.Name);
    else box.File(std::string("p/") + c.Name);
    // Files of other owners need root; without it those cases stay the runner's own.
    if (lchown(host.c_str(), c.Owner, c.Group) != 0) {
      ASSERT_NE(self, 0u);
    }
    ASSERT_EQ(chmod(host.c_str(), c.Mode), 0);
  }
  // Enough more that the entries are described ahead, by several threads.
  for (int i = 0; i < 400; ++i) box.File("p/pad" + std::to_string(i));
  EXPECT_EQ(ReadOnlyMismatches("C:\\P\\"), 0);
  // Another user's listing takes the facts anew, as the program does after every key.
  EXPECT_EQ(InChildAsNobody([] {
              ForgetFileFacts();
              return ReadOnlyMismatches("C:\\P\\");
            }),
            0);
}

TEST(DosListing, EverythingOnAReadOnlyMountIsReadOnly) {
  DosSandbox box;
  const std::string ro = box.Host("ro");
  const int result = box.InChildWithSmallDrive("ro", [&] {
    box.File("ro/plain.txt");
    box.Dir("ro/inner");
    if (ListDos("D:\\*.*").at(1).Attr != AttrArchive) return 100;  // writable before the remount
    if (mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return int(MountNotPermitted);
    ForgetFileFacts();  // as every key read does between two listings
    const std::vector<ListedEntry> listed = ListDos("D:\\*.*");
    if (listed.size() != 2) return 101;
    return (listed[0].Attr == (AttrDirectory | AttrReadOnly) ? 0 : 1) +
           (listed[1].Attr == (AttrArchive | AttrReadOnly) ? 0 : 2) + ReadOnlyMismatches("D:\\") * 4;
  });
  if (result == MountNotPermitted) GTEST_SKIP() << "mounting is not permitted here";
  EXPECT_EQ(result, 0);
}

// A directory longer than the part of it sorted at once: the whole listing still comes in
// order, and a name near the end is found before any listing has gone that far.
TEST(DosListing, LongDirectoriesListInFullOrderAndFindTheirLastNames) {
  DosSandbox box;
  box.Dir("big");
  constexpr int Count = 3000;
  // 7919 shares no factor with 3000, so each number from 0 to 2999 is made exactly once but in
  // scattered order: 0, 1919, 838, 2757 and so on.
  for (int i = 0; i < Count; ++i) box.File("big/" + std::to_string((i * 7919) % Count) + ".dat");
  // Names compare as text, so 999 is the last of the numbers, after 2999.
  EXPECT_EQ(HostPathOf("C:\\BIG\\999.DAT"), box.Host("big/999.dat"));
  box.File("big/zz.dat");  // read again: nothing sorted past the first part yet
  EXPECT_EQ(HostPathOf("C:\\BIG\\ZZ.DAT"), box.Host("big/zz.dat"));
  const Names listed = NamesOf(ListDos("C:\\BIG\\*.*"));
  // The three extra entries are ZZ.DAT and the two dot entries, which also sort first by plain
  // byte order.
  ASSERT_EQ(listed.size(), size_t(Count + 3));
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(listed.back(), "ZZ.DAT");
}

// A panel's worth of entries of every kind, described ahead by several threads: each gets
// the attributes and size of its own host file.
TEST(DosListing, EntriesDescribedAheadAreEachTheirOwn) {
  DosSandbox box;
  box.Dir("many");
  constexpr int Count = 800;
  for (int i = 0; i < Count; ++i) {
    // The letter tells the kind and the number leads back to i, so each listed entry can be
    // checked without knowing its position.
    const std::string name = "many/" + std::string(1, "fdpl"[i % 4]) + std::to_string(i);
    switch (i % 4) {
      // Sizes vary from file to file so that swapped results show: f100 holds 100 % 97 = 3 bytes,
      // f104 holds 7.
      case 0: box.File(name, std::string(size_t(i % 97), 'x')); break;
      case 1: box.Dir(name); break;
      case 2: ASSERT_EQ(mkfifo(box.Host(name).c_str(), 0644), 0); break;
      // The link's target does not exist, and the entry must still be listed, as an ordinary file
      // of size 0.
      default: ASSERT_EQ(symlink("missing", box.Host(name).c_str()), 0); break;
    }
  }
  const std::vector<ListedEntry> listed = ListDos("C:\\MANY\\*.*");
  ASSERT_EQ(listed.size(), size_t(Count + 2));
  for (size_t k = 2; k < listed.size(); ++k) {
    const ListedEntry& entry = listed[k];
    // P402 gives 402, and 402 % 4 = 2 selects the system attribute. The loop starts at 2 because
    // the dot entries have no number to read.
    const int i = std::stoi(entry.Name.substr(1));
    const uint8_t attr[] = {AttrArchive, AttrDirectory, AttrSystem, AttrArchive};
    EXPECT_EQ(entry.Attr, attr[i % 4]) << entry.Name;
    EXPECT_EQ(entry.Size, i % 4 == 0 ? i % 97 : 0) << entry.Name;
  }
}
