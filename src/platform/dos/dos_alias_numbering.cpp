// Names the entries of one directory reading: valid names first, then the aliases numbered
// per stem in host-name order from where the run had got to; and a file the program made.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/dos/dos_name_rules.h"

namespace dos_detail {

namespace {

constexpr size_t LookAhead = 8;  // aliases ahead whose memory is fetched early

// The names given so far in one directory: an open-addressed set of entry numbers, each
// slot with a part of the name's hash so that most probes need not look at the entry.
// It grows as names are added.
class NameSet {
 public:
  NameSet(const std::vector<DirEntryName>& entries, size_t expected) : Entries(entries) { Resize(expected); }
  // The entry holding the name, or Empty; Claim then gives it to entry.
  uint32_t Holder(const char* name) {
    if ((Count + 1) * 2 + 16 > Slots.size()) Resize(Count + 1);
    const uint64_t hash = HashOf(name);
    const auto tag = uint32_t(hash);
    for (size_t i = SlotOf(hash);; i = (i + 1) & Mask) {
      Slot& slot = Slots[i];
      if (slot.Index == Empty || (slot.Tag == tag && std::strcmp(Entries[slot.Index].Dos, name) == 0)) {
        Last = &slot;
        slot.Tag = tag;
        return slot.Index;
      }
    }
  }
  // Starts fetching the slot a later Holder(name) is likely to look at first.
  void Prefetch(const char* name) const { __builtin_prefetch(&Slots[SlotOf(HashOf(name))]); }
  void Claim(uint32_t entry) {  // the slot found by the last Holder
    if (Last->Index == Empty) ++Count;
    Last->Index = entry;
  }
  static constexpr uint32_t Empty = UINT32_MAX;

 private:
  struct Slot {
    uint32_t Index, Tag;
  };
  static uint64_t HashOf(const char* name) {
    uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < DosNameCapacity && name[i]; ++i) hash = (hash ^ uint8_t(name[i])) * 1099511628211ull;
    return hash ^ hash >> 32;
  }
  size_t SlotOf(uint64_t hash) const { return (hash * 0x9E3779B97F4A7C15ull >> 20) & Mask; }
  void Resize(size_t names) {
    size_t capacity = 16;
    while (capacity < names * 2 + 16) capacity *= 2;
    std::vector<Slot> old(capacity, Slot{Empty, 0});
    old.swap(Slots);
    Mask = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.Index == Empty) continue;
      size_t i = SlotOf(HashOf(Entries[slot.Index].Dos));
      while (Slots[i].Index != Empty) i = (i + 1) & Mask;
      Slots[i] = slot;
    }
  }
  const std::vector<DirEntryName>& Entries;
  std::vector<Slot> Slots;
  Slot* Last = nullptr;
  size_t Mask = 0, Count = 0;
};

template <class HostNameOf>
auto AliasOrder(const HostNameOf& hostName) {
  return [&hostName](const Pending& a, const Pending& b) {
    if (a.Stem != b.Stem) return a.Stem < b.Stem;
    if (a.Prefix1 != b.Prefix1) return a.Prefix1 < b.Prefix1;
    if (a.Prefix2 != b.Prefix2) return a.Prefix2 < b.Prefix2;
    return hostName(a.Index) < hostName(b.Index);
  };
}

// How many leading characters two stems share (they differ).
int SharedLength(uint64_t a, uint64_t b) { return a == b ? AliasStemCapacity : std::countl_zero(a ^ b) / 8; }

bool HasTilde(std::string_view name) { return name.find('~') != std::string_view::npos; }

bool StemHasTilde(uint64_t stem) {
  for (int i = 0; i < AliasStemCapacity; ++i)
    if (char(stem >> (56 - 8 * i)) == '~') return true;
  return false;
}

// Merges the sorted runs of aliases into queue, sized for them all: the output is cut into
// as many pieces as there are runs, at keys taken from the longest run, and the pieces are
// merged at once, each from where it begins in every run.
template <class Order>
void MergeRuns(const std::vector<std::vector<Pending>>& runs, std::vector<Pending>& queue, const Order& inOrder) {
  const size_t count = runs.size();
  if (queue.empty()) return;
  size_t longest = 0;
  for (size_t r = 0; r < count; ++r)
    if (runs[r].size() > runs[longest].size()) longest = r;
  // cuts[piece][run]: where the piece begins in the run; the last row is every run's end.
  std::vector<std::vector<size_t>> cuts(count + 1, std::vector<size_t>(count, 0));
  for (size_t piece = 1; piece <= count; ++piece) {
    for (size_t r = 0; r < count; ++r) {
      if (piece == count) {
        cuts[piece][r] = runs[r].size();
        continue;
      }
      const Pending& key = runs[longest][runs[longest].size() * piece / count];
      cuts[piece][r] = size_t(std::lower_bound(runs[r].begin(), runs[r].end(), key, inOrder) - runs[r].begin());
    }
  }
  InParallel(count, [&](size_t piece) {
    std::vector<size_t> next = cuts[piece];
    size_t out = 0;
    for (size_t r = 0; r < count; ++r) out += next[r];
    for (;;) {
      size_t from = count;
      for (size_t r = 0; r < count; ++r)
        if (next[r] < cuts[piece + 1][r] && (from == count || inOrder(runs[r][next[r]], runs[from][next[from]])))
          from = r;
      if (from == count) return;
      queue[out++] = runs[from][next[from]++];
    }
  });
}

