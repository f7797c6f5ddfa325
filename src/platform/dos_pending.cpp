// Empty DOS operations until the DOS layer over the host file system is built.
#include "platform/dos.h"

// Answers DOS calls mostly with fixed results, so callers run through their failure or end-of-data
// paths. Opening a file for reading fails with code 2, reads deliver nothing, and searches end
// before a first entry. Errors travel in two shared variables: PendingIoError for file operations,
// SearchError for searches and RunProgram.
uint16_t PendingIoError = 0;
uint16_t SearchError = 0;
SearchRecordType SearchRecord;
uint8_t OpenMode = 2;

// Reading the code also clears it, so an error is reported once: after a 2, the next call returns
// 0.
uint16_t TakeIoError() { const uint16_t c = PendingIoError; PendingIoError = 0; return c; }
void InitDos(int, char**) {}
std::string ProgramArgument(int index) { return index == 0 ? "Z:\\QV.EXE" : ""; }
// C:\DOCS\A.B.C gives Dir C:\DOCS\, Name A and Ext .B.C: the directory keeps its separator, and
// the first dot starts the extension.
PathParts SplitPath(std::string_view path) {
  PathParts p;
  const size_t cut = path.find_last_of("\\:");
  const std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  const std::string_view rest = path.substr(dir.size());
  const size_t dot = rest.find('.');
  p.Dir = std::string(dir.substr(0, 67));
  p.Name = std::string(rest.substr(0, dot).substr(0, 8));
  p.Ext = dot == std::string_view::npos ? std::string() : std::string(rest.substr(dot, 4));
  return p;
}
std::string CurrentDirPath() { return "C:\\"; }
void ChangeDir(std::string_view) {}
void MakeDir(std::string_view) {}
int64_t FreeSpace(uint8_t) { return -1; }
void FirstEntry(std::string_view, uint8_t) { SearchError = 18; }
void NextEntry() { SearchError = 18; }
StampParts UnpackStamp(uint32_t packed) {
  return {uint16_t(1980 + (packed >> 25)), uint16_t((packed >> 21) & 15), uint16_t((packed >> 16) & 31),
          uint16_t((packed >> 11) & 31), uint16_t((packed >> 5) & 63), uint16_t((packed & 31) * 2)};
}
void AssignFile(DosFile& f, std::string_view name) { f.Name = std::string(name); }
void CloseFile(DosFile&) {}
void RewriteText(DosFile&) {}
// LoadConfig sees this code after the call and keeps its fresh values.
void ResetText(DosFile&) { PendingIoError = 2; }
void WriteString(DosFile&, std::string_view) {}
void WriteLineEndTo(DosFile&) {}
int64_t ReadInteger(DosFile&) { return 0; }
std::string ReadLineText(DosFile&, int) { return {}; }
uint8_t ReadCharacter(DosFile&) { return 26; }
void SkipLine(DosFile&) {}
void ResetBlocks(DosFile&) { PendingIoError = 2; }
void RewriteBlocks(DosFile&) {}
uint32_t BlockRead(DosFile&, void*, uint32_t) { return 0; }
uint32_t BlockWrite(DosFile&, const void*, uint32_t) { return 0; }
int64_t FileSizeOf(DosFile&) { return 0; }
bool EndOfFile(DosFile&) { return true; }
bool SameHostFile(std::string_view, std::string_view) { return false; }
void* GetBlock(uint32_t) { return nullptr; }
void FreeBlock(void*, uint32_t) {}
void RunProgram(std::string_view, std::string_view) { SearchError = 2; }
// The exception unwinds to main, which shuts the backend down and returns the code.
void EndProcess(int code) { throw ProcessEnd{code}; }
std::string HostPathOf(std::string_view) { return {}; }
