// Start-up: the program's own directory, the defaults, a fresh start with the banner or a
// resumed one from Config.Dat, the copy of the user's screen, and the first drawing.
#include <string_view>

#include "panels/panels.h"
#include "platform/code_page_866.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "state/state.h"

namespace {
constexpr std::string_view ResumeSwitch = "/R";
constexpr std::string_view VersionLine = " Quenvardolimbex, version 1.00 Beta; 23 червня 2001.  "_cp866;
constexpr int BannerPauseMs = 500;
}  // namespace

void ReadKeyCode() {
  KeyChar = NextKey();
  KeyScan = KeyChar == 0 ? NextKey() : 0;
}

void ShowBanner() {
  SetForeground(15);
  SetBackground(0);
  WriteLineEnd();
  WriteText(VersionLine);
  WriteLineEnd();
  WriteText(" Двухпанельный файловый менеджер для текстового экрана 80x25."_cp866);
  WriteLineEnd();
  WriteText(" F5 копирует, F7 создаёт каталог, F10 выход."_cp866);
  WriteLineEnd();
  WriteLineEnd();
  Pause(BannerPauseMs);
}

void ProgramMain() {
  HomeDir = SplitPath(ProgramArgument(0)).Dir;
  SetDefaults();
  if (ProgramArgument(1) == ResumeSwitch) {
    LoadConfig();
  } else {
    SetTextMode(StartTextMode);
    ShowBanner();
    LeftTop = LeftCursor = RightTop = RightCursor = 1;
  }
  CaptureUserScreen();
  ClearWindow();
  DrawFrame();
  ReadDirectory(LeftPath, "L");
  ReadDirectory(RightPath, "R");
  DrawPanel('L');
  DrawPanel('R');
  CommandLoop();
}
