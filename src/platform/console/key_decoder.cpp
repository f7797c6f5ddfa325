// Terminal key bytes to BIOS key pairs: the built-in table of common forms, the terminal's
// own key strings added to it, and the decoding of one key at the front of a byte buffer.
#include "platform/console/key_decoder.h"

#include "platform/console/bios_keys.h"
#include "platform/code_page_866.h"
#include "platform/host_code_set.h"

namespace {
constexpr char Esc = '\x1b';
constexpr uint8_t CtrlC = 3;
constexpr uint8_t CtrlH = 8, Del = 127;  // what terminals send for Backspace
constexpr BiosKey BackspaceKey{BackspaceChar, 0};
constexpr BiosKey EscKey{EscChar, 0};
constexpr BiosKey CtrlAtKey{0, CtrlAtScan};  // what the BIOS gives for Ctrl+@

constexpr BiosKey Extended(uint8_t scan) { return {0, scan}; }
constexpr uint8_t FunctionScan(int n) { return FunctionScans[n - 1]; }
constexpr uint8_t ShiftFunctionScan(int n) { return ShiftFunctionScans[n - 1]; }

// Keys sent as ESC [ n ~ (and ESC [ n ; 2 ~ with Shift): the number and the key.
struct TildeKey {
  int Number;
  uint8_t Scan;
  uint8_t ShiftScan;
};
constexpr TildeKey TildeKeys[] = {
    {1, HomeScan, HomeScan},     {2, InsertScan, InsertScan},       {3, DeleteScan, DeleteScan},
    {4, EndScan, EndScan},       {5, PageUpScan, PageUpScan},       {6, PageDownScan, PageDownScan},
    {7, HomeScan, HomeScan},     {8, EndScan, EndScan},
    {11, FunctionScan(1), ShiftFunctionScan(1)},   {12, FunctionScan(2), ShiftFunctionScan(2)},
    {13, FunctionScan(3), ShiftFunctionScan(3)},   {14, FunctionScan(4), ShiftFunctionScan(4)},
    {15, FunctionScan(5), ShiftFunctionScan(5)},   {17, FunctionScan(6), ShiftFunctionScan(6)},
    {18, FunctionScan(7), ShiftFunctionScan(7)},   {19, FunctionScan(8), ShiftFunctionScan(8)},
    {20, FunctionScan(9), ShiftFunctionScan(9)},   {21, FunctionScan(10), ShiftFunctionScan(10)},
    {23, FunctionScan(11), ShiftFunctionScan(11)}, {24, FunctionScan(12), ShiftFunctionScan(12)},
};

// Keys sent as ESC [ X or ESC O X (and ESC [ 1 ; 2 X with Shift): the final letter and the key.
struct LetterKey {
  char Final;
  uint8_t Scan;
  uint8_t ShiftScan;
  bool AfterBracket;  // also sent as ESC [ X without a number
};
constexpr LetterKey LetterKeys[] = {
    {'A', UpScan, UpScan, true},       {'B', DownScan, DownScan, true},  {'C', RightScan, RightScan, true},
    {'D', LeftScan, LeftScan, true},   {'H', HomeScan, HomeScan, true},  {'F', EndScan, EndScan, true},
    {'P', FunctionScan(1), ShiftFunctionScan(1), false},  {'Q', FunctionScan(2), ShiftFunctionScan(2), false},
    {'R', FunctionScan(3), ShiftFunctionScan(3), false},  {'S', FunctionScan(4), ShiftFunctionScan(4), false},
};

bool StartsWith(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

// No terminal sends a key or an answer as a control sequence this long: one that has grown
// past it without its final byte is known to be none of the table's, and is dropped.
constexpr size_t MaxSequenceBytes = 64;

// The bytes of a control sequence after ESC [: parameters and intermediates, then one final byte.
constexpr bool InsideSequence(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
constexpr bool EndsSequence(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

constexpr size_t Unfinished = 0, NotASequence = 1, Overlong = size_t(-1);

// An escape sequence no table entry knows: a control sequence (ESC [ ... final byte) or
// ESC O and one byte. Its length; Unfinished, NotASequence (the Esc alone) or Overlong.
size_t UnknownSequenceLength(std::string_view input) {
  if (input[1] == 'O') return input.size() >= 3 ? 3 : Unfinished;
  for (size_t i = 2; i < input.size(); ++i) {
    if (i == MaxSequenceBytes) return Overlong;
    const auto b = uint8_t(input[i]);
    if (EndsSequence(b)) return i + 1;
    if (!InsideSequence(b)) return NotASequence;
  }
  return Unfinished;
}

DecodeResult DecodeEscape(std::string_view input, const KeyTable& table, bool waitOver) {
  const KeySequence* best = nullptr;
  bool longerPossible = false;
  for (const KeySequence& s : table.Sequences()) {
    if (StartsWith(input, s.Bytes)) {
      if (!best || s.Bytes.size() > best->Bytes.size()) best = &s;
    } else if (StartsWith(s.Bytes, input)) {
      longerPossible = true;
    }
  }
  if (longerPossible && !waitOver) return {DecodeStatus::Incomplete, 0, {}};
  // ESC O followed by a byte is a key of the ESC O family, not Alt+O and a letter.
  if (best && best->Bytes == "\x1bO" && input.size() >= 3) best = nullptr;
  if (best) return {DecodeStatus::Key, best->Bytes.size(), best->Key};
  if (input.size() == 1) {
    if (!waitOver) return {DecodeStatus::Incomplete, 0, {}};
    return {DecodeStatus::Key, 1, EscKey};
  }
  if (input[1] == '[' || input[1] == 'O') {
    const size_t length = UnknownSequenceLength(input);
    if (length == Overlong) return {DecodeStatus::SkipSequence, MaxSequenceBytes, {}};
    if (length > NotASequence) return {DecodeStatus::Skip, length, {}};
    if (length == Unfinished && !waitOver) return {DecodeStatus::Incomplete, 0, {}};
  }
  return {DecodeStatus::Key, 1, EscKey};  // Esc, then whatever follows on its own
}

// A typed character beyond ASCII, in the terminal's code set: one byte of a single-byte
// code set, or a UTF-8 sequence.
DecodeResult DecodeTypedChar(std::string_view input, bool waitOver) {
  char32_t ch = 0;
  int length = 1;
  if (HostIsUtf8()) length = DecodeUtf8(input, 0, ch);
  else ch = UnicodeOfHostByte(uint8_t(input[0]));  // NoCharacter has no code page 866 byte
  if (length == 0) {
    if (!waitOver) return {DecodeStatus::Incomplete, 0, {}};
    return {DecodeStatus::Skip, input.size(), {}};
  }
  if (length < 0) return {DecodeStatus::Skip, 1, {}};
  // Only printable characters: a typed symbol must not turn into a control key.
  const int byte = UnicodeToCp866(ch);
  if (byte < 0x20) return {DecodeStatus::Skip, size_t(length), {}};
  return {DecodeStatus::Key, size_t(length), {uint8_t(byte), 0}};
}
}  // namespace

std::vector<KeySequence> BuiltInKeySequences() {
  std::vector<KeySequence> out;
  const std::string csi = "\x1b[", ss3 = "\x1bO";
  for (const TildeKey& k : TildeKeys) {
    const std::string n = std::to_string(k.Number);
    out.push_back({csi + n + "~", Extended(k.Scan)});
    out.push_back({csi + n + ";2~", Extended(k.ShiftScan)});
  }
  for (const LetterKey& k : LetterKeys) {
    if (k.AfterBracket) out.push_back({csi + k.Final, Extended(k.Scan)});
    out.push_back({ss3 + k.Final, Extended(k.Scan)});
    out.push_back({csi + "1;2" + k.Final, Extended(k.ShiftScan)});
  }
  for (int i = 0; i < 5; ++i) out.push_back({csi + "[" + char('A' + i), Extended(FunctionScan(i + 1))});
  for (int i = 0; i < 26; ++i) {
    out.push_back({std::string{Esc, char('a' + i)}, Extended(AltLetterScans[i])});
    out.push_back({std::string{Esc, char('A' + i)}, Extended(AltLetterScans[i])});
  }
  return out;
}

std::vector<KeyCapability> KeyCapabilities() {
  std::vector<KeyCapability> out = {
      {"kcuu1", Extended(UpScan)},     {"kcud1", Extended(DownScan)},   {"kcub1", Extended(LeftScan)},
      {"kcuf1", Extended(RightScan)},  {"khome", Extended(HomeScan)},   {"kend", Extended(EndScan)},
      {"kich1", Extended(InsertScan)}, {"kdch1", Extended(DeleteScan)}, {"kpp", Extended(PageUpScan)},
      {"knp", Extended(PageDownScan)}, {"kHOM", Extended(HomeScan)},    {"kEND", Extended(EndScan)},
      {"kLFT", Extended(LeftScan)},    {"kRIT", Extended(RightScan)},   {"kIC", Extended(InsertScan)},
      {"kDC", Extended(DeleteScan)},   {"kPRV", Extended(PageUpScan)},  {"kNXT", Extended(PageDownScan)},
  };
  // kf1..kf12 are the function keys, kf13..kf24 the same with Shift.
  static const char* const Names[] = {"kf1",  "kf2",  "kf3",  "kf4",  "kf5",  "kf6",  "kf7",  "kf8",
                                      "kf9",  "kf10", "kf11", "kf12", "kf13", "kf14", "kf15", "kf16",
                                      "kf17", "kf18", "kf19", "kf20", "kf21", "kf22", "kf23", "kf24"};
  for (int n = 1; n <= 12; ++n) {
    out.push_back({Names[n - 1], Extended(FunctionScan(n))});
    out.push_back({Names[n + 11], Extended(ShiftFunctionScan(n))});
  }
  return out;
}

KeyTable::KeyTable() : Entries(BuiltInKeySequences()) {}

void KeyTable::Add(std::string_view bytes, BiosKey key) {
  // Only escape sequences are looked up; single bytes keep their fixed meaning.
  if (bytes.size() < 2 || bytes.size() >= MaxSequenceBytes || bytes[0] != Esc) return;
  for (const KeySequence& s : Entries)
    if (s.Bytes == bytes) return;
  Entries.push_back({std::string(bytes), key});
}

DecodeResult DecodeKey(std::string_view input, const KeyTable& table, bool waitOver) {
  if (input.empty()) return {};
  const auto b = uint8_t(input[0]);
  if (b == uint8_t(Esc)) return DecodeEscape(input, table, waitOver);
  if (b == CtrlC) return {DecodeStatus::Break, 1, {}};
  if (b == Del || b == CtrlH) return {DecodeStatus::Key, 1, BackspaceKey};
  if (b == 0) return {DecodeStatus::Key, 1, CtrlAtKey};
  if (b < 0x80) return {DecodeStatus::Key, 1, {b, 0}};
  return DecodeTypedChar(input, waitOver);
}

void KeyInput::Append(std::string_view bytes) {
  // The decoded front is let go once it is at least as long as what is left: each byte is
  // moved at most once on the whole, however the reads are cut.
  if (Start > 0 && Start >= Bytes.size() - Start) {
    Bytes.erase(0, Start);
    Start = 0;
  }
  Bytes.append(bytes);
}

bool KeyInput::Decode(const KeyTable& table, bool waitOver, std::deque<BiosKey>& keys) {
  while (!Empty()) {
    if (Dropping) {
      // The rest of an overlong sequence, up to its final byte; any other byte ends it too
      // and is decoded on its own.
      const auto b = uint8_t(Bytes[Start]);
      if (!InsideSequence(b)) Dropping = false;
      if (InsideSequence(b) || EndsSequence(b)) ++Start;
      continue;
    }
    const DecodeResult r = DecodeKey(std::string_view(Bytes).substr(Start), table, waitOver);
    if (r.Status == DecodeStatus::Incomplete || r.Status == DecodeStatus::Empty) return false;
    if (r.Status == DecodeStatus::Break) {
      keys.clear();
      Bytes.clear();
      Start = 0;
      Dropping = false;
      return true;
    }
    if (r.Status == DecodeStatus::Key) keys.push_back(r.Key);
    if (r.Status == DecodeStatus::SkipSequence) Dropping = true;
    Start += r.Used;
  }
  // The terminal sends a sequence in one go: once the wait is over, what comes is new keys.
  if (waitOver) Dropping = false;
  return false;
}
