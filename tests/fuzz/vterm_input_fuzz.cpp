// Any bytes through the replay's filter before libvterm, split among its calls as the first
// byte chooses: the output is the same however the input is split, no control sequence in it
// has more parameters than libvterm keeps, no C1 control in its two-byte form reaches
// libvterm, and libvterm fed the output neither crashes nor hangs.
#include <dlfcn.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/console/vterm_input.h"

namespace {
constexpr size_t MaxPart = 64;
constexpr int MostParameters = 16;  // libvterm writes past its table beyond these
constexpr int TerminalRows = 25, TerminalColumns = 80;

std::string InParts(std::string_view bytes, const std::vector<size_t>& parts) {
  VtermInput input;
  std::string out;
  size_t at = 0;
  for (const size_t length : parts) {
    out += input.Take(bytes.substr(at, length));
    at += length;
  }
  return out + input.Take(bytes.substr(at));
}

std::vector<size_t> Parts(size_t total, uint8_t seed) {
  std::vector<size_t> parts;
  uint32_t state = seed * 2654435761u + 1;
  while (total > 0) {
    state = state * 1103515245u + 12345u;
    const size_t length = std::min<size_t>(total, 1 + (state >> 16) % MaxPart);
    parts.push_back(length);
    total -= length;
  }
  return parts;
}

// The output read as libvterm reads it: no C2 80h-9Fh (the two-byte form of a C1 control),
// and in each control sequence (ESC [ up to its final byte) at most 16 parameters.
void CheckOutput(std::string_view out) {
  for (size_t i = 0; i + 1 < out.size(); ++i)
    Check(!(uint8_t(out[i]) == 0xC2 && uint8_t(out[i + 1]) >= 0x80 && uint8_t(out[i + 1]) < 0xA0),
          "no C1 control in its two-byte form reaches libvterm");
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b' || out[i + 1] != '[') continue;
    int separators = 0;
    bool parameters = false;
    for (size_t j = i + 2; j < out.size(); ++j) {
      const auto b = uint8_t(out[j]);
      if (b == ';' || b == ':') ++separators;
      if (b >= 0x30 && b <= 0x3B) parameters = true;
      else if (b >= 0x3C && b <= 0x3F && !parameters) continue;  // leaders
      // Controls are done inside a sequence; ESC, CAN and SUB end it, as does any other byte.
      else if (b >= 0x20 || b == 0x1B || b == 0x18 || b == 0x1A) break;
    }
    Check(separators < MostParameters, "no control sequence has more parameters than libvterm keeps");
  }
}

struct Vterm {
  decltype(&vterm_new) New;
  decltype(&vterm_free) Free;
  decltype(&vterm_set_utf8) SetUtf8;
  decltype(&vterm_input_write) InputWrite;
  decltype(&vterm_obtain_screen) ObtainScreen;
  decltype(&vterm_screen_enable_altscreen) EnableAltScreen;
  decltype(&vterm_screen_reset) Reset;
};

const Vterm& Library() {
  static const Vterm calls = [] {
    void* library = dlopen("libvterm.so.0", RTLD_NOW | RTLD_LOCAL);
    Check(library != nullptr, "libvterm can be opened");
    Vterm v{};
    const auto take = [&](const char* name, auto& function) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      Check(function != nullptr, "libvterm has every call the replay makes");
    };
    take("vterm_new", v.New);
    take("vterm_free", v.Free);
    take("vterm_set_utf8", v.SetUtf8);
    take("vterm_input_write", v.InputWrite);
    take("vterm_obtain_screen", v.ObtainScreen);
    take("vterm_screen_enable_altscreen", v.EnableAltScreen);
    take("vterm_screen_reset", v.Reset);
    return v;
  }();
  return calls;
}

// As the replay feeds it; a hang is the fuzzer's time-out.
void Feed(std::string_view out) {
  const Vterm& v = Library();
  VTerm* terminal = v.New(TerminalRows, TerminalColumns);
  v.SetUtf8(terminal, 1);
  VTermScreen* screen = v.ObtainScreen(terminal);
  v.EnableAltScreen(screen, 1);
  v.Reset(screen, 1);
  while (!out.empty()) out.remove_prefix(v.InputWrite(terminal, out.data(), out.size()));
  v.Free(terminal);
}
}  // namespace

// The input: a byte that chooses the split, then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string whole = VtermInput().Take(bytes);
  Check(InParts(bytes, Parts(bytes.size(), data[0])) == whole, "the output is the same however the input is split");
  Check(InParts(bytes, std::vector<size_t>(bytes.size(), 1)) == whole, "the output is the same a byte a call");
  CheckOutput(whole);
  Feed(whole);
  return 0;
}
