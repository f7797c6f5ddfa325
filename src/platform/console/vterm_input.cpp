// The bytes of a terminal record as libvterm can take them: the same screen a terminal would
// show, without the sequences on which libvterm writes out of bounds or loops for ever.
#include "platform/console/vterm_input.h"

#include <cstdint>
#include <utility>

#include "platform/code_page_866.h"

namespace {
constexpr char Esc = '\x1b', Bell = '\a';
constexpr uint8_t Delete = 0x7F;
constexpr char RepeatFinal = 'b', Unknown = ' ';
// libvterm keeps this many parameters of a control sequence and writes past its table when
// more come.
constexpr int VtermParameters = 16;
constexpr char32_t Unreadable = 0xFFFD;  // what stands for bytes that are no character
constexpr std::string_view ReplacementCharacter = "\xef\xbf\xbd";  // U+FFFD in UTF-8

constexpr bool IsPrintable(uint8_t b) { return b >= 0x20 && b < Delete; }
constexpr bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }
// The C1 controls in UTF-8: C2 and a second byte from 80h to 9Fh (C2 A0 is a no-break space).
constexpr uint8_t C1Lead = 0xC2;
constexpr bool IsC1Second(uint8_t b) { return b >= 0x80 && b < 0xA0; }
// The length of the UTF-8 character a byte starts; 1 for every byte that starts none.
constexpr size_t Utf8Length(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  return b >= 0xF0 && b <= 0xF4 ? 4 : 1;
}
constexpr bool IsCancel(uint8_t b) { return b == 0x18 || b == 0x1A; }  // CAN and SUB
constexpr bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3B; }  // digits, ':' and ';'
constexpr bool IsLeader(uint8_t b) { return b >= 0x3C && b <= 0x3F; }     // '<' to '?'

constexpr bool EndsEscape(uint8_t b) { return b >= 0x30 && b <= 0x7E; }
constexpr bool EndsControlSequence(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
// ESC ] (operating system command) and ESC P (device control): a string up to BEL or ESC \.
constexpr bool StartsString(char c) { return c == ']' || c == 'P'; }
}  // namespace

std::string VtermInput::Take(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 1);
  size_t i = 0;
  // A lead byte C2 held from the last call: a C1 control's form when its second byte comes.
  if (HeldLead && !bytes.empty()) {
    HeldLead = false;
    if (IsC1Second(uint8_t(bytes[0]))) TakeC1(uint8_t(bytes[i++]), out);
    else Step(char(C1Lead), out);
  }
  for (; i < bytes.size(); ++i) {
    // Plain text, most of any record, goes in as a run.
    if (Now == State::Text && Character.empty() && IsPrintable(uint8_t(bytes[i]))) {
      size_t end = i + 1;
      while (end < bytes.size() && IsPrintable(uint8_t(bytes[end]))) ++end;
      out.append(bytes.substr(i, end - i));
      Last = uint8_t(bytes[end - 1]);
      i = end - 1;
      continue;
    }
    const auto c = uint8_t(bytes[i]);
    if (Now == State::Text) {
      TakeText(c, out);
    } else if (c == C1Lead && i + 1 == bytes.size()) {
      HeldLead = true;  // its second byte comes with the next call, or never
    } else if (c == C1Lead && IsC1Second(uint8_t(bytes[i + 1]))) {
      TakeC1(uint8_t(bytes[++i]), out);
    } else {
      Step(char(c), out);
    }
  }
  return out;
}

void VtermInput::TakeC1(uint8_t code, std::string& out) {
  Step(Esc, out);
  Step(char(code - 0x40), out);
}

// libvterm repeats the last character shown (ESC [ n b) by its width, and never ends where
// that is 0: before any character, or after a combining mark or a zero-width character that
// had nothing to combine with. Only a character of code page 866 is known to be a whole
// one-column character here; a repeat of any other is passed over.
bool VtermInput::Repeatable() const { return Last != 0 && UnicodeToCp866(Last) >= 0; }

