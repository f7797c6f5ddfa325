// A big directory read in parts and named: every name once, each the name that the rules
// written out plainly give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "support/dos_child.h"
#include "support/dos_sandbox.h"

namespace {

using HostToDos = std::map<std::string, std::string>;

HostToDos NamesOf(const dos_detail::DirTable& table) {
  HostToDos names;
  for (const dos_detail::DirEntryName& entry : table.Entries) names[std::string(table.HostName(entry))] = entry.Dos;
  return names;
}

// Awkward names from a fixed seed: valid names and their other-case twins, names that look
// like aliases, long stems numbered past ~9 and ~99, Cyrillic, and bytes that are not UTF-8.
std::set<std::string> AwkwardNames(size_t count) {
  static const char* const Stems[] = {"longstem", "LongStem", "document", "a very long", "x.y", "Отчёт за год"};
  static const char* const Exts[] = {"", ".txt", ".TXT", ".data", ".c", ".тхт"};
  std::set<std::string> names;
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  while (names.size() < count) {
    const uint32_t n = next(3000);
    const std::string number = std::to_string(n), stem = Stems[next(6)], ext = Exts[next(6)];
    std::string name;
    switch (next(6)) {
      case 0: name.append("f").append(number).append(".txt"); break;
      case 1: name.append("F").append(number).append(".TXT"); break;
      case 2: name.append("LONGST~").append(number.substr(0, 1)).append(".DAT"); break;
      case 3: name.append(stem).append(number).append(ext); break;
      case 4: name.append("\xff").append(number).append("\x80.t\xe9"); break;
      default: name.append(stem).append(ext).append(number); break;
    }
    names.insert(name);
  }
  return names;
}

// The naming rules written out plainly, one name at a time: valid names in host-name byte
// order (the first keeps a name), then aliases by stem and host name, each with the lowest
// free number of its stem.
HostToDos PlainlyNamed(std::set<std::string> hosts) {
  std::set<std::string> taken;
  HostToDos names;
  std::vector<std::pair<std::string, std::string>> aliased;  // stem, host
  for (const std::string& host : hosts) {
    const std::string valid = dos_detail::ValidShortName(host);
    if (!valid.empty() && taken.insert(valid).second) {
      names[host] = valid;
    } else {
      const std::string first = dos_detail::AliasOf(host, 1);
      aliased.emplace_back(first.substr(0, first.rfind('~')), host);
    }
  }
  std::sort(aliased.begin(), aliased.end());
  unsigned number = 1;
  for (size_t i = 0; i < aliased.size(); ++i) {
    if (i == 0 || aliased[i].first != aliased[i - 1].first) number = 1;
    std::string name;
    do name = dos_detail::AliasOf(aliased[i].second, number++);
    while (!taken.insert(name).second);
    names[aliased[i].second] = name;
  }
  return names;
}

// Names that differ only in case, from one spelling.
std::set<std::string> CaseVariants(const std::string& name, size_t count) {
  std::set<std::string> variants;
  for (unsigned mask = 0; variants.size() < count; ++mask) {
    std::string variant = name;
    for (size_t i = 0, bit = 0; i < variant.size() && bit < 16; ++i)
      if (std::isalpha(uint8_t(variant[i])) && (mask >> bit++ & 1)) variant[i] = char(std::toupper(uint8_t(variant[i])));
    variants.insert(variant);
  }
  return variants;
}

std::set<std::string> Joined(std::initializer_list<std::set<std::string>> sets) {
  std::set<std::string> all;
  for (const auto& names : sets) all.insert(names.begin(), names.end());
  return all;
}

}  // namespace

