// The code set a harness's input runs in, chosen by its first byte: the terminal code sets
// the program takes, UTF-8 for 0 (and every fifth value), so an input made for UTF-8 starts
// with a zero byte.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/code_page_866.h"
#include "platform/host_code_set.h"

inline constexpr const char* FuzzCodeSets[] = {"UTF-8", "KOI8-R", "CP1251", "ISO-8859-5", "IBM866"};

// Takes the code set the byte chooses (its tables are made only when it changes).
inline void UseCodeSetOfByte(uint8_t byte) {
  const char* name = FuzzCodeSets[byte % std::size(FuzzCodeSets)];
  if (HostCodeSetName() == name) return;
  std::string reason;
  Check(UseCodeSet(name, reason), "the code set is taken");
}

// A host name as it would be typed: code page 866, each character of the host's code set as
// its byte there ("_" where it has none), bytes below 80h as they are.
inline std::string HostNameInCp866(std::string_view host) {
  std::string out;
  for (size_t pos = 0; pos < host.size();) {
    const auto b = uint8_t(host[pos]);
    if (b < 0x80) {
      out += char(b);
      ++pos;
      continue;
    }
    const char32_t ch = NextHostChar(host, pos);
    const int cp866 = ch == NoCharacter ? -1 : UnicodeToCp866(ch);
    out += cp866 < 0x80 ? '_' : char(cp866);
  }
  return out;
}
