// Replays what a launched program wrote to its terminal (a script(1) record) through libvterm
// and turns the screen it left into the PC's 80x25 cells: code page 866 and PC colours.
#include "platform/console/screen_replay.h"

#include <dlfcn.h>
#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/code_page_866.h"
#include "platform/console/record_tail.h"
#include "platform/console/vterm_input.h"
#include "platform/host_code_set.h"

namespace {
constexpr std::string_view HeaderStart = "Script started on ";
constexpr std::string_view TrailerStart = "\nScript done on ";
constexpr size_t TrailerWindow = 512;  // the trailer is a date and an exit code
// What the wrapper sends after a program that left the alternate screen on.
constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
constexpr uint32_t WideCharacterRest = 0xFFFFFFFF;  // the second cell of a wide character

constexpr uint8_t BlankAttribute = 0x07;
constexpr uint8_t DefaultForeground = 7, DefaultBackground = 0;
constexpr uint8_t Bright = 0x08, Blink = 0x80;

// ANSI numbers red 1 and blue 4, the PC blue 1 and red 4.
constexpr uint8_t AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb { int R, G, B; };
// The 16 PC colours as the VGA shows them.
constexpr Rgb PcPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Colours 16-255 of the 256-colour set: a 6x6x6 cube, then 24 greys.
Rgb ExtendedColour(int index) {
  constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  const int cube = index - 16;
  return {Levels[cube / 36], Levels[cube / 6 % 6], Levels[cube % 6]};
}

uint8_t NearestPcColour(Rgb c) {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    const Rgb& p = PcPalette[i];
    const int distance = (c.R - p.R) * (c.R - p.R) + (c.G - p.G) * (c.G - p.G) +
                         (c.B - p.B) * (c.B - p.B);
    if (distance < bestDistance) best = i, bestDistance = distance;
  }
  return uint8_t(best);
}

struct PcColour {
  uint8_t Value;
  bool Normal;  // the default or one of the eight normal colours: bold makes it bright
};

PcColour ToPcColour(const VTermColor& c, uint8_t defaultValue) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return {defaultValue, true};
  if (VTERM_COLOR_IS_RGB(&c)) return {NearestPcColour({c.rgb.red, c.rgb.green, c.rgb.blue}), false};
  const int index = c.indexed.idx;
  if (index < 8) return {AnsiToPc[index], true};
  if (index < 16) return {uint8_t(AnsiToPc[index - 8] | Bright), false};
  return {NearestPcColour(ExtendedColour(index)), false};
}

// Reverse video swaps the colours; bold brightens the text as PC terminals show it; the PC
// has no bright backgrounds (that bit is blink), so a background keeps its hue only.
uint8_t PcAttribute(const VTermScreenCell& cell) {
  PcColour foreground = ToPcColour(cell.fg, DefaultForeground);
  PcColour background = ToPcColour(cell.bg, DefaultBackground);
  if (cell.attrs.reverse) std::swap(foreground, background);
  if (cell.attrs.bold && foreground.Normal) foreground.Value |= Bright;
  return uint8_t((cell.attrs.blink ? Blink : 0) | (background.Value & 7) << 4 | foreground.Value);
}

uint8_t PcCharacter(const VTermScreenCell& cell) {
  const uint32_t ch = cell.chars[0];
  if (ch == 0 || ch == WideCharacterRest) return ' ';
  const int byte = UnicodeToCp866(char32_t(ch));
  return byte < 0 ? uint8_t('?') : uint8_t(byte);
}

std::string_view RecordedOutput(std::string_view record) {
  if (record.starts_with(HeaderStart)) {
    const size_t end = record.find('\n');
    record.remove_prefix(end == std::string_view::npos ? record.size() : end + 1);
  }
  const size_t from = record.size() > TrailerWindow ? record.size() - TrailerWindow : 0;
  const size_t trailer = record.find(TrailerStart, from);
  if (trailer != std::string_view::npos) record = record.substr(0, trailer);
  return record;
}

int TrackAlternateScreen(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_ALTSCREEN) *static_cast<bool*>(user) = value->boolean;
  return 1;
}
const VTermScreenCallbacks Tracking = [] {
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = TrackAlternateScreen;
  return callbacks;
}();

// libvterm is opened when a record is first replayed (in the child that replays it), so it
// is not loaded with every start of the program.
constexpr const char* VtermLibrary = "libvterm.so.0";

struct VtermCalls {
  decltype(&vterm_new) New;
  decltype(&vterm_free) Free;
  decltype(&vterm_set_utf8) SetUtf8;
  decltype(&vterm_input_write) InputWrite;
  decltype(&vterm_obtain_screen) ObtainScreen;
  decltype(&vterm_obtain_state) ObtainState;
  decltype(&vterm_screen_set_callbacks) SetCallbacks;
  decltype(&vterm_screen_enable_altscreen) EnableAltScreen;
  decltype(&vterm_screen_reset) Reset;
  decltype(&vterm_screen_get_cell) GetCell;
  decltype(&vterm_state_get_cursorpos) GetCursorPos;
};

