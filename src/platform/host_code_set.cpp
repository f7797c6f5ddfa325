// The host's code set: UTF-8, or a single-byte code set whose 256 bytes iconv turns into
// Unicode once, when it is taken; every conversion after that is a table look-up.
#include "platform/host_code_set.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/code_page_866.h"

namespace {
struct CodeSet {
  std::string Name = "UTF-8";
  bool Utf8 = true;
  std::array<char32_t, 256> Unicode{};    // of each host byte
  std::array<int16_t, 256> FromCp866{};   // the host byte of each code page 866 byte of a text
};

CodeSet Current;

bool NamesUtf8(std::string_view name) {
  std::string bare;
  for (char c : name)
    if (c != '-' && c != '_') bare += char(std::toupper(uint8_t(c)));
  return bare == "UTF8";
}

// 80h-9Fh: the C1 controls' code points, and the bytes that are one of them in ISO-8859-5.
constexpr bool InC1Range(uint32_t value) { return value >= 0x80 && value <= 0x9F; }

// Each byte alone through iconv. False where one is only the start of a longer character
// (a multi-byte or shifting code set), which the tables cannot hold.
bool ReadBytes(iconv_t cd, std::array<char32_t, 256>& unicode) {
  for (int b = 0; b < 256; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // each byte from the initial state
    char in = char(b);
    uint8_t out[8]{};
    char* inAt = &in;
    char* outAt = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t done = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
    if (done == size_t(-1) && errno == EINVAL) return false;
    const bool one = done != size_t(-1) && inLeft == 0 && sizeof out - outLeft == 4;
    const char32_t ch = one ? char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24) : NoCharacter;
    unicode[size_t(b)] = InC1Range(ch) ? NoCharacter : ch;  // a control is no character
  }
  return true;
}

// The byte from 80h on that stands for ch in a table of the bytes' characters; -1 where none.
int HighByteOf(const std::array<char32_t, 256>& unicode, char32_t ch) {
  for (int b = 0x80; b < 256; ++b)
    if (unicode[size_t(b)] == ch) return b;
  return -1;
}
}  // namespace

bool UseCodeSet(std::string_view name, std::string& reason) {
  if (NamesUtf8(name)) {
    Current = CodeSet{};
    return true;
  }
  CodeSet set;
  set.Name = std::string(name);
  set.Utf8 = false;
  const iconv_t cd = iconv_open("UTF-32LE", set.Name.c_str());
  if (cd == iconv_t(-1)) {
    reason = set.Name + " is not known to iconv";
    return false;
  }
  const bool single = ReadBytes(cd, set.Unicode);
  iconv_close(cd);
  bool ascii = single;
  for (int b = 0; b < 0x80 && ascii; ++b) ascii = set.Unicode[size_t(b)] == char32_t(b);
  if (!ascii) {
    reason = set.Name + " is neither UTF-8 nor one byte a character over ASCII";
    return false;
  }
  for (char32_t ch = 0x0410; ch <= 0x044F; ++ch) {
    if (HighByteOf(set.Unicode, ch) < 0) {
      reason = set.Name + " has no Cyrillic letters";
      return false;
    }
  }
  for (int b = 0; b < 256; ++b) set.FromCp866[size_t(b)] = int16_t(b < 0x80 ? b : HighByteOf(set.Unicode, Cp866Glyphs[b]));
  Current = std::move(set);
  return true;
}

bool TakeLocaleCodeSet(std::string& reason) {
  const char* taken = std::setlocale(LC_CTYPE, "");
  const bool plain = !taken || std::strcmp(taken, "C") == 0 || std::strcmp(taken, "POSIX") == 0;
  if (plain || NamesUtf8(nl_langinfo(CODESET))) {
    // The screen's characters need a UTF-8 character type even where the locale has none.
    if (!NamesUtf8(nl_langinfo(CODESET))) std::setlocale(LC_CTYPE, "C.UTF-8");
    return UseCodeSet("UTF-8", reason);
  }
  if (UseCodeSet(nl_langinfo(CODESET), reason)) return true;
  reason = "the locale's code set " + reason;
  return false;
}

const std::string& HostCodeSetName() { return Current.Name; }
bool HostIsUtf8() { return Current.Utf8; }

char32_t UnicodeOfHostByte(uint8_t byte) { return Current.Utf8 ? (byte < 0x80 ? byte : NoCharacter) : Current.Unicode[byte]; }

int HostByteOfUnicode(char32_t ch) {
  if (ch < 0x80) return int(ch);
  return Current.Utf8 ? -1 : HighByteOf(Current.Unicode, ch);
}

char32_t NextHostChar(std::string_view host, size_t& pos) {
  const auto b = uint8_t(host[pos]);
  if (b < 0x80 || !Current.Utf8) {
    ++pos;
    return UnicodeOfHostByte(b);
  }
  char32_t ch = 0;
  const int length = DecodeUtf8(host, pos, ch);
  if (length <= 0) {
    ++pos;
    return NoCharacter;
  }
  pos += size_t(length);
  return ch;
}

std::string Cp866ToHost(std::string_view text) {
  if (Current.Utf8) return Cp866ToUtf8(text);
  std::string out(text);
  for (char& c : out) {
    const int b = Current.FromCp866[uint8_t(c)];
    c = b < 0 ? '_' : char(b);
  }
  return out;
}

std::string HostToUtf8(std::string_view text) {
  if (Current.Utf8) return std::string(text);
  constexpr char32_t Replacement = 0xFFFD;
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const char32_t ch = UnicodeOfHostByte(uint8_t(c));
    if (ch != NoCharacter) AppendUtf8(out, ch);
    else if (!InC1Range(uint8_t(c))) AppendUtf8(out, Replacement);
  }
  return out;
}
