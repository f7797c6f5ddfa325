// The host's code set, the locale's: what each of its bytes is in Unicode and in code page
// 866, so that typed text, file names and the screen are read and written in it.
// UTF-8 until another is taken; the tables are made once, when it is taken.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Takes the code set of the locale the environment names (LC_ALL, LC_CTYPE, LANG), which
// stays the program's character type; the C and POSIX locales are taken as UTF-8. False, with
// a one-line reason, where the Russian texts cannot be written in it.
bool TakeLocaleCodeSet(std::string& reason);
// The same for a code set named as iconv names it ("KOI8-R", "UTF-8"), the locale untouched.
bool UseCodeSet(std::string_view name, std::string& reason);
// The name of the code set in use.
const std::string& HostCodeSetName();
bool HostIsUtf8();

// A single-byte code set: the character of a byte (NoCharacter where the byte is none).
inline constexpr char32_t NoCharacter = 0xFFFFFFFF;
char32_t UnicodeOfHostByte(uint8_t byte);
// The byte of a character in the single-byte code set, or -1.
int HostByteOfUnicode(char32_t ch);

// The next character of a host text at pos, pos moved past it; NoCharacter (one byte taken)
// for a byte that is no character of the code set.
char32_t NextHostChar(std::string_view host, size_t& pos);
// Code page 866 text (a name about to be made) in the host's code set; a character the code
// set lacks becomes "_".
std::string Cp866ToHost(std::string_view text);
// Host text (what a program wrote to the terminal) in UTF-8: in a single-byte code set each
// byte beyond ASCII becomes its character. A byte of 80h-9Fh that is none (the C1 controls
// of ISO-8859-5) becomes nothing, as terminals in such a code set show it; any other byte
// that is none becomes U+FFFD.
std::string HostToUtf8(std::string_view text);