template <class Function>
bool Take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// nullptr when the library or one of its calls cannot be had.
const VtermCalls* Vterm() {
  static const VtermCalls* const calls = []() -> const VtermCalls* {
    void* library = dlopen(VtermLibrary, RTLD_NOW | RTLD_LOCAL);
    static VtermCalls found{};
    if (library && Take(library, "vterm_new", found.New) && Take(library, "vterm_free", found.Free) &&
        Take(library, "vterm_set_utf8", found.SetUtf8) && Take(library, "vterm_input_write", found.InputWrite) &&
        Take(library, "vterm_obtain_screen", found.ObtainScreen) &&
        Take(library, "vterm_obtain_state", found.ObtainState) &&
        Take(library, "vterm_screen_set_callbacks", found.SetCallbacks) &&
        Take(library, "vterm_screen_enable_altscreen", found.EnableAltScreen) &&
        Take(library, "vterm_screen_reset", found.Reset) && Take(library, "vterm_screen_get_cell", found.GetCell) &&
        Take(library, "vterm_state_get_cursorpos", found.GetCursorPos))
      return &found;
    return nullptr;
  }();
  return calls;
}

// libvterm takes a write's text onto the stack, so a long record goes in pieces of this size.
constexpr size_t FeedBlockSize = 64 << 10;

void FeedBlocks(VTerm* terminal, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t size = std::min(bytes.size(), FeedBlockSize);
    bytes.remove_prefix(Vterm()->InputWrite(terminal, bytes.data(), size));
  }
}

// libvterm writes out of bounds when a wide character comes on a terminal one column wide.
constexpr int MinReplayColumns = 2;

// The screen an empty record leaves: blanks in light grey on black, the cursor at the top left.
ReplayedScreen& BlankScreen(ReplayedScreen& screen) {
  for (size_t i = 0; i < sizeof screen.Cells; i += 2) {
    screen.Cells[i] = ' ';
    screen.Cells[i + 1] = BlankAttribute;
  }
  return screen;
}
// Without libvterm the screen a program left cannot be rebuilt: the blank screen shown in
// its place says why on its top row, where the user looks for that screen.
constexpr std::string_view NoVtermNote =
    "No libvterm.so.0 (Debian package libvterm0): the program's screen is not shown";
static_assert(NoVtermNote.size() <= ScreenColumns);

ReplayedScreen& NoVtermScreen(ReplayedScreen& screen) {
  BlankScreen(screen);
  for (size_t i = 0; i < NoVtermNote.size(); ++i) screen.Cells[2 * i] = uint8_t(NoVtermNote[i]);
  screen.CursorRow = 2;
  return screen;
}
}  // namespace

ReplayedScreen ReplayRecord(std::string_view record, int terminalColumns, int terminalRows,
                            ReplayScope scope) {
  const int columns = std::max(terminalColumns, MinReplayColumns), rows = std::max(terminalRows, 1);
  // What the program wrote is in the terminal's code set; libvterm reads UTF-8. The cut is
  // found in what libvterm reads, so that both read every byte alike.
  std::string converted;
  std::string_view output = RecordedOutput(record);
  if (!HostIsUtf8()) output = converted = HostToUtf8(output);
  const RecordTail tail = scope == ReplayScope::WholeRecord ? RecordTail{{}, output}
                                                            : SettledTail(output, rows);

  ReplayedScreen result;
  if (output.empty()) return BlankScreen(result);
  const VtermCalls* const vterm = Vterm();
  if (!vterm) return NoVtermScreen(result);
  const std::unique_ptr<VTerm, decltype(vterm->Free)> terminal(vterm->New(rows, columns), vterm->Free);
  vterm->SetUtf8(terminal.get(), 1);
  VTermScreen* screen = vterm->ObtainScreen(terminal.get());
  bool alternate = false;
  vterm->SetCallbacks(screen, &Tracking, &alternate);
  vterm->EnableAltScreen(screen, 1);
  vterm->Reset(screen, 1);
  VtermInput input;
  for (const std::string_view part : {std::string_view(tail.Preamble), tail.Rest})
    FeedBlocks(terminal.get(), input.Take(part));
  if (alternate) FeedBlocks(terminal.get(), input.Take(LeaveAlternateScreen));

  VTermPos cursor;
  vterm->GetCursorPos(vterm->ObtainState(terminal.get()), &cursor);
  const int top = std::max(cursor.row - (ReplayedRows - 1), 0);
  uint8_t* cell = result.Cells;
  for (int row = top; row < top + ReplayedRows; ++row) {
    for (int column = 0; column < ScreenColumns; ++column, cell += 2) {
      VTermScreenCell source;
      if (row < rows && column < columns && vterm->GetCell(screen, {row, column}, &source)) {
        cell[0] = PcCharacter(source);
        cell[1] = PcAttribute(source);
      } else {
        cell[0] = ' ';
        cell[1] = BlankAttribute;
      }
    }
  }
  result.CursorColumn = std::min(cursor.col, ScreenColumns - 1) + 1;
  result.CursorRow = cursor.row - top + 1;
  return result;
}
