// Config.Dat: the positions of both panels written before a launch and read back at a
// resumed start, eight CR LF lines in HomeDir; a field that cannot be read keeps its fresh value.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "state/state.h"
#include "ui/ui.h"

namespace {
constexpr std::string_view ConfigName = "Config.Dat";
constexpr std::string_view ConfigHeader = "This is Configuration File; What Do You Want Here, USER?";
constexpr int PathCapacity = 100;
constexpr int ConfigNameCapacity = 79;  // the longest DOS file name a file variable takes
constexpr uint8_t EndOfText = 26;

// What a field keeps when the file does not give it: the values of a fresh start.
constexpr uint16_t FreshPosition = 1;
constexpr std::string_view FreshPath = "C:\\";
constexpr char FreshSide = 'L';

// The four numbers in the order of the file: left top, right top, left cursor, right cursor.
uint16_t* const PositionFields[] = {&LeftPanel.Top, &RightPanel.Top, &LeftPanel.Cursor,
                                    &RightPanel.Cursor};
BoundedText<100>* const PathFields[] = {&LeftPanel.Path, &RightPanel.Path};

BoundedText<ConfigNameCapacity> ConfigFileName() { return Joined<ConfigNameCapacity>(HomeDir, ConfigName); }

// A read gave nothing when an error is pending (a non-number, or one before it) or the file
// ended before the field: from then on every later field keeps its fresh value too.
bool ReadFailed(const DosFile& file, bool gaveNothing) {
  return PendingIoError != 0 || (gaveNothing && file.AtEnd);
}
}  // namespace

void SaveConfig() {
  std::vector<std::string> lines{std::string(ConfigHeader)};
  for (const uint16_t* position : PositionFields) lines.push_back(std::to_string(*position));
  for (const BoundedText<100>* path : PathFields) lines.push_back(path->Str());
  lines.emplace_back(1, ActiveSide);
  WriteStateFile(ConfigFileName(), lines);
}

void LoadConfig() {
  DosFile file;
  AssignFile(file, ConfigFileName());
  file.HostNameAsGiven = true;  // the file SaveConfig wrote, not another of its DOS name
  ResetText(file);
  const bool opened = PendingIoError == 0;
  bool failed = !opened;
  CheckIo();
  if (!failed) SkipLine(file);  // the header says nothing
  for (uint16_t* position : PositionFields) {
    uint16_t value = FreshPosition;
    if (!failed) {
      value = uint16_t(ReadInteger(file));  // the low 16 bits of what the line holds
      failed = ReadFailed(file, value == 0);
      SkipLine(file);
    }
    *position = failed ? FreshPosition : value;
  }
  for (BoundedText<100>* path : PathFields) {
    std::string text;
    if (!failed) {
      text = ReadLineText(file, PathCapacity);
      failed = ReadFailed(file, text.empty());
      SkipLine(file);
    }
    *path = failed ? FreshPath : std::string_view(text);
  }
  uint8_t side = EndOfText;
  if (!failed) side = ReadCharacter(file);
  // Only the two side letters mean a side; anything else would leave no panel active.
  ActiveSide = !failed && PendingIoError == 0 && (side == 'L' || side == 'R') ? char(side) : FreshSide;
  if (opened) CloseFile(file);
  TakeIoError();  // whatever the file held, what is drawn next is shown in full
}
