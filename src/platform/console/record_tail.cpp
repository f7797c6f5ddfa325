// Where a long terminal record can start to be replayed without changing the screen it ends
// with: after enough plain, scrolling lines nothing written before them is still visible.
#include "platform/console/record_tail.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr char Esc = '\x1b';
constexpr uint8_t Delete = 0x7F;

// End of the colour setting (ESC [ parameters m) that starts at pos, or 0 when it is not one.
size_t ColourSettingEnd(std::string_view s, size_t pos) {
  size_t i = pos + 1;
  if (i >= s.size() || s[i] != '[') return 0;
  for (++i; i < s.size(); ++i) {
    const char c = s[i];
    if (c == 'm') return i + 1;
    if ((c < '0' || c > '9') && c != ';' && c != ':') return 0;
  }
  return 0;  // cut off by the end of the record
}

// A colour setting whose first parameter is 0 or empty starts again from the defaults.
bool StartsFromDefaults(std::string_view s, size_t pos) {
  for (size_t i = pos + 2;; ++i) {
    if (s[i] == ';' || s[i] == 'm') return true;
    if (s[i] != '0') return false;
  }
}

bool IsPlainControl(uint8_t c) {
  return c == '\a' || c == '\b' || c == '\t' || c == '\n' || c == '\r';
}

// U+0080 to U+009F written in UTF-8 are the C1 controls (CSI among them), not text.
bool IsC1Control(std::string_view s, size_t pos) {
  return uint8_t(s[pos]) == 0xC2 && pos + 1 < s.size() && (uint8_t(s[pos + 1]) & 0xE0) == 0x80;
}

// Length of the record's plain beginning.
size_t PlainLength(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = uint8_t(s[i]);
    if (c >= 0x20) {  // text, whatever its encoding
      if (c == 0xC2 && IsC1Control(s, i)) return i;
      continue;
    }
    if (c == Esc) {
      const size_t end = ColourSettingEnd(s, i);
      if (end == 0) return i;
      i = end - 1;
    } else if (!IsPlainControl(c)) {
      return i;
    }
  }
  return s.size();
}

// Position of the last text byte before pos (controls and colour settings are not text), or
// npos when there is none.
size_t LastTextByte(std::string_view s, size_t pos) {
  size_t i = pos;
  while (i > 0) {
    const auto c = uint8_t(s[--i]);
    if (c < 0x20 || c == Delete) continue;  // DEL shows nothing
    if (c == 'm') {  // the end of a colour setting, or a letter
      size_t start = i;
      while (start > 0 && ((s[start - 1] >= '0' && s[start - 1] <= '9') || s[start - 1] == ';' ||
                           s[start - 1] == ':'))
        --start;
      if (start >= 2 && s[start - 1] == '[' && s[start - 2] == Esc) {
        i = start - 2;
        continue;
      }
    }
    return i;
  }
  return std::string_view::npos;
}

// Position of the last c in s[0, end), or npos.
size_t LastBefore(std::string_view s, char c, size_t end) {
  const void* found = end == 0 ? nullptr : memrchr(s.data(), c, end);  // an empty record has no data
  return found ? size_t(static_cast<const char*>(found) - s.data()) : std::string_view::npos;
}

// Whether s[0, end) holds at least count line feeds.
bool HasLineFeeds(std::string_view s, size_t end, size_t count) {
  const char* p = s.data();
  const char* const stop = s.data() + end;
  for (size_t seen = 0; seen < count; ++seen, ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
    if (!p) return false;
  }
  return true;
}

// The colour settings that give the colours in force at pos (in the plain part): the last one
// that starts from the defaults and those after it.
std::string ColoursAt(std::string_view s, size_t pos) {
  std::vector<std::string_view> settings;
  for (size_t at = LastBefore(s, Esc, pos); at != std::string_view::npos; at = LastBefore(s, Esc, at)) {
    settings.push_back(s.substr(at, ColourSettingEnd(s, at) - at));
    if (StartsFromDefaults(s, at)) break;
  }
  std::string colours;
  for (auto it = settings.rbegin(); it != settings.rend(); ++it) colours += *it;
  return colours;
}
}  // namespace

RecordTail SettledTail(std::string_view s, int terminalRows) {
  const RecordTail whole{{}, s};
  const auto rows = size_t(terminalRows < 1 ? 1 : terminalRows);
  // Back from the end of the plain part over rows + 1 line feeds...
  size_t at = PlainLength(s);
  for (size_t feeds = 0; feeds <= rows; ++feeds) {
    at = LastBefore(s, '\n', at);
    if (at == std::string_view::npos) return whole;
  }
  // ...then to a carriage return where no character is half read: the UTF-8 decoder keeps
  // one across controls and colour settings until the next text byte.
  while (at > 0) {
    if (s[at] == '\r') {
      const size_t text = LastTextByte(s, at);
      if (text == std::string_view::npos || uint8_t(s[text]) < 0x80) break;
      at = text;  // every carriage return back to that byte follows it too
      continue;   // (a text byte, not a carriage return: the walk goes on from before it)
    }
    --at;
  }
  if (at == 0) return whole;
  // Only lines that have filled the screen put the cursor on the bottom row, and only rows
  // made by scrolling are blank in the colours of their time.
  if (!HasLineFeeds(s, at, rows)) return whole;
  // The last character before the cut is written on the bottom row too, which the lines after
  // it scroll away: a repeat of the last character (ESC [ n b) after the cut repeats it.
  const size_t last = LastTextByte(s, at);
  const std::string character = last == std::string_view::npos ? "" : std::string(1, s[last]);
  return {"\x1b[" + std::to_string(rows) + ";1H" + character + ColoursAt(s, at), s.substr(at)};
}
