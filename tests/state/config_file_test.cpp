// Config.Dat: what SaveConfig writes, byte for byte; what LoadConfig makes of files that
// follow the reader's rules; and that a missing or garbled file leaves fresh-start values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "state/state.h"
#include "support/program_run.h"
#include "support/screen.h"

namespace {
// These 56 bytes are written on the first line, but the reader takes any text there.
const std::string Header = "This is Configuration File; What Do You Want Here, USER?";
const std::string Crlf = "\r\n";

// The seven values the file carries.
struct Fields {
  // The order matters: the cases below fill the fields by position, in the order of the file's
  // lines.
  uint16_t LeftTop, RightTop, LeftCursor, RightCursor;
  std::string LeftPath, RightPath;
  char Side;
  bool operator==(const Fields&) const = default;
};
// GoogleTest prints failures through this. Brackets make trailing blanks in a path visible, and
// the side is shown as a number so that a zero byte can be read.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << f.LeftTop << "," << f.RightTop << "," << f.LeftCursor << "," << f.RightCursor
             << ",[" << f.LeftPath << "],[" << f.RightPath << "]," << int(f.Side);
}
// The tops and cursors are 1 here although SetDefaults leaves them at 0, so LoadConfig itself has
// to supply the 1 for a field it cannot read.
const Fields Fresh = {1, 1, 1, 1, "C:\\", "C:\\", 'L'};

Fields Current() {
  return {LeftTop, RightTop, LeftCursor, RightCursor, LeftPath.Str(), RightPath.Str(), ActiveSide};
}
void Set(const Fields& f) {
  LeftTop = f.LeftTop, RightTop = f.RightTop, LeftCursor = f.LeftCursor, RightCursor = f.RightCursor;
  LeftPath = f.LeftPath, RightPath = f.RightPath, ActiveSide = f.Side;
}

// A program started afresh on empty drives, its keys run out: the DOS layer is set up.
struct ConfigHome : ProgramRun {
  ConfigHome() { EXPECT_EQ(Start(), -1); }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // program opens the file.
  void Put(const std::string& bytes) const { std::ofstream(Home / "Config.Dat", std::ios::binary) << bytes; }
  // The marker tells a file that cannot be opened from an empty one.
  std::string Saved() const {
    std::ifstream in(Home / "Config.Dat", std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
  }
};

// The state as the start-up has it when it calls LoadConfig: the defaults, and zero for
// every page top and cursor.
void AsAtStartUp() {
  // The reset has to come first, as HomeDir and the defaults are then filled in on top of the
  // cleared state.
  ResetProgramState();
  HomeDir = SplitPath(ProgramArgument(0)).Dir;
  SetDefaults();
}

// Clears the state before loading, so a field that the file does not give shows its fresh value
// and not one left by Set or by an earlier case. No load through here may leave an I/O error
// pending.
Fields Loaded() {
  AsAtStartUp();
  LoadConfig();
  EXPECT_EQ(PendingIoError, 0);
  return Current();
}

// The last line gets its CR LF too. Cases about other line ends spell out their bytes.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + Crlf;
  return text;
}
}  // namespace

TEST(Config, SaveWritesTheEightLinesOfTheExampleByteForByte) {
  ConfigHome home;
  AsAtStartUp();
  Set({1, 1, 5, 12, "C:\\", "C:\\", 'R'});
  SaveConfig();
  const std::string expected = Header + "\r\n1\r\n1\r\n5\r\n12\r\nC:\\\r\nC:\\\r\nR\r\n";
  // The header's 56 bytes, its line end of 2, and 26 for the seven value lines.
  EXPECT_EQ(expected.size(), 84u);
  EXPECT_EQ(home.Saved(), expected);
}

TEST(Config, SaveOverwritesAnEarlierFileAndLoadGivesTheValuesBack) {
  // 3 + 96 + 1 = 100 characters, the longest path the state keeps.
  const std::string hundred = "C:\\" + std::string(96, 'D') + "\\";
  // Zeros must come back as zeros: the fresh value 1 stands in for a missing number, not for a
  // stored 0. Trailing blanks in a path must survive as well.
  const Fields cases[] = {
      {0, 0, 0, 0, "", "", 'L'},
      {65535, 65535, 65535, 65535, hundred, hundred, 'R'},
      {1, 32768, 255, 256, "C:\\DOS\\  ", "D:\\" + std::string(97, ' '), 'R'},
      {60, 1200, 61, 1199, Cp("C:\\ИГРЫ\\ДОКУМЕНТ\\"), "Z:\\", 'L'},
  };
  ConfigHome home;
  // Longer than any file saved below (the largest has 293 bytes), so a save that did not cut off
  // the old content would leave some of it behind.
  home.Put(std::string(500, 'x'));
  for (const Fields& values : cases) {
    SCOPED_TRACE(testing::PrintToString(values));
    AsAtStartUp();
    Set(values);
    SaveConfig();
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(Loaded(), values);
  }
}

