// The check of a name the program made, shared by the harnesses that make names: typed again
// it stands for the file it made (or is refused as taken), the DOS name the directory shows
// for that file leads back to it, and its host name ends in no point or blank.
#pragma once
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

// The DOS name the listing of dosDir (a path ending in "\") shows for hostDir/host; empty
// when none does. More than one is a broken check.
inline std::string ShownNameOf(const std::string& dosDir, const std::string& hostDir, const std::string& host) {
  const std::string hostPath = dos_detail::JoinHost(hostDir, host);
  std::string shown;
  const SearchRecordType kept = SearchRecord;
  for (FirstEntry(dosDir + "*.*", 0x37); SearchError == 0; NextEntry()) {
    if (std::strcmp(SearchRecord.Name, ".") == 0 || std::strcmp(SearchRecord.Name, "..") == 0) continue;
    if (dos_detail::ResolveDosPath(dosDir + SearchRecord.Name).Host != hostPath) continue;
    Check(shown.empty(), "one shown name leads to a made file");
    shown = SearchRecord.Name;
  }
  SearchRecord = kept;
  SearchError = 0;
  return shown;
}

// Whether two DOS names are one, as the lookup compares them (Latin letters in either case).
inline bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// hostDir/host, made (or, where anew is false, written over) by the program from the name
// typed (code page 866) in dosDir.
inline void CheckMadeName(const std::string& dosDir, const std::string& hostDir, const std::string& host,
                          std::string_view typed, bool anew = true) {
  if (anew) Check(!host.empty() && host.back() != '.' && host.back() != ' ', "no made host name ends in a point or a blank");
  const std::string hostPath = dos_detail::JoinHost(hostDir, host);
  for (const PathUse use : {PathUse::Existing, PathUse::ToMake}) {
    const dos_detail::ResolvedPath again = dos_detail::ResolveDosPath(dosDir + std::string(typed), use);
    // A copy keeps its source's host name, which may be a case namesake's DOS name there
    // (makefile beside Makefile): that name is the namesake's, and no dialog made this file.
    if (again.Found && again.Host != hostPath && SameDosName(ShownNameOf(dosDir, hostDir, again.Host.substr(hostDir.size() + 1)), typed))
      continue;
    if (again.Found) Check(again.Host == hostPath, "a made name typed again leads to the file it made");
    else if (use == PathUse::ToMake) Check(again.Error == 5 && again.Host.empty(), "a made name typed again is refused as taken");
  }
  const std::string shown = ShownNameOf(dosDir, hostDir, host);
  Check(!shown.empty(), "a made file is listed");
  const dos_detail::ResolvedPath byShown = dos_detail::ResolveDosPath(dosDir + shown);
  Check(byShown.Found && byShown.Host == hostPath, "the shown name of a made file leads to it");
}
