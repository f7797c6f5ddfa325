// The 8.3 rules: which host names are DOS names as they stand (in upper case), and what the
// alias of any other host name is made of: STEM~N.EXT.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/code_page_866.h"
#include "platform/host_code_set.h"
#include "platform/dos/dos_name_rules.h"

namespace dos_detail {

namespace {

// Bytes allowed in a DOS name once upper-cased: letters, digits, the marks below, and
// code page 866's upper half but 0FFh, a blank that cannot be told from one.
constexpr std::array<bool, 256> DosNameBytes = [] {
  std::array<bool, 256> allowed{};
  for (int b = 'A'; b <= 'Z'; ++b) allowed[size_t(b)] = true;
  for (int b = '0'; b <= '9'; ++b) allowed[size_t(b)] = true;
  for (const char* c = "!#$%&'()-@^_`{}~"; *c; ++c) allowed[uint8_t(*c)] = true;
  for (int b = 0x80; b < 0xFF; ++b) allowed[size_t(b)] = true;
  return allowed;
}();

// DosByteOf for characters below 80h, looked up: most host names are nothing else.
constexpr std::array<int16_t, 0x80> AsciiDosBytes = [] {
  std::array<int16_t, 0x80> bytes{};
  for (int b = 0; b < 0x80; ++b) {
    const int upper = b >= 'a' && b <= 'z' ? b - 32 : b;
    bytes[size_t(b)] = int16_t(DosNameBytes[size_t(upper)] ? upper : -1);
  }
  return bytes;
}();

// One host character as DOS sees it: its upper-case byte, or -1 when DOS does not allow it.
int DosByteOf(char32_t ch) {
  if (ch < 0x80) return AsciiDosBytes[ch];
  const int b = UnicodeToCp866(ch);
  if (b < 0) return -1;
  const uint8_t upper = DosUpper(uint8_t(b));
  return DosNameBytes[upper] ? upper : -1;
}

// The next character of a host name in the host's code set, or -1 for a byte that is no
// character of it, which then counts as one character.
char32_t NextChar(std::string_view host, size_t& pos) { return NextHostChar(host, pos); }

}  // namespace

uint64_t PrefixOf(std::string_view text, size_t from) {
  uint64_t value = 0;
  for (size_t i = from; i < from + 8; ++i) value = value << 8 | (i < text.size() ? uint8_t(text[i]) : 0);
  return value;
}

Pending PendingAlias(std::string_view host, uint32_t index) {
  // Blanks go, leading dots go, every dot but the last goes; a character DOS does not
  // allow, or a byte that is not UTF-8, becomes '_'.
  size_t lastDot = std::string_view::npos, first = 0;
  while (first < host.size() && (host[first] == '.' || host[first] == ' ')) ++first;
  for (size_t i = first; i < host.size(); ++i)
    if (host[i] == '.') lastDot = i;
  Pending alias{0, PrefixOf(host, 0), PrefixOf(host, 8), index, {}, 0};
  char stem[AliasStemCapacity];
  size_t stemLength = 0;
  for (size_t pos = first; pos < host.size();) {
    const bool inExt = lastDot != std::string_view::npos && pos > lastDot;
    if (pos == lastDot) {
      ++pos;
      continue;
    }
    const char32_t ch = NextChar(host, pos);
    if (ch == ' ' || ch == '.') continue;
    const int b = ch == char32_t(-1) ? -1 : DosByteOf(ch);
    const char c = b < 0 ? '_' : char(b);
    if (inExt && alias.ExtLength < ExtCapacity) alias.Ext[alias.ExtLength++] = c;
    else if (!inExt && stemLength < AliasStemCapacity) stem[stemLength++] = c;
  }
  if (stemLength == 0) stem[stemLength++] = '_';
  alias.Stem = PrefixOf(std::string_view(stem, stemLength), 0);
  return alias;
}

int DigitsOf(unsigned number) {
  int count = 1;
  while ((number /= 10) > 0) ++count;
  return count;
}

// STEM~N.EXT into out (zero-padded to 13 bytes); the stem gives up characters from ~10 on.
void AliasName(const Pending& alias, unsigned number, char* out) {
  const int count = DigitsOf(number);
  char digits[12];
  for (int i = count - 1; i >= 0; --i, number /= 10) digits[i] = char('0' + number % 10);
  std::memset(out, 0, DosNameCapacity + 1);
  size_t at = 0;
  for (int i = 0; i < AliasStemCapacity && at < size_t(std::max(0, BaseCapacity - 1 - count)); ++i) {
    const auto c = char(alias.Stem >> (56 - 8 * i));
    if (c == 0) break;
    out[at++] = c;
  }
  out[at++] = '~';
  for (int i = 0; i < count && at < size_t(BaseCapacity); ++i) out[at++] = digits[i];
  if (alias.ExtLength > 0) {
    out[at++] = '.';
    std::memcpy(out + at, alias.Ext, alias.ExtLength);
  }
}

uint8_t DosUpper(uint8_t b) {
  if (b >= 'a' && b <= 'z') return uint8_t(b - 32);
  if (b >= 0xA0 && b <= 0xAF) return uint8_t(b - 0x20);  // а..п
  if (b >= 0xE0 && b <= 0xEF) return uint8_t(b - 0x50);  // р..я
  if (b >= 0xF0 && b <= 0xF7) return uint8_t(b & ~1);     // Ё ё, Є є, Ї ї, Ў ў
  return b;
}

std::string DosUpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(DosUpper(uint8_t(c)));
  return out;
}

// The valid short name of host into out (zero-padded to 13 bytes); false when it needs an alias.
bool ValidShortNameInto(std::string_view host, char* out) {
  constexpr size_t LongestUtf8 = DosNameCapacity * 3;
  std::memset(out, 0, DosNameCapacity + 1);
  if (host.empty() || host.size() > LongestUtf8 || host == "." || host == "..") return false;
  size_t base = 0, ext = 0, at = 0;
  bool dot = false;
  for (size_t pos = 0; pos < host.size();) {
    const char32_t ch = NextChar(host, pos);
    if (ch == char32_t(-1)) return false;
    if (ch == '.') {
      if (dot || base == 0) return false;
      dot = true;
      out[at++] = '.';
      continue;
    }
    const int b = DosByteOf(ch);
    if (b < 0) return false;
    if (++(dot ? ext : base) > size_t(dot ? ExtCapacity : BaseCapacity)) return false;
    out[at++] = char(b);
  }
  return !dot || ext > 0;
}

std::string ValidShortName(std::string_view host) {
  char name[DosNameCapacity + 1];
  return ValidShortNameInto(host, name) ? std::string(name) : std::string();
}

std::string AliasOf(std::string_view hostName, unsigned number) {
  char name[DosNameCapacity + 1];
  AliasName(PendingAlias(hostName, 0), number, name);
  return name;
}

}  // namespace dos_detail
