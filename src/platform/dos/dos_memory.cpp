// Heap blocks out of a fixed heap of HeapSize bytes, first fit, with free neighbours
// joined again, so a request fails exactly when no free run of that size is left.
#include <algorithm>
#include <cstddef>
#include <map>

#include "platform/dos/dos.h"

namespace {

constexpr uint32_t Granule = 8;  // blocks start and end on 8-byte boundaries

alignas(16) unsigned char Heap[HeapSize];
std::map<uint32_t, uint32_t> FreeRuns = {{0, HeapSize}};  // offset -> length

uint32_t Rounded(uint32_t size) { return (size + Granule - 1) / Granule * Granule; }

}  // namespace

void* GetBlock(uint32_t size) {
  const uint32_t need = Rounded(std::max<uint32_t>(size, 1));
  for (auto it = FreeRuns.begin(); it != FreeRuns.end(); ++it) {
    if (it->second < need) continue;
    const uint32_t offset = it->first, length = it->second;
    FreeRuns.erase(it);
    if (length > need) FreeRuns.emplace(offset + need, length - need);
    return Heap + offset;
  }
  return nullptr;
}

void FreeBlock(void* block, uint32_t size) {
  if (!block) return;
  auto* at = static_cast<unsigned char*>(block);
  if (at < Heap || at >= Heap + HeapSize) return;
  uint32_t offset = uint32_t(at - Heap);
  uint32_t length = std::min(Rounded(std::max<uint32_t>(size, 1)), HeapSize - offset);
  auto next = FreeRuns.lower_bound(offset);
  if (next != FreeRuns.end() && next->first == offset) return;  // freed twice
  if (next != FreeRuns.end() && offset + length == next->first) {
    length += next->second;
    next = FreeRuns.erase(next);
  }
  if (next != FreeRuns.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == offset) {
      previous->second += length;
      return;
    }
  }
  FreeRuns.emplace(offset, length);
}
