// The names given in each host directory while the program runs, kept so that a name once
// shown goes on standing for its host file, and the lookup of host names among them.
#include <algorithm>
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

uint64_t HashOf(std::string_view host) { return std::hash<std::string_view>()(host); }

}  // namespace

const GivenNames* GivenNamesOf(const DirIdentity& dir) {
  const auto it = Given.find(dir);
  return it == Given.end() ? nullptr : &it->second;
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
  const size_t last = given.Last ? given.Last->Entries.size() : 0;
  Names.reserve(given.Gone.size() + last);
  for (const DirEntryName& gone : given.Gone)
    Names.push_back({std::string_view(given.GoneHostNames).substr(gone.HostOffset, gone.HostLength), gone.Dos});
  for (size_t i = 0; i < last; ++i) {
    const DirEntryName& entry = given.Last->Entries[i];
    Names.push_back({given.Last->HostName(entry), entry.Dos});
  }
  Found.assign(Names.size(), 0);
  size_t capacity = 16;
  while (capacity < Names.size() * 2) capacity *= 2;
  Mask = capacity - 1;
  Slots.assign(capacity, Slot{UINT32_MAX, 0});
  for (uint32_t i = 0; i < Names.size(); ++i) {
    const uint64_t hash = HashOf(Names[i].Host);
    size_t at = size_t(hash >> 32) & Mask;
    while (Slots[at].Index != UINT32_MAX) at = (at + 1) & Mask;
    Slots[at] = {i, uint32_t(hash)};
  }
}

const char* GivenLookup::Find(std::string_view host) {
  const uint64_t hash = HashOf(host);
  for (size_t at = size_t(hash >> 32) & Mask;; at = (at + 1) & Mask) {
    const Slot& slot = Slots[at];
    if (slot.Index == UINT32_MAX) return nullptr;
    if (slot.Tag == uint32_t(hash) && Names[slot.Index].Host == host) {
      Found[slot.Index] = 1;
      return Names[slot.Index].Dos;
    }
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
