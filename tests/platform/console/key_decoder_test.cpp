// The key decoder: byte sequences as terminals send them, to BIOS (character, scan) pairs.
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/code_set.h"

namespace {
// Feeds byte strings to DecodeKey and checks the status, the number of bytes used and the BIOS
// pair that come back. The caller owns the buffer: it drops Used bytes from the front and calls
// again, and the last argument says whether the wait for more bytes is over. The cases run from
// whole sequences to ones cut short, several keys in one read, input that is dropped, and strings
// added to a KeyTable.
struct Case {
  const char* Name;
  std::string Bytes;
  uint8_t Char, Scan;
};

// Every sequence is decoded whole, as if it had all arrived before the wait was over.
const Case KeyCases[] = {
    {"Up xterm normal", "\x1b[A", 0, 0x48},       {"Down application", "\x1bOB", 0, 0x50},
    {"Right", "\x1b[C", 0, 0x4D},                 {"Left", "\x1bOD", 0, 0x4B},
    {"Shift+Down as Down", "\x1b[1;2B", 0, 0x50}, {"Home 1~", "\x1b[1~", 0, 0x47},
    {"Home 7~", "\x1b[7~", 0, 0x47},              {"Home H", "\x1b[H", 0, 0x47},
    {"Home OH", "\x1bOH", 0, 0x47},               {"End 4~", "\x1b[4~", 0, 0x4F},
    {"End 8~", "\x1b[8~", 0, 0x4F},               {"End F", "\x1b[F", 0, 0x4F},
    {"End OF", "\x1bOF", 0, 0x4F},                {"Insert", "\x1b[2~", 0, 0x52},
    {"Delete", "\x1b[3~", 0, 0x53},               {"PgUp", "\x1b[5~", 0, 0x49},
    {"PgDn", "\x1b[6~", 0, 0x51},                 {"F1 OP", "\x1bOP", 0, 0x3B},
    {"F4 OS", "\x1bOS", 0, 0x3E},                 {"F1 11~", "\x1b[11~", 0, 0x3B},
    {"F4 14~", "\x1b[14~", 0, 0x3E},              {"F1 linux", "\x1b[[A", 0, 0x3B},
    {"F5", "\x1b[15~", 0, 0x3F},                  {"F6", "\x1b[17~", 0, 0x40},
    {"F7", "\x1b[18~", 0, 0x41},                  {"F8", "\x1b[19~", 0, 0x42},
    {"F10", "\x1b[21~", 0, 0x44},                 {"Shift+F1", "\x1b[1;2P", 0, 0x54},
    {"Shift+F4", "\x1b[1;2S", 0, 0x57},           {"Shift+F4 tilde", "\x1b[14;2~", 0, 0x57},
    {"Shift+F5", "\x1b[15;2~", 0, 0x58},          {"Shift+F10", "\x1b[21;2~", 0, 0x5D},
    {"Alt+X", "\x1bx", 0, 0x2D},                  {"Alt+Shift+X", "\x1bX", 0, 0x2D},
    {"Alt+A", "\x1b" "a", 0, 0x1E},               {"Alt+M", "\x1bm", 0, 0x32},
    {"Alt+Q", "\x1bq", 0, 0x10},                  {"Alt+Z", "\x1bz", 0, 0x2C},
    {"Enter", "\r", 13, 0},                       {"Tab", "\t", 9, 0},
    {"Backspace DEL", "\x7f", 8, 0},              {"Backspace BS", "\b", 8, 0},
    {"lone Esc", "\x1b", 27, 0},                  {"letter", "a", 'a', 0},
    {"Cyrillic capital A", "\xd0\x90", 0x80, 0},  {"Cyrillic small ya", "\xd1\x8f", 0xEF, 0},
    {"Cyrillic small pe", "\xd0\xbf", 0xAF, 0},   {"Cyrillic small er", "\xd1\x80", 0xE0, 0},
    {"Cyrillic yo", "\xd1\x91", 0xF1, 0},         {"Ukrainian ie", "\xd1\x94", 0xF3, 0},
};

TEST(KeyDecoder, DecodesEachSequenceWholeIntoItsBiosPair) {
  const KeyTable table;
  for (const Case& c : KeyCases) {
    // The wait counts as over here, since the lone Esc among the cases would otherwise come back
    // as Incomplete.
    const DecodeResult r = DecodeKey(c.Bytes, table, true);
    EXPECT_EQ(r.Status, DecodeStatus::Key) << c.Name;
    // Used must cover the entire sequence, such as all six bytes of Shift+F4, or the rest would be
    // read as further keys.
    EXPECT_EQ(r.Used, c.Bytes.size()) << c.Name;
    EXPECT_EQ(r.Key.Char, c.Char) << c.Name;
    EXPECT_EQ(r.Key.Scan, c.Scan) << c.Name;
  }
}

TEST(KeyDecoder, CtrlCIsTheBreakNotAKey) {
  // The hex escape ends at the x, which is no hex digit, so the input is byte 3 and a letter. One
  // byte is used and the x stays for the next call.
  const DecodeResult r = DecodeKey("\x03x", KeyTable(), false);
  EXPECT_EQ(r.Status, DecodeStatus::Break);
  EXPECT_EQ(r.Used, 1u);
}

// Bytes that may be the start of a longer key wait for more until the wait is over.
TEST(KeyDecoder, UnfinishedSequencesWaitThenResolve) {
  // AfterWait and the fields below it hold the result once the wait is over. An unfinished Esc [
  // gives up just its Esc, one byte, and leaves the [ for the next call, while Esc O uses both
  // bytes.
  struct Waiting {
    const char* Name;
    std::string Bytes;
    DecodeStatus AfterWait;
    size_t UsedAfterWait;
    uint8_t Char, Scan;
  };
  const Waiting cases[] = {
      {"lone Esc", "\x1b", DecodeStatus::Key, 1, 27, 0},
      {"Esc [", "\x1b[", DecodeStatus::Key, 1, 27, 0},
      {"half of Shift+F4", "\x1b[1;2", DecodeStatus::Key, 1, 27, 0},
      {"Esc O is Alt+O once nothing follows", "\x1bO", DecodeStatus::Key, 2, 0, 0x18},
      {"half a Cyrillic letter", "\xd0", DecodeStatus::Skip, 1, 0, 0},
  };
  const KeyTable table;
  for (const Waiting& c : cases) {
    EXPECT_EQ(DecodeKey(c.Bytes, table, false).Status, DecodeStatus::Incomplete) << c.Name;
    const DecodeResult r = DecodeKey(c.Bytes, table, true);
    EXPECT_EQ(r.Status, c.AfterWait) << c.Name;
    EXPECT_EQ(r.Used, c.UsedAfterWait) << c.Name;
    EXPECT_EQ(r.Key.Char, c.Char) << c.Name;
    EXPECT_EQ(r.Key.Scan, c.Scan) << c.Name;
  }
}

// Keys typed quickly arrive in one read: each is taken off the front in turn.
TEST(KeyDecoder, SplitsAStreamOfKeysByLongestMatch) {
  // The keys take 6, 3, 3, 1, 5, 1, 2 and 1 bytes. The fourth is a bare Esc: the byte after it is
  // another Esc, which settles it as key 27 although the wait is not over.
  const std::string stream = "\x1b[1;2S\x1bOP\x1b[A\x1b\x1b[21~x\xd0\x96\r";
  const BiosKey expected[] = {{0, 0x57}, {0, 0x3B}, {0, 0x48}, {27, 0}, {0, 0x44}, {'x', 0}, {0x86, 0}, {13, 0}};
  const KeyTable table;
  std::string_view rest = stream;
  for (const BiosKey& key : expected) {
    const DecodeResult r = DecodeKey(rest, table, false);
    // This is an ASSERT because after a wrong status Used need not line up with the next expected
    // key, and the later checks would mean nothing.
    ASSERT_EQ(r.Status, DecodeStatus::Key) << rest.size() << " bytes left";
    EXPECT_EQ(r.Key.Char, key.Char);
    EXPECT_EQ(r.Key.Scan, key.Scan);
    rest.remove_prefix(r.Used);
  }
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(DecodeKey(rest, table, false).Status, DecodeStatus::Empty);
}

TEST(KeyDecoder, DropsWhatMeansNothing) {
  struct Dropped {
    const char* Name;
    std::string Bytes;
    size_t Used;
  };
  const Dropped cases[] = {
      {"unknown control sequence (Ctrl+Up)", "\x1b[1;5A", 6},
      {"unknown ESC O key", "\x1bOE", 3},
      {"character outside the code page", "\xe2\x82\xac", 3},  // the euro sign
      {"symbol whose byte is a control code", "\xe2\x99\xaa", 3},  // a note, byte 13
      {"stray continuation byte", "\x80", 1},
  };
  const KeyTable table;
  for (const Dropped& c : cases) {
    // The wait is not over, yet the result is Skip and not Incomplete: more bytes could not turn
    // these into a key.
    const DecodeResult r = DecodeKey(c.Bytes, table, false);
    EXPECT_EQ(r.Status, DecodeStatus::Skip) << c.Name;
    // If Ctrl+Up lost only its Esc, the other five bytes would come out as typed text.
    EXPECT_EQ(r.Used, c.Used) << c.Name;
  }
}

TEST(KeyDecoder, TerminalStringsAddKeysButNeverOverrideKnownOnes) {
  KeyTable table;
  table.Add("\x1b[25~", {0, 0x56});  // a terminal's own Shift+F3
  table.Add("\x1b[A", {0, 0x3B});    // a known form keeps its key
  table.Add("\x7f", {0, 0x3B});      // single bytes keep their meaning
  EXPECT_EQ(DecodeKey("\x1b[25~", table, false).Key.Scan, 0x56);
  EXPECT_EQ(DecodeKey("\x1b[A", table, false).Key.Scan, 0x48);
  EXPECT_EQ(DecodeKey("\x7f", table, false).Key.Char, 8);
}

// Keys of reads through the decode loop: each read decoded before the wait is over, then the
// wait runs out with nothing more come.
std::vector<std::pair<int, int>> KeysOfReads(const std::vector<std::string>& reads, bool* broke = nullptr) {
  const KeyTable table;
  KeyInput input;
  std::deque<BiosKey> keys;
  bool brk = false;
  for (const std::string& read : reads) {
    input.Append(read);
    brk = input.Decode(table, false, keys) || brk;
  }
  brk = input.Decode(table, true, keys) || brk;
  if (broke) *broke = brk;
  EXPECT_TRUE(input.Empty());
  std::vector<std::pair<int, int>> out;
  for (const BiosKey& k : keys) out.emplace_back(k.Char, k.Scan);
  return out;
}

// A control sequence longer than any key is dropped whole, however it comes, and what
// follows it is read as it would be without it.
TEST(KeyInput, DropsAnOverlongSequenceToItsFinalByte) {
  const std::string params(100, ';'), digits(70, '1');
  struct Overlong {
    const char* Name;
    std::vector<std::string> Reads;
    std::vector<std::pair<int, int>> Keys;
  };
  const Overlong cases[] = {
      {"in one read", {"a\x1b[" + params + "mb"}, {{'a', 0}, {'b', 0}}},
      {"in many reads", {"\x1b[" + digits, digits, digits + "m\x1b[A"}, {{0, 0x48}}},
      {"ended by another key", {"\x1b[" + params + "\x1bOB"}, {{0, 0x50}}},
      {"ended by a letter that is not typed", {"\x1b[" + params, "x"}, {}},
      {"unfinished, then the wait is over", {"\x1b[" + params}, {}},
  };
  for (const Overlong& c : cases) EXPECT_EQ(KeysOfReads(c.Reads), c.Keys) << c.Name;
  // After a quiet spell a new key is no part of the sequence before it.
  const KeyTable table;
  KeyInput input;
  std::deque<BiosKey> keys;
  input.Append("\x1b[" + params);
  input.Decode(table, true, keys);
  input.Append("x");
  input.Decode(table, false, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Char, 'x');
}

// A long paste whose every read ends inside a sequence (the arrow that the next read
// finishes) never leaves the buffer all decoded: its decoded front must be let go all the
// same, or the buffer grows with the paste.
TEST(KeyInput, ALongPasteInReadsEndingInsideASequenceKeepsTheBufferSmall) {
  constexpr size_t Pasted = 16u << 20, Read = 256, Bound = 16 * Read;
  const std::string read = "A" + std::string(Read - 3, 'x') + "\x1b[";  // "\x1b[" "A" is Up
  std::string first = read;
  first[0] = 'x';
  const KeyTable table;
  KeyInput input;
  std::deque<BiosKey> keys;
  size_t highWater = 0, ups = 0;
  for (size_t done = 0; done < Pasted; done += Read) {
    input.Append(done == 0 ? first : read);
    highWater = std::max(highWater, input.HeldBytes());
    input.Decode(table, false, keys);
    for (const BiosKey& key : keys) ups += key.Scan == 0x48;
    keys.clear();
  }
  EXPECT_LT(highWater, Bound);
  EXPECT_EQ(ups, Pasted / Read - 1);  // every arrow whose end came
}

// Ctrl+C empties the key buffer: the keys before it in the buffer and the bytes after it.
TEST(KeyInput, ABreakEmptiesTheKeyBuffer) {
  bool broke = false;
  EXPECT_TRUE(KeysOfReads({"ab\x03" "cd"}, &broke).empty());
  EXPECT_TRUE(broke);
  EXPECT_EQ(KeysOfReads({"ab\x03", "cd"}, &broke), (std::vector<std::pair<int, int>>{{'c', 0}, {'d', 0}}));
}

// In a single-byte code set each byte beyond ASCII is one typed character: its code page
// 866 byte, or nothing where it has none; a UTF-8 sequence is no longer one character.
TEST(KeyDecoder, TypedTextIsReadInTheTerminalsCodeSet) {
  const struct {
    const char* CodeSet;
    std::string Bytes;
    int Char;  // -1: dropped
  } cases[] = {
      {"KOI8-R", "\xef", 0x8E},  {"KOI8-R", "\xa3", 0xF1},  {"KOI8-R", "\xd1", 0xEF},
      {"KOI8-R", "\xd0\x90", 0xAF},  // "п", then a byte of its own
      {"CP1251", "\xc0", 0x80},  {"CP1251", "\xff", 0xEF},  {"CP1251", "\x98", -1},
      {"ISO-8859-5", "\xb0", 0x80}, {"IBM866", "\xa0", 0xA0},
  };
  const KeyTable table;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CodeSet + std::string(" ") + c.Bytes);
    ScopedCodeSet set(c.CodeSet);
    const DecodeResult r = DecodeKey(c.Bytes, table, false);
    EXPECT_EQ(r.Used, 1u);
    EXPECT_EQ(r.Status, c.Char < 0 ? DecodeStatus::Skip : DecodeStatus::Key);
    EXPECT_EQ(r.Key.Char, c.Char < 0 ? 0 : c.Char);
    EXPECT_EQ(r.Key.Scan, 0);
  }
}
}  // namespace
