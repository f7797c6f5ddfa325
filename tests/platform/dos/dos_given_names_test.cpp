// Names kept for the run: a name once given goes on standing for its host file while other
// files come and go, and is never given to another.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"

namespace {

using Names = std::vector<std::string>;
using HostToDos = std::map<std::string, std::string>;

Names Listed(const std::string& pattern) {
  Names names = NamesOf(ListDos(pattern));
  std::erase(names, "HOME");
  return names;
}

void Remove(const DosSandbox& box, const std::string& relative) { ASSERT_EQ(unlink(box.Host(relative).c_str()), 0); }

HostToDos NamesOf(const dos_detail::DirTable& table) {
  HostToDos names;
  for (const dos_detail::DirEntryName& entry : table.Entries) names[std::string(table.HostName(entry))] = entry.Dos;
  return names;
}

// The rules for readings after the first written out plainly, one name at a time: a host
// name named before keeps its name; a new one takes its valid name unless that was ever
// given in the directory (new spellings of one name in byte order), else an alias of the
// next number its stem has not passed, skipping every name ever given.
class PlainNaming {
 public:
  HostToDos Read(const std::set<std::string>& hosts) {
    HostToDos names;
    std::vector<std::pair<std::string, std::string>> aliased;  // stem, host
    for (const std::string& host : hosts) {
      if (const auto it = Given.find(host); it != Given.end()) {
        names[host] = it->second;
        continue;
      }
      const std::string valid = dos_detail::ValidShortName(host);
      if (!valid.empty() && Held.insert(valid).second) {
        names[host] = Given[host] = valid;
      } else {
        const std::string first = dos_detail::AliasOf(host, 1);
        aliased.emplace_back(first.substr(0, first.rfind('~')), host);
      }
    }
    std::sort(aliased.begin(), aliased.end());
    for (const auto& [stem, host] : aliased) {
      unsigned& number = Next.try_emplace(stem, 1).first->second;
      std::string name;
      do name = dos_detail::AliasOf(host, number++);
      while (!Held.insert(name).second);
      names[host] = Given[host] = name;
    }
    return names;
  }

 private:
  HostToDos Given;
  std::set<std::string> Held;
  std::map<std::string, unsigned> Next;
};

}  // namespace

