// Framed dialog windows: the rectangle becomes the output window, painted in the
// background colour, with a double frame on all rows but the window's last one.
#include <algorithm>
#include <string>

#include "platform/code_page_866.h"
#include "platform/console/console.h"
#include "ui/ui.h"

namespace {
constexpr char TopLeft = char(0xC9), Horizontal = char(0xCD), TopRight = char(0xBB);
constexpr char Vertical = char(0xBA), BottomLeft = char(0xC8), BottomRight = char(0xBC);
}  // namespace

void OpenFramedWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t foreground,
                      uint8_t background) {
  SetWindow(x1, y1, x2, y2);
  SetForeground(foreground);
  SetBackground(background);
  const uint16_t width = uint16_t(x2 - x1 + 1);
  const uint16_t height = uint16_t(y2 - y1 + 1);
  // (W - 1) x (H - 1) blanks never reach the bottom-right cell, so the window never scrolls.
  // Written as one text each, the blanks and the top line: the same cells, one write apiece.
  WriteText(std::string(size_t(uint16_t(x2 - x1)) * uint16_t(y2 - y1), ' '));
  MoveCursor(1, 1);
  WriteText(TopLeft + std::string(size_t(std::max(width - 2, 0)), Horizontal) + TopRight);
  for (int row = 2; row <= height - 2; ++row) {
    MoveCursor(1, row);
    WriteChar(Vertical);
    MoveCursor(width, row);
    WriteChar(Vertical);
  }
  MoveCursor(1, height - 1);
  WriteChar(BottomLeft);
  MoveCursor(width, height - 1);
  WriteChar(BottomRight);
  for (int column = 2; column <= width - 1; ++column) {
    MoveCursor(column, height - 1);
    WriteChar(Horizontal);
  }
}