// Stems that share their first five characters meet from ~10 on ("LONGS~10.TEX"), valid
// names can look like aliases, stems can hold a "~": the table must give what the rules
// one name at a time give, every name once, however many parts the reading took.
TEST(DosBigDirectory, NamesAreThoseTheRulesGiveOneAtATime) {
  std::set<std::string> longerStem;
  for (int i = 0; i < 12; ++i) longerStem.insert("longsx" + std::to_string(i) + ".text");
  const std::set<std::string> shorterStem = CaseVariants("longs.text", 12);
  std::set<std::string> tildeStem = CaseVariants("a~1bc.text", 12);
  for (int i = 0; i < 12; ++i) tildeStem.insert("a~1bcd" + std::to_string(i) + ".text");
  const struct {
    const char* Label;
    std::set<std::string> Hosts;
  } cases[] = {
      {"stems sharing five characters", Joined({longerStem, shorterStem})},
      {"and valid names like aliases", Joined({longerStem, shorterStem, {"longs~10.tex", "LONGSX~1.TEX"}})},
      {"stems with a tilde", tildeStem},
      {"awkward names, a big directory", AwkwardNames(16000)},
  };
  for (const auto& c : cases) {
    DosSandbox box;
    box.Dir("dir");
    for (const std::string& name : c.Hosts) box.File("dir/" + name);
    const auto read = dos_detail::ReadDirTable(box.Host("dir"), dos_detail::TableUse::Fresh);
    ASSERT_NE(read, nullptr) << c.Label;
    EXPECT_EQ(read->Entries.size(), c.Hosts.size()) << c.Label;
    const HostToDos names = NamesOf(*read);
    EXPECT_EQ(names, PlainlyNamed(c.Hosts)) << c.Label;
    std::set<std::string> distinct;
    for (const auto& [host, dos] : names) distinct.insert(dos);
    EXPECT_EQ(distinct.size(), names.size()) << c.Label;
  }
}

// Read in many parts at once (where the file system allows it), most of them holding no
// entry at all, a directory gives every name exactly once, as reading it in one does.
TEST(DosBigDirectory, ReadingInPartsGivesEveryNameOnce) {
  DosSandbox box;
  box.Dir("dir");
  std::vector<std::string> made;
  for (const std::string& name : AwkwardNames(400)) {
    box.File("dir/" + name);
    made.push_back(name);
  }
  std::sort(made.begin(), made.end());
  for (const size_t asked : {size_t(1), size_t(3), size_t(256)}) {
    const int fd = open(box.Host("dir").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::vector<std::vector<std::string>> byPart(asked);
    size_t parts = asked;
    int error = 0;
    do {
      for (auto& names : byPart) names.clear();
      error = dos_detail::ReadDirNames(fd, parts, [&](size_t part, const char* name) { byPart[part].push_back(name); });
    } while (error == EAGAIN);
    close(fd);
    ASSERT_EQ(error, 0);
    std::vector<std::string> read;
    for (const auto& names : byPart) read.insert(read.end(), names.begin(), names.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, made) << asked << " parts asked, " << parts << " read";
  }
}

// Where no thread can be started (a process limit), a long directory is read, named and
// described all the same, in the one thread there is.
TEST(DosBigDirectory, WithoutThreadsToBeHadAListingIsTheSame) {
  DosSandbox box;
  ASSERT_EQ(chmod(box.Root.c_str(), 0755), 0);
  box.Dir("big");
  for (const std::string& name : AwkwardNames(4000)) box.File("big/" + name);
  const std::vector<std::string> expected = NamesOf(ListDos("C:\\BIG\\*.*"));
  ASSERT_EQ(expected.size(), size_t(4002));
  const int result = InChildAsNobody([&] {
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) return 10;
    try {
      std::thread([] {}).join();
      return 11;  // the limit did not hold
    } catch (const std::system_error&) {
    }
    if (!dos_detail::ReadDirTable(box.Host("big"), dos_detail::TableUse::Fresh)) return 12;
    ForgetFileFacts();
    return NamesOf(ListDos("C:\\BIG\\*.*")) == expected ? 0 : 13;
  });
  EXPECT_EQ(result, 0);
}
