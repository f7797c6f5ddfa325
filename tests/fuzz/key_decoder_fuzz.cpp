// Bytes from the terminal, with key strings its terminfo entry may give, through the key
// decoder in reads cut anywhere: however the reads are cut, the same keys come out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/key_decoder.h"

namespace {
constexpr size_t MaxKeyStrings = 8, MaxKeyStringBytes = 16, MaxRead = 300;

// The input: a count of key strings, each a length and its bytes (given to the table as the
// terminal's own, in the order of KeyCapabilities), a byte that chooses how the reads are cut,
// and then what the terminal sends.
struct Input {
  KeyTable Table;
  uint8_t CutSeed = 0;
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
  in.Sent = data;
  return in;
}

struct Outcome {
  std::deque<BiosKey> Keys;
  bool Break = false;
};

// Reads of the given lengths, each decoded before the wait is over (the next read comes in
// time), then the wait runs out. Nothing may be left over then: a byte kept for ever would
// stall the keys behind it.
Outcome DecodeInReads(const Input& in, const std::vector<size_t>& reads) {
  Outcome out;
  KeyInput input;
  size_t at = 0;
  for (const size_t length : reads) {
    input.Append(in.Sent.substr(at, length));
    at += length;
    // After a break the key buffer is empty and what came with it is gone; later reads are
    // a new start, so the comparison ends there.
    if (input.Decode(in.Table, false, out.Keys)) {
      out.Break = true;
      return out;
    }
  }
  if (input.Decode(in.Table, true, out.Keys)) out.Break = true;
  if (!input.Empty()) std::abort();
  return out;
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
  const Input in = Parse({reinterpret_cast<const char*>(data), size});
  const size_t total = in.Sent.size();
  const Outcome whole = DecodeInReads(in, {total});
  if (!Same(whole, DecodeInReads(in, Cuts(total, in.CutSeed)))) std::abort();
  if (!Same(whole, DecodeInReads(in, std::vector<size_t>(total, 1)))) std::abort();
  return 0;
}