// libvterm decodes UTF-8 across the controls and sequences between text, so that a character
// cut short by one is finished by the bytes after it (a C1 control can be made that way), and
// bytes that are no character can leave its decoder waiting for more. So it is given whole,
// valid characters only: a character is held until it is whole, a control before its end
// leaves it out, and bytes that are no character become U+FFFD, as a terminal shows them.
void VtermInput::TakeText(uint8_t c, std::string& out) {
  if (!Character.empty()) {
    if (IsContinuation(c)) {
      Character += char(c);
      if (Character.size() == Utf8Length(uint8_t(Character[0]))) EndCharacter(out);
      return;
    }
    const bool cutByControl = c < 0x20 || c == Delete;
    Character.clear();
    if (!cutByControl) Replace(out);
  }
  if (Utf8Length(c) > 1) {
    Character = char(c);
  } else if (c >= 0x80) {
    Replace(out);
  } else {
    if (c >= 0x20 && c != Delete) Last = c;
    Step(char(c), out);
  }
}

void VtermInput::Replace(std::string& out) {
  out += ReplacementCharacter;
  Last = Unreadable;
}

void VtermInput::EndCharacter(std::string& out) {
  const std::string character = std::move(Character);
  Character.clear();
  if (character.size() == 2 && uint8_t(character[0]) == C1Lead && IsC1Second(uint8_t(character[1]))) {
    TakeC1(uint8_t(character[1]), out);
    return;
  }
  char32_t ch = 0;
  if (DecodeUtf8(character, 0, ch) != int(character.size())) {
    Replace(out);  // too long a form, a surrogate or past U+10FFFF
    return;
  }
  Last = ch;
  out += character;
}

void VtermInput::Step(char c, std::string& out) {
  const auto b = uint8_t(c);
  if (IsCancel(b)) {
    Now = State::Text;  // CAN and SUB end any sequence
  } else {
    switch (Now) {
      case State::Text:
        if (c == Esc) Now = State::Escape;
        break;
      case State::Escape:
      case State::EscapeIntermediate:
        // libvterm starts a control sequence or a string after intermediate bytes too.
        if (c == '[') {
          Now = State::ControlSequence;
          Separators = 0;
          Dropping = Parameters = Intermediates = false;
        } else if (StartsString(c)) {
          Now = State::String;
          DeviceControl = c == 'P';
        } else if (IsIntermediate(b)) {
          Now = State::EscapeIntermediate;
        } else if (c == Esc) {
          Now = State::Escape;
        } else if (EndsEscape(b)) {
          Now = State::Text;  // controls, DEL and bytes from 80h on are passed over within
        }
        break;
      case State::ControlSequence:
        // Leaders, then parameters, then intermediates, then the final byte; a byte out of
        // that order (or from 80h on) ends the sequence there and is taken up by it.
        if (IsLeader(b)) {
          if (Parameters || Intermediates) Now = State::Text;
        } else if (IsParameter(b)) {
          if (Intermediates) {
            Now = State::Text;
          } else if (b >= '0' && b <= '9') {
            Parameters = true;
            if (Dropping) return;
          } else {
            // From the parameter too many on, separators and digits are left out.
            Parameters = true;
            if (Dropping || ++Separators == VtermParameters) {
              Dropping = true;
              return;
            }
          }
        } else if (IsIntermediate(b)) {
          Intermediates = true;
        } else if (c == Esc) {
          Now = State::Escape;
        } else if (EndsControlSequence(b)) {
          Now = State::Text;
          // An intermediate byte makes it a sequence libvterm does not know, and passes over.
          if (c == RepeatFinal && !Repeatable()) out += Unknown;
        } else if (b >= 0x80) {
          Now = State::Text;
        }
        break;
      case State::String:
        if (c == Bell) Now = State::Text;
        if (c == Esc) Now = State::Escape;
        // A device control string shows nothing on a terminal, and libvterm only answers one,
        // reading past its arguments for a request it does not know: it goes in empty.
        if (DeviceControl && c != Bell && c != Esc) return;
        break;
    }
  }
  out += c;
}