// The case of the report: the panel shows VERYLO~1.HTM for "Very long name.html"; another
// program writes "Very long a.html", which sorts before it; the name still leads to the
// file it stood for, and the newcomer takes the next number.
TEST(DosGivenNames, AnAliasKeepsItsFileWhenANameThatSortsBeforeItAppears) {
  DosSandbox box;
  box.File("Very long name.html", "name");
  EXPECT_EQ(Listed("C:\\*.*"), (Names{"VERYLO~1.HTM"}));
  box.File("Very long a.html", "a");
  EXPECT_EQ(HostPathOf("C:\\verylo~1.htm"), box.Host("Very long name.html"));
  EXPECT_EQ(Listed("C:\\*.*"), (Names{"VERYLO~1.HTM", "VERYLO~2.HTM"}));
  EXPECT_EQ(HostPathOf("C:\\VERYLO~2.HTM"), box.Host("Very long a.html"));
  // Opened through the name, a file is the one it was shown for.
  DosFile file;
  AssignFile(file, "C:\\VERYLO~1.HTM");
  ResetText(file);
  const std::string text = ReadLineText(file, 80);
  CloseFile(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(text, "name");
}

// A name whose file has gone leads nowhere and goes to no other file, however the
// directory changes; the same host name coming back (an editor that saves by renaming a
// new file over the old) gets it again.
TEST(DosGivenNames, AGoneFileKeepsItsNameFromEveryOtherUntilItComesBack) {
  DosSandbox box;
  box.Dir("d");
  box.File("d/Very long name.html");
  box.File("d/readme.txt");
  EXPECT_EQ(Listed("C:\\D\\*.*"), (Names{".", "..", "README.TXT", "VERYLO~1.HTM"}));
  Remove(box, "d/Very long name.html");
  Remove(box, "d/readme.txt");
  box.File("d/Very long b.html");
  box.File("d/README.TXT");      // another spelling of a name that was given
  box.File("d/verylo~1.htm");    // a file whose own name is a name that was given
  EXPECT_EQ(Listed("C:\\D\\*.*"), (Names{".", "..", "README~1.TXT", "VERYLO~2.HTM", "VERYLO~3.HTM"}));
  EXPECT_EQ(HostPathOf("C:\\D\\README~1.TXT"), box.Host("d/README.TXT"));
  EXPECT_EQ(HostPathOf("C:\\D\\VERYLO~2.HTM"), box.Host("d/Very long b.html"));
  EXPECT_EQ(HostPathOf("C:\\D\\VERYLO~3.HTM"), box.Host("d/verylo~1.htm"));
  // The names of the gone files find nothing: they stay as written, for a file to be made,
  // but never reach a file shown under another name (d/README.TXT shows as README~1.TXT).
  EXPECT_EQ(HostPathOf("C:\\D\\VERYLO~1.HTM"), box.Host("d/VERYLO~1.HTM"));
  EXPECT_EQ(HostPathOf("C:\\D\\README.TXT"), "");
  box.File("d/Very long name.html");
  box.File("d/readme.txt");
  EXPECT_EQ(Listed("C:\\D\\*.*"), (Names{".", "..", "README.TXT", "README~1.TXT", "VERYLO~1.HTM", "VERYLO~2.HTM",
                                         "VERYLO~3.HTM"}));
  EXPECT_EQ(HostPathOf("C:\\D\\VERYLO~1.HTM"), box.Host("d/Very long name.html"));
  EXPECT_EQ(HostPathOf("C:\\D\\README.TXT"), box.Host("d/readme.txt"));
}

// A directory keeps its names by what it is, not by its path: renamed, it keeps them; one
// made again where it was removed is another directory and is named afresh.
TEST(DosGivenNames, NamesBelongToTheDirectoryNotToItsPath) {
  DosSandbox box;
  box.Dir("d");
  box.File("d/Very long name.html");
  ASSERT_EQ(Listed("C:\\D\\*.*"), (Names{".", "..", "VERYLO~1.HTM"}));
  box.File("d/Very long a.html");
  std::filesystem::rename(box.Host("d"), box.Host("e"));
  EXPECT_EQ(HostPathOf("C:\\E\\VERYLO~1.HTM"), box.Host("e/Very long name.html"));
  std::filesystem::remove_all(box.Host("e"));
  box.Dir("d");
  box.File("d/Very long name.html");
  box.File("d/Very long a.html");
  EXPECT_EQ(HostPathOf("C:\\D\\VERYLO~1.HTM"), box.Host("d/Very long a.html"));
}

// Over many readings of a big directory (read in parts where the file system allows it),
// with awkward names coming and going, before and after those there, every reading gives
// what the rules one name at a time give, and every name once.
TEST(DosGivenNames, ReadingsAfterTheFirstGiveWhatTheRulesGiveOneAtATime) {
  DosSandbox box;
  box.Dir("dir");
  std::set<std::string> hosts;
  PlainNaming plain;
  uint32_t seed = 4242;
  const auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  static const char* const Stems[] = {"longstem", "LongStem", "longsx", "a~1bcd", "x.y", "Отчёт за год", "LONGST~"};
  static const char* const Exts[] = {"", ".txt", ".TXT", ".data", ".тхт"};
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const std::string number = std::to_string(next(4000));
      std::string name;
      switch (next(4)) {
        case 0: name.append("f").append(number).append(".txt"); break;
        case 1: name.append("F").append(number.substr(0, 2)).append(".TXT"); break;
        default: name.append(Stems[next(7)]).append(number).append(Exts[next(5)]); break;
      }
      if (hosts.insert(name).second) box.File("dir/" + name);
    }
    for (auto it = hosts.begin(); it != hosts.end();) {
      if (round > 0 && next(3) == 0) {
        Remove(box, "dir/" + *it);
        it = hosts.erase(it);
      } else {
        ++it;
      }
    }
    const auto read = dos_detail::ReadDirTable(box.Host("dir"), dos_detail::TableUse::Fresh);
    ASSERT_NE(read, nullptr);
    const HostToDos names = NamesOf(*read);
    EXPECT_EQ(names, plain.Read(hosts)) << "round " << round;
    std::set<std::string> distinct;
    for (const auto& [host, dos] : names) distinct.insert(dos);
    EXPECT_EQ(distinct.size(), names.size()) << "round " << round;
  }
}

