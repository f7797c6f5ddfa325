// The bytes of a terminal record as libvterm can take them: the same screen a terminal would
// show, without the sequences on which libvterm writes out of bounds or loops for ever.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// One replay's bytes, given in order (the state of a sequence carries from one call to the
// next, and so does a byte that may begin a two-byte form: however the bytes are split
// among the calls, the output is the same):
// - the C1 controls written in UTF-8 (C2 80 to C2 9F) go in as their 7-bit forms, ESC and the
//   code less 40h, which mean the same: libvterm mishandles the UTF-8 forms (the cursor can
//   go left of column 1, and a tab stop set there lands outside its table);
// - text goes in as whole, valid UTF-8 characters: one cut short by a control or an escape
//   sequence is left out (libvterm would finish it with the bytes after them, and could make
//   a C1 control of it that way), and bytes that are no character become U+FFFD, as a
//   terminal shows them;
// - a control sequence keeps the parameters libvterm keeps (16); separators and digits after
//   them are left out, as a terminal ignores them, and the sequence keeps its final byte;
// - a device control string (ESC P) goes in empty, its ending kept: a terminal shows nothing
//   of one, and libvterm reads past its arguments on a request it does not know;
// - a repeat of the last character (ESC [ n b) goes in only where that is a character of
//   code page 866 (one column wide); elsewhere (before any character, after a combining mark
//   alone, where libvterm would never end it) as a sequence libvterm passes over.
class VtermInput {
 public:
  std::string Take(std::string_view bytes);

 private:
  enum class State { Text, Escape, EscapeIntermediate, ControlSequence, String };
  void Step(char c, std::string& out);
  void TakeText(uint8_t c, std::string& out);
  void TakeC1(uint8_t code, std::string& out);
  void EndCharacter(std::string& out);
  void Replace(std::string& out);
  bool Repeatable() const;

  State Now = State::Text;
  int Separators = 0;          // of the control sequence so far
  bool Dropping = false;       // past the parameters libvterm keeps
  bool Parameters = false, Intermediates = false;  // of the control sequence so far
  char32_t Last = 0;           // the last character shown, 0 before any
  std::string Character;       // the bytes of a UTF-8 character so far, held until it is whole
  bool HeldLead = false;       // a C2 that ended the last call inside a sequence
  bool DeviceControl = false;  // the string is a device control string
};
