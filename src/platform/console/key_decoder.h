// Bytes typed at a terminal turned into BIOS key pairs: a table of byte sequences (the
// forms terminals commonly send, merged with the running terminal's own), longest match.
#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console_backend.h"

struct KeySequence {
  std::string Bytes;
  BiosKey Key;
};

// The sequences every terminal is decoded with, whatever it calls itself.
std::vector<KeySequence> BuiltInKeySequences();

// The terminal's key capabilities (terminfo names such as "kcuu1", "kf16") with the BIOS
// key each of them stands for.
struct KeyCapability {
  const char* Name;
  BiosKey Key;
};
std::vector<KeyCapability> KeyCapabilities();

class KeyTable {
 public:
  KeyTable();  // the built-in sequences
  // An escape sequence the table does not know yet is added; a known one keeps its key.
  void Add(std::string_view bytes, BiosKey key);
  const std::vector<KeySequence>& Sequences() const { return Entries; }

 private:
  std::vector<KeySequence> Entries;
};

enum class DecodeStatus {
  Key,         // Key holds a key; Used bytes were taken
  Break,       // Ctrl+C (byte 3); Used bytes were taken
  Skip,        // Used bytes mean nothing here and are dropped
  SkipSequence,  // Used bytes start a control sequence too long to be a key: they are
                 // dropped, and so is the rest of it as it comes, up to its final byte
  Incomplete,  // more bytes may follow: call again when they come or the wait is over
  Empty,       // nothing to decode
};

struct DecodeResult {
  DecodeStatus Status = DecodeStatus::Empty;
  size_t Used = 0;
  BiosKey Key{};
};

// Decodes the first key at the front of input. waitOver says that no more bytes came in
// time (about 25 ms): a lone Esc is then the Esc key, an unfinished sequence what its
// longest complete start means.
DecodeResult DecodeKey(std::string_view input, const KeyTable& table, bool waitOver);

// The bytes the terminal has sent and no key has taken yet, decoded a key at a time from a
// start that moves on, so that a long paste costs each byte once.
class KeyInput {
 public:
  void Append(std::string_view bytes);
  bool Empty() const { return Start == Bytes.size(); }
  // The bytes kept, decoded or not: what a long paste costs in memory.
  size_t HeldBytes() const { return Bytes.size(); }
  // Decodes every whole key at the front, in order, onto keys. Ctrl+C is a break: it returns
  // true, and the keys decoded before it and every byte after it are dropped, as the key
  // buffer is emptied at a break.
  bool Decode(const KeyTable& table, bool waitOver, std::deque<BiosKey>& keys);

 private:
  std::string Bytes;
  size_t Start = 0;  // the bytes before it are decoded
  bool Dropping = false;  // inside an overlong control sequence
};