// A directory where files of new names come and go all the time holds the names of gone
// files up to a bound, the latest ones: a file of those that comes back finds its name
// again; one gone before them is named anew.
TEST(DosGivenNames, GoneNamesAreHeldUpToABoundTheLatestKept) {
  DosSandbox box;
  box.Dir("churn");
  constexpr int Earlier = 4464, Later = 65536;  // Later is the bound
  const auto name = [](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "temporary file %05d", i);
    return std::string(text);
  };
  HostToDos given;
  // Made, read and gone: the earlier files first, then the later ones.
  for (const auto& [from, to] : {std::pair{0, Earlier}, std::pair{Earlier, Earlier + Later}}) {
    for (int i = from; i < to; ++i) box.File("churn/" + name(i));
    const auto read = dos_detail::ReadDirTable(box.Host("churn"), dos_detail::TableUse::Fresh);
    ASSERT_NE(read, nullptr);
    given.merge(NamesOf(*read));
    for (int i = from; i < to; ++i) Remove(box, "churn/" + name(i));
    ASSERT_NE(dos_detail::ReadDirTable(box.Host("churn"), dos_detail::TableUse::Fresh), nullptr);
  }
  const std::string earlier = name(0), later = name(Earlier);
  ASSERT_EQ(given.at(earlier), "TEMPOR~1");
  box.File("churn/" + earlier);
  box.File("churn/" + later);
  EXPECT_EQ(HostPathOf("C:\\CHURN\\" + given.at(later)), box.Host("churn/" + later));
  EXPECT_EQ(Listed("C:\\CHURN\\*.*"), (Names{".", "..", given.at(later), "TE~70001"}));
}

namespace {

// Makes the host file host in the DOS directory dir as a copy does: under a DOS name its
// directory does not show, with the source's host name.
void Make(const std::string& dir, const std::string& host) {
  const int fd = dos_detail::OpenHostFile(dir + "\\NOTSHOWN.NEW", O_RDWR, true, host);
  ASSERT_GE(fd, 0) << host;
  close(fd);
}

}  // namespace

// Files the program makes one after another (a copy of a marked set) are named in the table it
// keeps as a reading names a newcomer: a gone name comes back to its host file, a valid name
// held before and an alias take the next free number of their stem; a fresh reading agrees.
TEST(DosGivenNames, FilesTheProgramMakesAreNamedAsAReadingNamesThem) {
  DosSandbox box;
  box.Dir("dir");
  std::set<std::string> hosts = {"Very long name.html", "readme.txt", "report.txt", "VERYLO~2.HTM", "plain.txt"};
  for (const std::string& host : hosts) box.File("dir/" + host);
  PlainNaming plain;
  ASSERT_EQ(NamesOf(*dos_detail::ReadDirTable(box.Host("dir"), dos_detail::TableUse::Fresh)), plain.Read(hosts));
  Remove(box, "dir/readme.txt");
  hosts.erase("readme.txt");
  ASSERT_EQ(NamesOf(*dos_detail::ReadDirTable(box.Host("dir"), dos_detail::TableUse::Fresh)), plain.Read(hosts));
  for (const char* host : {"Very long b.html", "README.txt", "readme.txt", "report.TXT", "Very long c.html", "x~1.txt",
                           "Отчёт за год.txt", "new.txt", "Report.txt"}) {
    Make("C:\\DIR", host);
    hosts.insert(host);
    const auto table = dos_detail::ReadDirTable(box.Host("dir"), dos_detail::TableUse::Lookup);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(NamesOf(*table), plain.Read(hosts)) << "after " << host;
  }
  EXPECT_EQ(NamesOf(*dos_detail::ReadDirTable(box.Host("dir"), dos_detail::TableUse::Fresh)), plain.Read(hosts));
  EXPECT_EQ(Listed("C:\\DIR\\*.*"), (Names{".", "..", "NEW.TXT", "PLAIN.TXT", "README.TXT", "README~1.TXT", "REPORT.TXT",
                                           "REPORT~1.TXT", "REPORT~2.TXT", "VERYLO~1.HTM", "VERYLO~2.HTM", "VERYLO~3.HTM",
                                           "VERYLO~4.HTM", "X~1.TXT", "\x8E\x92\x97\xF0\x92\x87~1.TXT"}));
}

