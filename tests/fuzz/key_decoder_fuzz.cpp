// Bytes from the terminal in the code set the first byte chooses, with key strings its
// terminfo entry may give, through the key decoder in reads cut anywhere, with the wait for
// the rest of a key running out between some of them (a clock of its own): however the reads
// between those moments are cut, the same keys come out, and nothing is left over whenever
// the wait has run out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_code_set.h"
#include "platform/console/key_decoder.h"

namespace {
constexpr size_t MaxKeyStrings = 8, MaxKeyStringBytes = 16, MaxRead = 300;
// How long the decoder waits for the rest of a key, and the longest pause the clock makes.
constexpr uint32_t WaitMs = 25, LongestPauseMs = 2 * WaitMs;

// The input: a byte for the code set, a count of key strings, each a length and its bytes
// (given to the table as the terminal's own, in the order of KeyCapabilities), a byte that
// chooses how the reads are cut, one that sets the clock, and then what the terminal sends.
struct Input {
  KeyTable Table;
  uint8_t CutSeed = 0, ClockSeed = 0;
  std::string_view Sent;
};

Input Parse(std::string_view data) {
  Input in;
  const std::vector<KeyCapability> capabilities = KeyCapabilities();
  auto next = [&]() -> uint8_t {
    if (data.empty()) return 0;
    const auto b = uint8_t(data[0]);
    data.remove_prefix(1);
    return b;
  };
  const size_t strings = next() % (MaxKeyStrings + 1);
  for (size_t i = 0; i < strings; ++i) {
    const size_t wanted = next() % (MaxKeyStringBytes + 1);
    const size_t length = std::min(wanted, data.size());
    in.Table.Add(data.substr(0, length), capabilities[i % capabilities.size()].Key);
    data.remove_prefix(length);
  }
  in.CutSeed = next();
  in.ClockSeed = next();
  in.Sent = data;
  return in;
}

struct Outcome {
  std::deque<BiosKey> Keys;
  bool Break = false;
};

// The keys of what is sent, in stretches that end where the wait runs out; each stretch in
// reads of the lengths cut gives (each decoded before the wait is over, the next read coming
// in time). Whenever the wait has run out nothing may be left over: a byte kept for ever
// would stall the keys behind it.
template <class Cut>
Outcome Decode(const Input& in, const std::vector<size_t>& stretches, Cut cut) {
  Outcome out;
  KeyInput input;
  size_t at = 0;
  for (const size_t stretch : stretches) {
    for (const size_t length : cut(stretch)) {
      input.Append(in.Sent.substr(at, length));
      at += length;
      // After a break the key buffer is empty and what came with it is gone; later reads are
      // a new start, so the comparison ends there.
      if (input.Decode(in.Table, false, out.Keys)) {
        out.Break = true;
        return out;
      }
    }
    if (input.Decode(in.Table, true, out.Keys)) {
      out.Break = true;
      return out;
    }
    Check(input.Empty(), "nothing is left over once the wait has run out");
  }
  return out;
}

// Where the wait runs out: the clock moves on by a pause of its own after reads of its own
// lengths; a pause as long as the wait ends a stretch there.
std::vector<size_t> Stretches(size_t total, uint8_t seed) {
  std::vector<size_t> stretches;
  uint32_t state = seed * 2246822519u + 7;
  size_t stretch = 0;
  while (total > 0) {
    state = state * 1103515245u + 12345u;
    const size_t length = std::min<size_t>(total, 1 + (state >> 16) % MaxRead);
    stretch += length;
    total -= length;
    state = state * 1103515245u + 12345u;
    const uint32_t pauseMs = (state >> 16) % (LongestPauseMs + 1);
    if (pauseMs >= WaitMs || total == 0) {
      stretches.push_back(stretch);
      stretch = 0;
    }
  }
  if (stretches.empty()) stretches.push_back(0);
  return stretches;
}

std::vector<size_t> Cuts(size_t total, uint8_t seed) {
  std::vector<size_t> reads;
  uint32_t state = seed * 2654435761u + 1;
  while (total > 0) {
    state = state * 1103515245u + 12345u;
    const size_t length = std::min<size_t>(total, 1 + (state >> 16) % (seed % 2 ? 4 : MaxRead));
    reads.push_back(length);
    total -= length;
  }
  return reads;
}

bool Same(const Outcome& a, const Outcome& b) {
  if (a.Break != b.Break || a.Keys.size() != b.Keys.size()) return false;
  for (size_t i = 0; i < a.Keys.size(); ++i)
    if (a.Keys[i].Char != b.Keys[i].Char || a.Keys[i].Scan != b.Keys[i].Scan) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  UseCodeSetOfByte(data[0]);
  const Input in = Parse({reinterpret_cast<const char*>(data) + 1, size - 1});
  const std::vector<size_t> stretches = Stretches(in.Sent.size(), in.ClockSeed);
  const Outcome whole = Decode(in, stretches, [](size_t stretch) { return std::vector<size_t>{stretch}; });
  Check(Same(whole, Decode(in, stretches, [&](size_t stretch) { return Cuts(stretch, in.CutSeed); })),
        "reads cut anywhere give the keys of whole reads");
  Check(Same(whole, Decode(in, stretches, [](size_t stretch) { return std::vector<size_t>(stretch, 1); })),
        "reads of one byte give the keys of whole reads");
  return 0;
}