// Numbers are read as words across line ends: bytes up to the blank are skipped, then the digits
// count until the next blank or control byte. Paths and the side are read as lines. Numbers keep
// their low 16 bits, so -1 gives 65535 and 65537 gives 1.
TEST(Config, LoadFollowsTheReaderRules) {
  // 123 characters: the first 100 are kept, and the other 23 must not be taken for the next field.
  const std::string long_path = "C:\\" + std::string(120, 'P');
  const struct {
    const char* rule;
    std::string file;
    Fields expected;
  } cases[] = {
      {"the header is not compared", Lines({"", "2", "3", "4", "5", "A:\\", "B:\\", "R"}),
       {2, 3, 4, 5, "A:\\", "B:\\", 'R'}},
      {"lines after the eighth are ignored",
       Lines({"anything", "2", "3", "4", "5", "A:\\", "B:\\", "R", "L", "junk"}), {2, 3, 4, 5, "A:\\", "B:\\", 'R'}},
      {"blanks and control bytes before a number, anything after a blank behind it",
       Lines({Header, "   7", "\t8 nine", "\x01 9\x02x", " 10  11", "A:\\", "B:\\", "R"}),
       {7, 8, 9, 10, "A:\\", "B:\\", 'R'}},
      {"line ends before a number are passed over",
       Lines({Header, "", "", "7", "8", "9", "10", "A:\\", "B:\\", "R"}), {7, 8, 9, 10, "A:\\", "B:\\", 'R'}},
      {"signs and the low 16 bits", Lines({Header, "-1", "+3", "65537", "-65536", "A:\\", "B:\\", "L"}),
       {65535, 3, 1, 0, "A:\\", "B:\\", 'L'}},
      {"a path keeps its blanks, trailing ones included",
       Lines({Header, "1", "1", "1", "1", " C:\\A B ", "C:\\   ", "R"}), {1, 1, 1, 1, " C:\\A B ", "C:\\   ", 'R'}},
      {"a path is cut at 100 characters and the next line is the next field",
       Lines({Header, "1", "1", "1", "1", long_path, "B:\\", "R"}),
       {1, 1, 1, 1, long_path.substr(0, 100), "B:\\", 'R'}},
      {"a lone LF does not end a line", Header + "\r\n1\r\n2\r\n3\r\n4\r\nA:\\\nX\r\nB:\\\r\nR\r\n",
       {1, 2, 3, 4, "A:\\\nX", "B:\\", 'R'}},
      {"a lone CR ends a line", Header + "\r1\r2\r3\r4\rA:\\\rB:\\\rR\r", {1, 2, 3, 4, "A:\\", "B:\\", 'R'}},
      {"the side is the first byte of its line", Lines({Header, "1", "2", "3", "4", "A:\\", "B:\\", "Rest"}),
       {1, 2, 3, 4, "A:\\", "B:\\", 'R'}},
      {"no line end after the last line", Header + "\r\n1\r\n2\r\n3\r\n4\r\nA:\\\r\nB:\\\r\nR",
       {1, 2, 3, 4, "A:\\", "B:\\", 'R'}},
      {"byte 26 ends the text", Lines({Header, "1", "2", "3", "4", "A:\\", "B:\\", "R"}) + "\x1A" + "junk",
       {1, 2, 3, 4, "A:\\", "B:\\", 'R'}},
  };
  ConfigHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    home.Put(c.file);
    EXPECT_EQ(Loaded(), c.expected);
  }
}

