// SPDX-License-Identifier: MIT
// Text on Windows: the code page ZEV_CODEPAGE names, and the system's ANSI code page when it
// names none.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/code_page.h"
#include "support/environment.h"
#include "support/scoped_code_page.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

TEST(Win32Text, CodePageNames) {
  struct Case {
    const wchar_t* name;
    UINT code_page;  // 0: names none
  };
  const Case cases[] = {
      {L"1252", 1252},
      {L"CP1252", 1252},
      {L"cp437", 437},
      {L"windows-1250", 1250},
      {L"IBM866", 866},
      {L"UTF-8", CP_UTF8},
      {L"utf8", CP_UTF8},
      {L"ISO-8859-15", 28605},
      {L"iso-8859-2", 28592},
      {L"KOI8-R", 20866},
      {L"Shift_JIS", 932},
      {L"GB18030", 54936},
      {L"Big5", 950},
      {L"", 0},
      {L"CP", 0},
      {L"CP12a", 0},
      {L"123456", 0},
      {L"UTF-8x", 0},
      {L"ISO-8859-0", 0},
      {L"NO-SUCH-PAGE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    EXPECT_EQ(platform::code_page_named(c.name).value_or(0), c.code_page);
  }
}

// The conversion of the text with the code table given, in hex.
std::string converted_hex(const std::u16string& text, uint8_t table = 0) {
  uint8_t out[64] = {};
  const platform::Conversion conversion =
      platform::wide_to_multibyte(text.c_str(), text.size(), table, out, sizeof out);
  return to_hex(Bytes(out, out + conversion.count));
}

TEST(Win32Text, WithoutACodePageTheTextIsInTheSystemsAnsiCodePageWhateverTheTable) {
  const std::u16string text = u"Caf\u00E9 \u20AC \u0416 \u0142";
  std::string in_acp;
  {
    ScopedCodePage page(std::to_string(GetACP()).c_str());
    in_acp = converted_hex(text);
  }
  ScopedCodePage page(nullptr);
  for (uint8_t table : {0, 16, 17, 18, 255}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(converted_hex(text, table), in_acp);
  }
  EXPECT_FALSE(in_acp.empty());
}

TEST(Win32Text, WhatTheCodePageLacksBecomesOneQuestionMark) {
  struct Case {
    const char* code_page;
    std::u16string text;
    const char* expected;
    const char* why;
  };
  const Case cases[] = {
      {"1252", u"\u0100\u0107", "3F 3F", "no look-alikes (A, c) for A-macron and c-acute"},
      {"1252", u"a\U0001F600b", "61 3F 62", "a pair the code page lacks: one ?"},
      {"UTF-8", u"a\U0001F600", "61 F0 9F 98 80", "a pair UTF-8 has"},
      {"UTF-8", u"a\xD800z\xDC00", "61 3F 7A 3F", "lone surrogates: ?, not U+FFFD"},
      {"949", u"\uD55C\xDC00\uAD6D", "C7 D1 3F B1 B9", "between double-byte characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedCodePage page(c.code_page);
    EXPECT_EQ(converted_hex(c.text), c.expected);
  }
}

TEST(Win32Text, AFullOutputEndsAtACharacterAroundAReplacement) {
  ScopedCodePage page("949");
  const std::u16string text = u"\uD55C\xD800\uAD6D";
  uint8_t out[4] = {};
  // Hangul (2), ? (1), and no room for the second Hangul's two bytes.
  EXPECT_EQ(platform::wide_to_multibyte(text.c_str(), text.size(), 0, out, sizeof out).count, 3u);
  EXPECT_EQ(to_hex(Bytes(out, out + 3)), "C7 D1 3F");
}

TEST(Win32Text, ACodePageTheSystemLacksIsUnknownAndNamed) {
  for (const char* name : {"NO-SUCH-PAGE", "12345", "CP0", "CP851"}) {
    SCOPED_TRACE(name);
    ScopedCodePage page(name);
    uint8_t out[8] = {};
    const platform::Conversion conversion = platform::wide_to_multibyte(u"abc", 3, 0, out, 8);
    EXPECT_TRUE(conversion.unknown_code_page);
    EXPECT_EQ(conversion.count, 0u);
    EXPECT_EQ(conversion.code_page, name);
  }
}

}  // namespace
}  // namespace zev::test
