// Reading the emulated screen back for whole-row assertions: a row's text decoded from
// code page 866, and its attributes as one hexadecimal digit pair a cell; pictures at keys.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/code_page_866.h"
#include "platform/console/console.h"
#include "platform/console/headless_backend.h"

// Text of screen row (from 1), columns from..to inclusive, as UTF-8.
std::string RowText(int row, int from = 1, int to = ScreenColumns);
// The same cells as code page 866 bytes.
std::string RowBytes(int row, int from = 1, int to = ScreenColumns);
// Attributes of the same cells, each as two hex digits ("1F1F...").
std::string RowAttrs(int row, int from = 1, int to = ScreenColumns);
// The same attribute repeated for count cells, for building expectations.
std::string Attrs(uint8_t attribute, int count);
uint8_t CellChar(int column, int row);
uint8_t CellAttr(int column, int row);
// UTF-8 text to code page 866.
inline std::string Cp(const std::string& utf8) { return Utf8ToCp866(utf8); }

// The 80x25 screen as it stood at one moment, read back as RowText and RowAttrs read it.
struct Picture {
  std::vector<uint8_t> Cells;
  std::string Text(int row, int from = 1, int to = ScreenColumns) const;
  std::string Colours(int row, int from = 1, int to = ScreenColumns) const;
};
Picture TakePicture();

// The headless backend of the tests, which also keeps a picture of the screen as each
// scripted key is read (what a report shows while it waits, say).
class KeyPictureBackend : public HeadlessBackend {
 public:
  BiosKey ReadKey() override;
  std::vector<Picture> AtKeys;
  // Run as each key is read, after its picture and before the key is taken: where a test
  // changes files or presses Ctrl+C (sets Break) while the program waits.
  std::function<void()> AtKey;
};

// A fresh headless console and zeroed program state for each test.
KeyPictureBackend& FreshConsole();