// The first number that cannot be read ends the load: with "abc" as the second, the 5, the paths
// and the "R" after it are ignored too. A bad side costs only the side.
TEST(Config, AGarbledFileLeavesEveryFieldItCannotGiveAtItsFreshValue) {
  // Byte 13 ends the header line, bytes 14 to 25 are passed over while a number is sought, and
  // byte 26 then ends the text.
  std::string all_bytes;
  for (int round = 0; round < 4; ++round)
    for (int byte = 0; byte < 256; ++byte) all_bytes += char(byte);
  // The literal is split because E is a hex digit and would be read as part of the \x7F escape.
  // With no CR in it, the whole file counts as the header.
  const std::string no_line_end = "\x7F" "ELF\x02\x01\x01" + std::string(300, '\xF0') + "\xFF\xFE";
  const std::string ten_mb(10 << 20, 'M');
  const struct {
    const char* kind;
    std::string file;
    Fields expected;
  } cases[] = {
      {"empty", "", Fresh},
      {"the header alone", Lines({Header}), Fresh},
      {"every byte value (byte 26 ends it before a number)", all_bytes, Fresh},
      {"binary with no line end", no_line_end, Fresh},
      {"numbers missing", Lines({Header, "3", "4"}), {3, 4, 1, 1, "C:\\", "C:\\", 'L'}},
      {"paths missing", Lines({Header, "3", "4", "5", "6"}), {3, 4, 5, 6, "C:\\", "C:\\", 'L'}},
      {"the side missing", Lines({Header, "3", "4", "5", "6", "A:\\", "B:\\"}), {3, 4, 5, 6, "A:\\", "B:\\", 'L'}},
      {"text where a number belongs", Lines({Header, "3", "abc", "5", "6", "A:\\", "B:\\", "R"}),
       {3, 1, 1, 1, "C:\\", "C:\\", 'L'}},
      {"a number too large for any integer", Lines({Header, "3", "4", std::string(40, '9'), "6", "A:\\", "B:\\", "R"}),
       {3, 4, 1, 1, "C:\\", "C:\\", 'L'}},
      {"a side that is no side", Lines({Header, "3", "4", "5", "6", "A:\\", "B:\\", "X"}),
       {3, 4, 5, 6, "A:\\", "B:\\", 'L'}},
      {"an empty side line", Lines({Header, "3", "4", "5", "6", "A:\\", "B:\\", ""}),
       {3, 4, 5, 6, "A:\\", "B:\\", 'L'}},
      {"10 MB header and 10 MB path line", Lines({ten_mb, "3", "4", "5", "6", ten_mb, "B:\\", "R"}),
       {3, 4, 5, 6, ten_mb.substr(0, 100), "B:\\", 'R'}},
  };
  ConfigHome home;
  // The iterator's own descriptor is counted too, but equally in both calls, so it cancels out.
  const auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  // Counted after the start-up, so that descriptors opened there are not mistaken for leaks.
  const auto files_before = open_files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    home.Put(c.file);
    EXPECT_EQ(Loaded(), c.expected);
  }
  EXPECT_EQ(open_files(), files_before);  // a read that fails still closes the file
}

TEST(Config, AMissingFileIsReportedThenEveryFieldIsFresh) {
  ConfigHome home;
  AsAtStartUp();
  // The key must be queued before the call, because the report waits for one inside LoadConfig.
  home.Keys->Press('x');  // dismisses the report
  LoadConfig();
  // AtKeys holds the screen at each wait for a key, so one entry means one report. The check must
  // be fatal because the next line reads entry 0.
  ASSERT_EQ(home.Keys->AtKeys.size(), 1u);
  // Columns 2 to 24 are 23 characters: the 22 of the message and one blank after it.
  EXPECT_EQ(home.Keys->AtKeys[0].Text(2, 2, 24), "Error 2 файл не найден ");
  EXPECT_TRUE(home.Keys->Keys.empty());
  // Reporting the error must also clear it, or a later check would report it again.
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(Current(), Fresh);
}

TEST(Config, AFileThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  ConfigHome home;
  // A directory under the file's name makes the creation fail even for root, whom file permissions
  // would not stop.
  std::filesystem::create_directory(home.Home / "Config.Dat");
  AsAtStartUp();
  home.Keys->Press('x');
  home.Keys->Press('y');  // a second report would take this one
  SaveConfig();
  ASSERT_EQ(home.Keys->AtKeys.size(), 1u);
  EXPECT_EQ(home.Keys->AtKeys[0].Text(2, 2, 32), "Error 5 к файлу доступ запрещен");
  // The 'y' is still queued, so the failed save did not go on to report its writes as well.
  EXPECT_EQ(home.Keys->Keys.size(), 1u);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_TRUE(std::filesystem::is_directory(home.Home / "Config.Dat"));
}
