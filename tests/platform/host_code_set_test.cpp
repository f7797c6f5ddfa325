// The host's code set: the tables iconv gives for the Cyrillic single-byte code sets, which
// code sets are refused and why, and host names read and made in them.
#include "platform/host_code_set.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <langinfo.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/code_page_866.h"
#include "support/code_set.h"
#include "support/dos_child.h"

namespace {
// "Отчёт" in each code set, and where a frame's line and corner are in it (-1: not there).
struct Case {
  const char* Name;
  std::string Report;
  int Line, Corner;
};
const Case Cases[] = {
    {"KOI8-R", "\xef\xd4\xde\xa3\xd4", 0x80, 0xA5},
    {"CP1251", "\xce\xf2\xf7\xb8\xf2", -1, -1},
    {"ISO-8859-5", "\xbe\xe2\xe7\xf1\xe2", -1, -1},
    {"IBM866", "\x8e\xe2\xe7\xf1\xe2", 0xC4, 0xC9},
};

TEST(HostCodeSet, SingleByteCodeSetsReadAndMakeCyrillicNames) {
  const std::string report = Utf8ToCp866("Отчёт");
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    ScopedCodeSet set(c.Name);
    EXPECT_FALSE(HostIsUtf8());
    EXPECT_EQ(HostCodeSetName(), c.Name);
    EXPECT_EQ(Cp866ToHost(report + ".txt"), c.Report + ".txt");
    std::u32string read;
    for (size_t pos = 0; pos < c.Report.size();) read += NextHostChar(c.Report, pos);
    EXPECT_EQ(read, U"Отчёт");
    EXPECT_EQ(HostByteOfUnicode(U'─'), c.Line);
    EXPECT_EQ(HostByteOfUnicode(U'╔'), c.Corner);
    EXPECT_EQ(UnicodeOfHostByte('A'), U'A');
  }
}

// Every code page 866 byte in each accepted code set, against iconv's own conversion from
// code page 866 (in the other direction from the one the tables are made with): a byte
// below 80h stays as it is, every other becomes its character or "_" where the code set
// lacks it. 80h ("А") is the one that once passed through unchanged.
TEST(HostCodeSet, EveryCodePage866ByteIsConvertedAsIconvConvertsIt) {
  for (const char* name : {"UTF-8", "KOI8-R", "CP1251", "ISO-8859-5", "IBM866"}) {
    SCOPED_TRACE(name);
    ScopedCodeSet set(name);
    const iconv_t reference = iconv_open(name, "CP866");
    ASSERT_NE(reference, iconv_t(-1));
    for (int b = 0; b < 256; ++b) {
      std::string expected(1, char(b));
      if (b >= 0x80) {
        char in = char(b), out[8];
        char *inAt = &in, *outAt = out;
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(reference, nullptr, nullptr, nullptr, nullptr);
        expected = iconv(reference, &inAt, &inLeft, &outAt, &outLeft) == size_t(-1) ? "_"
                                                                                     : std::string(out, outAt);
      }
      EXPECT_EQ(Cp866ToHost(std::string(1, char(b))), expected) << "byte " << b;
    }
    iconv_close(reference);
  }
}

TEST(HostCodeSet, WhatACodeSetLacksIsAMarkNeverAnotherByte) {
  ScopedCodeSet set("KOI8-R");
  // KOI8-R has no Є; CP1251 has no byte 98h.
  EXPECT_EQ(Cp866ToHost(Utf8ToCp866("Єва")), "_\xd7\xc1");
  ScopedCodeSet other("CP1251");
  EXPECT_EQ(UnicodeOfHostByte(0x98), NoCharacter);
  size_t pos = 0;
  EXPECT_EQ(NextHostChar("\x98", pos), NoCharacter);
  EXPECT_EQ(pos, 1u);
}

TEST(HostCodeSet, UnsuitableCodeSetsAreRefusedWithTheReasonAndUtf8Stays) {
  const struct {
    const char* Name;
    const char* Reason;
  } refused[] = {
      {"ISO-8859-1", "ISO-8859-1 has no Cyrillic letters"},
      {"ANSI_X3.4-1968", "ANSI_X3.4-1968 has no Cyrillic letters"},
      {"EUC-JP", "EUC-JP is neither UTF-8 nor one byte a character over ASCII"},
      {"NO-SUCH-SET", "NO-SUCH-SET is not known to iconv"},
  };
  for (const auto& r : refused) {
    std::string reason;
    EXPECT_FALSE(UseCodeSet(r.Name, reason));
    EXPECT_EQ(reason, r.Reason);
    EXPECT_TRUE(HostIsUtf8());
  }
}

TEST(HostCodeSet, Utf8NamesStayAsTheyWere) {
  for (const char* name : {"UTF-8", "utf8"}) {
    ScopedCodeSet set(name);
    EXPECT_TRUE(HostIsUtf8());
    EXPECT_EQ(Cp866ToHost(Utf8ToCp866("Отчёт")), "Отчёт");
    const std::string mixed = "\xd0\x9e\xff";
    size_t pos = 0;
    EXPECT_EQ(NextHostChar(mixed, pos), U'О');
    EXPECT_EQ(NextHostChar(mixed, pos), NoCharacter);
    EXPECT_EQ(pos, 3u);
  }
}
// The C and POSIX locales, and a locale that is not there (which is the C locale), keep
// UTF-8, with a UTF-8 character type. (Locales of other code sets: the end-to-end cases,
// which make them.)
TEST(HostCodeSet, PlainLocalesStayUtf8) {
  // 0: UTF-8 taken with a UTF-8 character type; 1: another code set; 2: refused; 3: no
  // UTF-8 character type.
  for (const char* locale : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.KOI8-R"}) {
    const int result = InChild([&] {
      setenv("LC_ALL", locale, 1);
      std::string reason;
      if (!TakeLocaleCodeSet(reason)) return 2;
      if (!HostIsUtf8()) return 1;
      return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << locale;
  }
}
}  // namespace
