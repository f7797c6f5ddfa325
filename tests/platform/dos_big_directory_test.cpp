// A big directory named as it is read, with room for its names guessed from its size: the
// names must be those that naming the same entries at once, from an empty name set, gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/dos_internal.h"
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

}  // namespace

TEST(DosBigDirectory, NamesGivenWhileReadingAreThoseGivenAtOnce) {
  DosSandbox box;
  box.Dir("big");
  for (const std::string& name : AwkwardNames(16000)) box.File("big/" + name);

  const auto read = dos_detail::ReadDirTable(box.Host("big"), true);
  ASSERT_NE(read, nullptr);
  dos_detail::DirTable atOnce;
  atOnce.HostNames = read->HostNames;
  for (dos_detail::DirEntryName entry : read->Entries) {
    std::fill(std::begin(entry.Dos), std::end(entry.Dos), '\0');
    atOnce.Entries.push_back(entry);
  }
  dos_detail::AssignDosNames(atOnce);

  const HostToDos names = NamesOf(*read);
  EXPECT_EQ(names.size(), size_t(16000));
  EXPECT_EQ(names, NamesOf(atOnce));
  std::set<std::string> distinct;
  for (const auto& [host, dos] : names) distinct.insert(dos);
  EXPECT_EQ(distinct.size(), names.size());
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