uint32_t FirstNumberOf(const StemNumbers& numbers, uint64_t stem) {
  const auto it = std::lower_bound(numbers.begin(), numbers.end(), std::make_pair(stem, uint32_t(0)));
  return it != numbers.end() && it->first == stem ? it->second : 1;
}

// The numbers stems reached in a reading over those they had reached before.
StemNumbers Merged(const StemNumbers& before, const StemNumbers& reached) {
  StemNumbers out;
  out.reserve(before.size() + reached.size());
  size_t a = 0, b = 0;
  while (a < before.size() || b < reached.size()) {
    if (b == reached.size() || (a < before.size() && before[a].first < reached[b].first)) {
      out.push_back(before[a++]);
      continue;
    }
    if (a < before.size() && before[a].first == reached[b].first) ++a;
    out.push_back(reached[b++]);
  }
  return out;
}

}  // namespace

void NamedPart::Add(std::string_view host, GivenLookup* given) {
    DirEntryName entry;
    entry.HostOffset = uint32_t(HostNames.size());
    entry.HostLength = uint32_t(host.size());
    HostNames += host;
    char valid[DosNameCapacity + 1];
    if (const char* before = given ? given->Find(host) : nullptr) {
      std::memcpy(entry.Dos, before, sizeof entry.Dos);
      Kept.push_back(uint32_t(Entries.size()));
    } else if (ValidShortNameInto(host, valid)) {
      std::memcpy(entry.Dos, valid, sizeof valid);
    } else {
      Queue.push_back(PendingAlias(host, uint32_t(Entries.size())));
    }
    Entries.push_back(entry);
  }

