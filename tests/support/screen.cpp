// Reading the emulated screen back for whole-row assertions, now or as a picture taken at
// a key read.
#include "support/screen.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "shell/program_state.h"

namespace {
// Reads rows of character and attribute cells as text, raw bytes or hex digits. The same helpers
// serve the live VideoMemory and the copy held in a Picture, so both give comparable strings.
// KeyPictureBackend takes such copies as the program asks for keys, and FreshConsole installs a
// new backend.
constexpr int PictureBytes = ScreenColumns * 25 * 2;

const uint8_t* CellOf(const uint8_t* cells, int column, int row) {
  // A cell is two bytes, character then attribute, and positions count from 1: column 3 of row 2
  // is at (80 + 2) * 2 = 164.
  return cells + ((row - 1) * ScreenColumns + column - 1) * 2;
}

std::string BytesOf(const uint8_t* cells, int row, int from, int to) {
  std::string bytes;
  for (int column = from; column <= to; ++column) bytes += char(CellOf(cells, column, row)[0]);
  return bytes;
}

std::string TextOf(const uint8_t* cells, int row, int from, int to) {
  std::string out;
  // One cell may become several UTF-8 bytes, so the text can be longer than the column count.
  for (char c : BytesOf(cells, row, from, to)) AppendUtf8(out, Cp866ToUnicode(uint8_t(c)));
  return out;
}

std::string AttrsOf(const uint8_t* cells, int row, int from, int to) {
  std::string out;
  char hex[3];
  for (int column = from; column <= to; ++column) {
    std::snprintf(hex, sizeof hex, "%02X", CellOf(cells, column, row)[1]);
    out += hex;
  }
  return out;
}
}  // namespace

uint8_t CellChar(int column, int row) { return CellOf(VideoMemory, column, row)[0]; }
uint8_t CellAttr(int column, int row) { return CellOf(VideoMemory, column, row)[1]; }

std::string RowBytes(int row, int from, int to) { return BytesOf(VideoMemory, row, from, to); }
std::string RowText(int row, int from, int to) { return TextOf(VideoMemory, row, from, to); }
std::string RowAttrs(int row, int from, int to) { return AttrsOf(VideoMemory, row, from, to); }

std::string Attrs(uint8_t attribute, int count) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", attribute);
  std::string out;
  for (int i = 0; i < count; ++i) out += hex;
  return out;
}

Picture TakePicture() { return {std::vector<uint8_t>(VideoMemory, VideoMemory + PictureBytes)}; }

std::string Picture::Text(int row, int from, int to) const { return TextOf(Cells.data(), row, from, to); }
std::string Picture::Colours(int row, int from, int to) const { return AttrsOf(Cells.data(), row, from, to); }

BiosKey KeyPictureBackend::ReadKey() {
  // A read that finds no keys left adds no picture, but AtKey still runs.
  if (!Keys.empty()) AtKeys.push_back(TakePicture());
  if (AtKey) AtKey();
  return HeadlessBackend::ReadKey();
}

KeyPictureBackend& FreshConsole() {
  static KeyPictureBackend* backend = nullptr;
  // Ends the life of the previous backend, so references and pointers from an earlier call must
  // not be used any more.
  delete backend;
  backend = new KeyPictureBackend;
  InitConsole(*backend);
  ResetProgramState();
  PendingIoError = 0;
  return *backend;
}
