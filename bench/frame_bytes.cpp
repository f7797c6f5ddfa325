// What ncurses would send for the frames our program sent: each file named is one frame of
// our output (the first frame, then one a key); prints, a line each, its bytes and ncurses's.
// The screens are our output replayed through libvterm (kept on the one screen: the replay
// shows the normal screen); ncurses draws each into its own
// stdscr and doupdate() sends the difference to a file, TERM's terminal type, 80x25.
#include <curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page_866.h"
#include "platform/console/screen_replay.h"

namespace {
constexpr int Rows = 25;
constexpr std::string_view EnterAlternateScreen = "\x1b[?1049h";

// PC colours number blue 1 and red 4; ANSI the other way round.
constexpr short AnsiColour(int pc) { return short((pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2)); }

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long FileBytes(FILE* f) {
  std::fflush(f);
  return std::ftell(f);
}

// One pair for each PC attribute without blink (pair 0 is the terminal's own).
void SetUpPairs() {
  start_color();
  for (int a = 0; a < 128; ++a) init_pair(short(a + 1), AnsiColour(a & 0x0F), AnsiColour((a >> 4) & 7));
}

void Draw(const ReplayedScreen& screen) {
  for (int row = 0; row < Rows; ++row)
    for (int column = 0; column < ScreenColumns; ++column) {
      const uint8_t* cell = &screen.Cells[(row * ScreenColumns + column) * 2];
      const wchar_t glyph[2] = {wchar_t(Cp866ToUnicode(cell[0])), 0};
      cchar_t c;
      setcchar(&c, glyph, (cell[1] & 0x80) ? A_BLINK : A_NORMAL, short((cell[1] & 0x7F) + 1), nullptr);
      mvadd_wch(row, column, &c);
    }
  move(screen.CursorRow - 1, screen.CursorColumn - 1);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bench_frame_bytes FRAME-FILE...\n", stderr);
    return 2;
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  if (!out || !in || !newterm(nullptr, out, in)) {
    std::fputs("bench_frame_bytes: cannot set up ncurses for TERM\n", stderr);
    return 1;
  }
  SetUpPairs();
  curs_set(1);
  std::string record;
  long before = 0;  // the first frame carries the set-up, as ours does
  for (int i = 1; i < argc; ++i) {
    const std::string frame = ReadWhole(argv[i]);
    record += frame;
    for (size_t at; (at = record.find(EnterAlternateScreen)) != std::string::npos;)
      record.erase(at, EnterAlternateScreen.size());
    Draw(ReplayRecord(record, ScreenColumns, Rows, ReplayScope::WholeRecord));
    refresh();
    const long now = FileBytes(out);
    std::printf("%zu %ld\n", frame.size(), now - before);
    before = now;
  }
  endwin();
  return 0;
}