// What another program does in the target meanwhile is seen at once: a file it makes between
// two files of a set is found by its name and named by the rules, and so is one made between
// two sets; a search under way goes on over the directory as it was when it began.
TEST(DosGivenNames, ChangesTheProgramDidNotMakeAreSeenBetweenItsOwnFiles) {
  DosSandbox box;
  box.Dir("dst");
  for (const char* host : {"A.TXT", "B.TXT"}) Make("C:\\DST", host);
  box.File("dst/c.txt", "theirs");
  box.File("dst/Long foreign name.txt");
  const dos_detail::ResolvedPath theirs = dos_detail::ResolveDosPath("C:\\DST\\C.TXT");
  EXPECT_TRUE(theirs.Found);
  EXPECT_EQ(theirs.Host, box.Host("dst/c.txt"));
  Make("C:\\DST", "Long made name.txt");
  EXPECT_EQ(Listed("C:\\DST\\*.*"), (Names{".", "..", "A.TXT", "B.TXT", "C.TXT", "LONGFO~1.TXT", "LONGMA~1.TXT"}));

  FirstEntry("C:\\DST\\*.*", 0x37);
  ASSERT_EQ(SearchError, 0);
  Make("C:\\DST", "Long made too.txt");
  box.File("dst/long foreign too.txt");
  Names during;
  for (; SearchError == 0; NextEntry()) during.push_back(SearchRecord.Name);
  EXPECT_EQ(during, (Names{".", "..", "A.TXT", "B.TXT", "C.TXT", "LONGFO~1.TXT", "LONGMA~1.TXT"}));
  EXPECT_EQ(Listed("C:\\DST\\*.*"),
            (Names{".", "..", "A.TXT", "B.TXT", "C.TXT", "LONGFO~1.TXT", "LONGFO~2.TXT", "LONGMA~1.TXT", "LONGMA~2.TXT"}));
  EXPECT_EQ(box.Read("dst/c.txt"), "theirs");
}

// On tmpfs a file removed in the same tick as it was made leaves its directory's stamps as
// they were (the removal takes the file's own time), so the table kept up to date with the
// program's files still names it. Made again under that host name, the file keeps the name
// it was shown under, in the listing and in every lookup, and no other name reaches it.
TEST(DosGivenNames, AFileMadeAgainAfterAnUnseenRemovalKeepsItsName) {
  DosSandbox box;
  box.Dir("m");
  const std::string dir = box.Host("m");
  constexpr int Renamed = 1, AnotherNameReachesIt = 2;  // the table names it S, as listed
  const int result = InChildWithMount(dir.c_str(), "", [&] {
    setenv("QV_DRIVE_D", dir.c_str(), 1);
    box.Reinit();
    box.File("m/x");
    for (int round = 0; round < 2; ++round) {
      DosFile file;
      AssignFile(file, "D:\\s");
      RewriteBlocks(file);
      CloseFile(file);
      if (round == 0) std::filesystem::remove(dir + "/s");
    }
    if (!dos_detail::ResolveDosPath("D:\\S~1").Host.empty()) return AnotherNameReachesIt;
    return HostPathOf("D:\\S") == dir + "/s" && NamesOf(ListDos("D:\\*.*")) == (Names{"S", "X"}) ? 0 : Renamed;
  });
  if (result == MountNotPermitted) GTEST_SKIP() << "mounting tmpfs is not permitted here";
  EXPECT_EQ(result, 0);
}