// Gives the entries of all parts their DOS names in the table. A host name given a name
// before (given, when the directory was read earlier in the run) keeps it. Then the valid
// names, so that no alias takes a name a host file really has (of host names that differ
// only in case, the first in byte order keeps it), unless the name is held by another host
// name from before; then the aliases, numbered per stem in host-name order from where the
// stem's numbering had got to (numbers).
void NameEntries(DirTable& table, std::vector<NamedPart>& found, GivenLookup* given, StemNumbers& numbers) {
  std::vector<size_t> nameBase, entryBase;
  size_t names = 0, entries = 0;
  for (const NamedPart& part : found) {
    nameBase.push_back(names);
    entryBase.push_back(entries);
    names += part.HostNames.size();
    entries += part.Entries.size();
  }
  table.HostNames.resize(names);
  table.Entries.resize(entries);
  const auto hostName = [&table](uint32_t i) { return table.HostName(table.Entries[i]); };
  const auto inOrder = AliasOrder(hostName);
  std::vector<uint8_t> kept(given ? entries : 0, 0);  // the name comes from before
  size_t keptCount = 0;
  for (const NamedPart& part : found) keptCount += part.Kept.size();
  // Each part moves its entries into the table and puts its aliases in order, all at once.
  std::vector<std::vector<Pending>> runs(found.size());
  InParallel(found.size(), [&](size_t p) {
    NamedPart& part = found[p];
    std::copy(part.HostNames.begin(), part.HostNames.end(), table.HostNames.begin() + ptrdiff_t(nameBase[p]));
    for (size_t i = 0; i < part.Entries.size(); ++i) {
      DirEntryName& entry = table.Entries[entryBase[p] + i];
      entry = part.Entries[i];
      entry.HostOffset += uint32_t(nameBase[p]);
    }
    for (uint32_t i : part.Kept) kept[entryBase[p] + i] = 1;
    for (Pending& pending : part.Queue) pending.Index += uint32_t(entryBase[p]);
    std::sort(part.Queue.begin(), part.Queue.end(), inOrder);
    runs[p].swap(part.Queue);
    part = NamedPart{};  // its memory is not needed any more
  });
  found.clear();
  size_t aliases = 0;
  for (const auto& run : runs) aliases += run.size();
  std::vector<Pending> queue(aliases);
  MergeRuns(runs, queue, inOrder);
  runs.clear();

  std::vector<DirEntryName>& all = table.Entries;
  if (keptCount == all.size()) return;  // nothing new: every name is the one given before
  const size_t merged = queue.size();
  // The names given in this reading; those given before are asked of given.
  NameSet taken(all, all.size() - queue.size() - keptCount);
  constexpr uint32_t Empty = NameSet::Empty;
  const auto heldBefore = [given](const char* name) { return given && given->Holds(name); };
  bool validTilde = false;  // a valid name that looks like an alias
  for (uint32_t i = 0; i < all.size(); ++i) {
    if (all[i].Dos[0] == 0 || (given && kept[i])) continue;
    validTilde = validTilde || HasTilde(all[i].Dos);
    if (heldBefore(all[i].Dos)) {
      queue.push_back(PendingAlias(hostName(i), i));
      continue;
    }
    const uint32_t holder = taken.Holder(all[i].Dos);
    if (holder == Empty) {
      taken.Claim(i);
    } else if (hostName(i) < hostName(holder)) {
      queue.push_back(PendingAlias(hostName(holder), holder));
      taken.Claim(i);
    } else {
      queue.push_back(PendingAlias(hostName(i), i));
    }
  }
  // Valid names that lost their name to another spelling join the aliases, in order.
  std::sort(queue.begin() + ptrdiff_t(merged), queue.end(), inOrder);
  std::inplace_merge(queue.begin(), queue.begin() + ptrdiff_t(merged), queue.end(), inOrder);

  // Two aliases of one stem never meet, unless the stem has a "~" of its own. Aliases of
  // two stems meet only with the same number, where both stems give up characters down to
  // what they share; and an alias meets a valid name only if that has a "~". Only aliases
  // that may meet another name go through the set of names taken: at a reading after the
  // first, all of them, as names held from before may be anything.
  StemNumbers reached;
  unsigned number = 1;
  size_t groupEnd = 0;
  int shared = 0;
  bool mayAlwaysMeet = false;
  for (size_t k = 0; k < queue.size(); ++k) {
    const Pending& alias = queue[k];
    if (k == groupEnd) {
      number = given ? FirstNumberOf(numbers, alias.Stem) : 1;
      while (groupEnd < queue.size() && queue[groupEnd].Stem == alias.Stem) ++groupEnd;
      shared = std::max(k > 0 ? SharedLength(alias.Stem, queue[k - 1].Stem) : 0,
                        groupEnd < queue.size() ? SharedLength(alias.Stem, queue[groupEnd].Stem) : 0);
      mayAlwaysMeet = given || validTilde || StemHasTilde(alias.Stem);
    }
    if (k + LookAhead < queue.size()) __builtin_prefetch(&all[queue[k + LookAhead].Index], 1);
    DirEntryName& entry = all[alias.Index];
    if (!mayAlwaysMeet && shared < BaseCapacity - 1 - DigitsOf(number)) {
      AliasName(alias, number++, entry.Dos);
    } else {
      do AliasName(alias, number++, entry.Dos);
      while (heldBefore(entry.Dos) || taken.Holder(entry.Dos) != Empty);
      taken.Claim(alias.Index);
    }
    if (k + 1 == groupEnd) reached.emplace_back(alias.Stem, uint32_t(number));
  }
  numbers = given ? Merged(numbers, reached) : std::move(reached);
}

// One new host name among those of the last reading, as NameEntries would name it at the
// next: a gone host name that comes back takes its name again; a valid name is taken unless a
// name given before holds it; an alias takes the next free number of its stem.
void NameMadeEntry(const DirTable& table, GivenNames& names, std::string_view host, char* dos) {
  const std::string_view goneHosts = names.GoneHostNames;
  for (auto gone = names.Gone.begin(); gone != names.Gone.end(); ++gone) {
    if (goneHosts.substr(gone->HostOffset, gone->HostLength) != host) continue;
    std::memcpy(dos, gone->Dos, DosNameCapacity + 1);
    names.Gone.erase(gone);
    return;
  }
  // An entry of the table for this very host name is a file of that name gone since (the
  // new one was made exclusively) whose going left the directory's stamps as they were
  // (tmpfs stamps a removal with the removed file's own time): the name comes back with it.
  const auto heldBefore = [&](const char* name) {
    if (const DirEntryName* entry = table.Find(name)) return table.HostName(*entry) != host;
    for (const DirEntryName& gone : names.Gone)
      if (std::strcmp(gone.Dos, name) == 0) return true;
    return false;
  };
  if (ValidShortNameInto(host, dos) && !heldBefore(dos)) return;
  const Pending alias = PendingAlias(host, 0);
  unsigned number = FirstNumberOf(names.NextNumbers, alias.Stem);
  do AliasName(alias, number++, dos);
  while (heldBefore(dos));
  names.NextNumbers = Merged(names.NextNumbers, {{alias.Stem, uint32_t(number)}});
}

}  // namespace dos_detail
