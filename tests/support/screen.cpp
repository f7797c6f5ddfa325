// Reading the emulated screen back for whole-row assertions.
#include "support/screen.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "shell/program_state.h"

uint8_t CellChar(int column, int row) { return VideoMemory[((row - 1) * ScreenColumns + column - 1) * 2]; }
uint8_t CellAttr(int column, int row) { return VideoMemory[((row - 1) * ScreenColumns + column - 1) * 2 + 1]; }

std::string RowBytes(int row, int from, int to) {
  std::string bytes;
  for (int column = from; column <= to; ++column) bytes += char(CellChar(column, row));
  return bytes;
}

std::string RowText(int row, int from, int to) {
  const std::string bytes = RowBytes(row, from, to);
  std::string out;
  for (char c : bytes) AppendUtf8(out, Cp866ToUnicode(uint8_t(c)));
  return out;
}

std::string RowAttrs(int row, int from, int to) {
  std::string out;
  char hex[3];
  for (int column = from; column <= to; ++column) {
    std::snprintf(hex, sizeof hex, "%02X", CellAttr(column, row));
    out += hex;
  }
  return out;
}

std::string Attrs(uint8_t attribute, int count) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", attribute);
  std::string out;
  for (int i = 0; i < count; ++i) out += hex;
  return out;
}

HeadlessBackend& FreshConsole() {
  static HeadlessBackend* backend = nullptr;
  delete backend;
  backend = new HeadlessBackend;
  InitConsole(*backend);
  ResetProgramState();
  PendingIoError = 0;
  return *backend;
}
