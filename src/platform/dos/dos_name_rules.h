// What the pieces that name a directory's entries share: the parts of an 8.3 name, what an
// alias is made of, and the naming of the entries one reading found.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos_internal.h"

namespace dos_detail {

constexpr int BaseCapacity = 8, ExtCapacity = 3, AliasStemCapacity = 6;

// Eight bytes of text from `from` on, zero-padded, as an integer that orders as they do.
uint64_t PrefixOf(std::string_view text, size_t from);

// What an alias is made of, with what orders it among the others: aliases are numbered per
// stem in host-name byte order, and most comparisons need not look at the host names.
struct Pending {
  uint64_t Stem;              // at most six characters, as PrefixOf gives them
  uint64_t Prefix1, Prefix2;  // the first sixteen bytes of the host name
  uint32_t Index;             // the entry
  char Ext[ExtCapacity];      // at most three characters
  uint8_t ExtLength;
};

Pending PendingAlias(std::string_view host, uint32_t index);
int DigitsOf(unsigned number);
// STEM~N.EXT into out (zero-padded to 13 bytes); the stem gives up characters from ~10 on.
void AliasName(const Pending& alias, unsigned number, char* out);
// The valid short name of host into out (zero-padded to 13 bytes); false when it needs an alias.
bool ValidShortNameInto(std::string_view host, char* out);

struct alignas(64) NamedPart {
  std::string HostNames;
  std::vector<DirEntryName> Entries;  // Dos left empty where an alias is needed
  std::vector<Pending> Queue;
  std::vector<uint32_t> Kept;  // the entries whose names come from before

  void Add(std::string_view host, GivenLookup* given);
};

// Per alias stem, in stem order: the number its next new alias takes.
using StemNumbers = std::vector<std::pair<uint64_t, uint32_t>>;

// Gives the entries of all parts their DOS names in the table (see the definition).
void NameEntries(DirTable& table, std::vector<NamedPart>& found, GivenLookup* given, StemNumbers& numbers);
// The DOS name of host, a file the program made in the directory of table, the last reading
// of the directory whose names are given: the name a reading of it would give, with the
// record of names brought up to date as that reading would leave it.
void NameMadeEntry(const DirTable& table, GivenNames& names, std::string_view host, char* dos);

}  // namespace dos_detail
