// The console backend on a real terminal: the owner of the parts (set-up, pens, frames, input)
// that answers the console and turns the signals' flags into their effects on each part.
#include "platform/console/terminal_backend.h"

#include <curses.h>

#include <cstdlib>
#include <string>

#include "platform/console/terminal_colours.h"
#include "platform/console/terminal_frames.h"
#include "platform/console/terminal_glyphs.h"
#include "platform/console/terminal_input.h"
#include "platform/console/terminal_setup.h"
#include "platform/console/terminal_signals.h"
#include "platform/console/terminal_writer.h"

namespace {
class TerminalBackend final : public ConsoleBackend {
 public:
  bool Start();
  void Present(const uint8_t* cells, int rows, int cursorColumn, int cursorRow) override;
  bool KeyReady() override { return Input.KeyReady(); }
  BiosKey ReadKey() override { return Input.ReadKey(); }
  void Beep() override { beep(); }
  void Sleep(int milliseconds) override { Input.Sleep(milliseconds); }
  void Suspend() override;
  void Resume() override;
  bool BreakPressed() override { return Active ? Input.BreakPressed() : Input.BreakSeen(); }
  std::chrono::steady_clock::time_point Now() override { return CoarseNow(); }
  void Shutdown() override;
  std::string FrameBytes(const char* term, const uint8_t* shown, const uint8_t* cells);

 private:
  void TakeSignals();
  void Refit();  // the terminal's size taken again and the whole screen drawn anew

  TerminalWriter Writer;
  TerminalPens Pens;
  std::string Glyph[256];
  TerminalSetup Setup{Writer};
  TerminalFrames Frames{Writer, Setup, Pens, Glyph};
  TerminalInput Input{[this] { TakeSignals(); }};
  bool Active = false;
};

TerminalBackend TheTerminal;

bool TerminalBackend::Start() {
  if (!Setup.Take()) return false;
  Active = true;
  MakeTerminalPens(Pens);
  MakeGlyphs(Glyph, Writer);
  Input.TakeTerminalKeys();
  Setup.CatchSignals();
  std::atexit([] { TheTerminal.Shutdown(); });
  return true;
}

void TerminalBackend::Present(const uint8_t* cells, int rows, int cursorColumn, int cursorRow) {
  Frames.Take(cells, rows, cursorColumn, cursorRow);
  if (!Active) return;
  TakeSignals();
  Frames.Paint();
}

// The flags are looked at on every frame and after every wake-up.
void TerminalBackend::TakeSignals() {
  if (InterruptSignalled()) Input.SetBreak();
  const bool continued = TakeContinueSignal() && Active;
  if (continued) Setup.ComeBack();
  if (TakeResizeSignal() || continued) Refit();  // once, when both came
}

void TerminalBackend::Refit() {
  Setup.TakeSize();
  Frames.Repaint();
}

void TerminalBackend::Suspend() {
  if (!Active) return;
  Setup.GiveToChild();
}

void TerminalBackend::Resume() {
  if (!Active) return;
  Setup.TakeFromChild();
  Refit();
}

void TerminalBackend::Shutdown() {
  if (!Active) return;
  Active = false;
  Setup.Restore();
}

// The frame alone, on a terminal type's description: the writer's bytes, not sent.
std::string TerminalBackend::FrameBytes(const char* term, const uint8_t* shown, const uint8_t* cells) {
  if (!Writer.SetupFor(term, NeededColumns, NeededRows)) return {};
  MakeTerminalPens(Pens);
  MakeGlyphs(Glyph, Writer);
  Writer.Cleared();
  Frames.Compose(shown, cells);
  return Writer.Pending();
}
}  // namespace

std::string FrameBytesForTests(const char* term, const uint8_t* shown, const uint8_t* cells) {
  return TerminalBackend().FrameBytes(term, shown, cells);
}

ConsoleBackend* StartTerminalBackend() { return TheTerminal.Start() ? &TheTerminal : nullptr; }
