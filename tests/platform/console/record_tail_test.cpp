// The settled-tail cut of a terminal record, on records laid out in memory so that any read
// outside them faults at once.
#include "platform/console/record_tail.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// A record copied to the start of a page whose page before it may not be read.
class GuardedRecord {
 public:
  explicit GuardedRecord(const std::string& bytes) : Size(bytes.size()) {
    Page = size_t(sysconf(_SC_PAGESIZE));
    Map = static_cast<char*>(mmap(nullptr, 2 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(Map, MAP_FAILED);
    EXPECT_EQ(mprotect(Map, Page, PROT_NONE), 0);
    std::memcpy(Map + Page, bytes.data(), Size);
  }
  ~GuardedRecord() { munmap(Map, 2 * Page); }
  std::string_view View() const { return {Map + Page, Size}; }

 private:
  size_t Size, Page = 0;
  char* Map = nullptr;
};

// Text in a one-byte code page ends its lines in bytes of 80h and above; where such a byte is
// the record's first, the walk back to a carriage return stops at the record's start.
TEST(RecordTail, LettersOfAOneByteCodePageAtTheRecordsStart) {
  struct Case {
    const char* Name;
    std::string Record;
    int Rows;
    size_t Cut;  // where the rest starts
  };
  const std::string privet = "\x8f\xe0\xa8\xa2\xa5\xe2\r\n";  // a word in code page 866
  std::string cp866Lines = "\x8f\r\n";
  for (int i = 0; i < 30; ++i) cp866Lines += privet;
  const Case cases[] = {
      {"one letter, then line feeds", "\xff\r\n\n\n", 1, 0},
      {"one letter's line, then 30 lines of letters", cp866Lines, 25, 0},
      {"an ASCII line first, then letters", "ab\r\n" + cp866Lines.substr(3), 25, 0},
  };
  for (const Case& c : cases) {
    const GuardedRecord record(c.Record);
    const RecordTail tail = SettledTail(record.View(), c.Rows);
    EXPECT_EQ(tail.Rest.data() - record.View().data(), ptrdiff_t(c.Cut)) << c.Name;
    EXPECT_EQ(tail.Rest.size(), c.Record.size() - c.Cut) << c.Name;
    EXPECT_EQ(tail.Preamble, "") << c.Name;
  }
}
}  // namespace
