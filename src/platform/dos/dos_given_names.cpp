// The names given in each host directory while the program runs, kept so that a name once
// shown goes on standing for its host file, and the lookup of host names among them.
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <tuple>

#include "platform/dos/dos_internal.h"

namespace dos_detail {

namespace {

// Names kept in all directories together (some 50 bytes each): past this, the directories
// read longest ago are forgotten, the one just read never.
constexpr size_t MostKeptNames = size_t(1) << 22;
// Names of gone host files kept in one directory: past this, the oldest are forgotten (a
// program that makes and removes files of new names all the time would grow it forever).
constexpr size_t MostGoneNames = size_t(1) << 16;
// The lookup's tables are built by up to this many threads, each of this many names at least.
constexpr size_t MostBuilders = 8, NamesPerBuilder = 8192;
constexpr uint64_t EmptySlot = UINT64_MAX;

struct IdentityOrder {
  bool operator()(const DirIdentity& a, const DirIdentity& b) const {
    return std::tie(a.Device, a.Inode, a.Born.tv_sec, a.Born.tv_nsec) <
           std::tie(b.Device, b.Inode, b.Born.tv_sec, b.Born.tv_nsec);
  }
};

std::map<DirIdentity, GivenNames, IdentityOrder> Given;
size_t KeptNames = 0;  // in all of Given
uint64_t Readings = 0;

size_t NamesIn(const GivenNames& names) { return (names.Last ? names.Last->Entries.size() : 0) + names.Gone.size(); }

uint64_t HashOf(std::string_view name) { return std::hash<std::string_view>()(name); }

}  // namespace

const GivenNames* GivenNamesOf(const DirIdentity& dir) {
  const auto it = Given.find(dir);
  return it == Given.end() ? nullptr : &it->second;
}

void ChangeGivenNames(const DirIdentity& dir, const std::function<void(GivenNames&)>& change) {
  const auto it = Given.find(dir);
  if (it == Given.end()) return;
  const size_t before = NamesIn(it->second);
  change(it->second);
  KeptNames = KeptNames - before + NamesIn(it->second);
}

void KeepGivenNames(const DirIdentity& dir, GivenNames names) {
  if (names.Gone.size() > MostGoneNames) {
    const size_t dropped = names.Gone.size() - MostGoneNames;
    names.Gone.erase(names.Gone.begin(), names.Gone.begin() + ptrdiff_t(dropped));
    std::string hostNames;
    for (DirEntryName& gone : names.Gone) {
      const uint32_t offset = uint32_t(hostNames.size());
      hostNames.append(names.GoneHostNames, gone.HostOffset, gone.HostLength);
      gone.HostOffset = offset;
    }
    names.GoneHostNames.swap(hostNames);
  }
  names.LastRead = ++Readings;
  GivenNames& kept = Given[dir];
  KeptNames = KeptNames - NamesIn(kept) + NamesIn(names);
  kept = std::move(names);
  while (KeptNames > MostKeptNames && Given.size() > 1) {
    auto oldest = Given.begin();
    for (auto it = Given.begin(); it != Given.end(); ++it)
      if (it->second.LastRead < oldest->second.LastRead) oldest = it;
    KeptNames -= NamesIn(oldest->second);
    Given.erase(oldest);
  }
}

GivenLookup::GivenLookup(const GivenNames& given) {
  const size_t gone = given.Gone.size(), last = given.Last ? given.Last->Entries.size() : 0;
  Names.resize(gone + last);
  for (size_t i = 0; i < gone; ++i) {
    const DirEntryName& entry = given.Gone[i];
    Names[i] = {std::string_view(given.GoneHostNames).substr(entry.HostOffset, entry.HostLength), entry.Dos};
  }
  for (size_t i = 0; i < last; ++i) {
    const DirEntryName& entry = given.Last->Entries[i];
    Names[gone + i] = {given.Last->HostName(entry), entry.Dos};
  }
  Found.assign(Names.size(), 0);
  size_t capacity = 16;
  while (capacity < Names.size() * 2) capacity *= 2;
  Mask = capacity - 1;
  Build(ByHost, [](const Named& name) { return name.Host; });
}

// Each of the builders puts in the names of its share, claiming a free slot atomically.
template <class KeyOf>
void GivenLookup::Build(std::vector<uint64_t>& slots, const KeyOf& keyOf) {
  slots.assign(Mask + 1, EmptySlot);
  const size_t builders = std::min({MostBuilders, UsableCores(), Names.size() / NamesPerBuilder + 1});
  InParallel(builders, [&](size_t b) {
    for (size_t i = Names.size() * b / builders, end = Names.size() * (b + 1) / builders; i < end; ++i) {
      const uint64_t hash = HashOf(keyOf(Names[i]));
      const uint64_t slot = uint64_t(i) << 32 | uint32_t(hash);
      for (size_t at = SlotOf(hash);; at = (at + 1) & Mask) {
        uint64_t empty = EmptySlot;
        if (std::atomic_ref<uint64_t>(slots[at]).compare_exchange_strong(empty, slot)) break;
      }
    }
  });
}

const char* GivenLookup::Find(std::string_view host) {
  const uint64_t hash = HashOf(host);
  for (size_t at = SlotOf(hash);; at = (at + 1) & Mask) {
    const uint64_t slot = ByHost[at];
    if (slot == EmptySlot) return nullptr;
    const size_t index = size_t(slot >> 32);
    if (uint32_t(slot) == uint32_t(hash) && Names[index].Host == host) {
      Found[index] = 1;
      return Names[index].Dos;
    }
  }
}

bool GivenLookup::Holds(const char* dos) {
  if (ByDos.empty()) Build(ByDos, [](const Named& name) { return std::string_view(name.Dos); });
  const std::string_view name = dos;
  const uint64_t hash = HashOf(name);
  for (size_t at = SlotOf(hash);; at = (at + 1) & Mask) {
    const uint64_t slot = ByDos[at];
    if (slot == EmptySlot) return false;
    if (uint32_t(slot) == uint32_t(hash) && name == Names[size_t(slot >> 32)].Dos) return true;
  }
}

void GivenLookup::KeepGone(GivenNames& into) const {
  for (size_t i = 0; i < Names.size(); ++i) {
    if (Found[i]) continue;
    DirEntryName gone;
    gone.HostOffset = uint32_t(into.GoneHostNames.size());
    gone.HostLength = uint32_t(Names[i].Host.size());
    into.GoneHostNames += Names[i].Host;
    std::copy_n(Names[i].Dos, DosNameCapacity + 1, gone.Dos);
    into.Gone.push_back(gone);
  }
}

}  // namespace dos_detail
