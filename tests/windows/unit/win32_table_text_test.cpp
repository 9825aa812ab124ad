// SPDX-License-Identifier: MIT
// Text by the code table on Windows: the code pages Windows lacks (built in, or derived from
// the code page they extend), and ZEV_CODEPAGE=table, which makes the exports follow the
// table instead of the ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "support/scoped_code_page.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

std::u32string as_text(const platform::UpperHalf& half) {
  return std::u32string(half.begin(), half.end());
}

TEST(Win32TableText, CodePagesWindowsLacksAreBuiltInOrDerived) {
  for (const uint8_t table : {11, 44, 53}) {
    SCOPED_TRACE("table " + std::to_string(table));
    const platform::CodePage* page = platform::code_page_for_table(table);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windows_code_page, 0) << "Windows has a code page for it after all";
    const char16_t* built_in = platform::built_in_upper_half(table);
    ASSERT_NE(built_in, nullptr);
    EXPECT_EQ(as_text(platform::system_upper_half(*page)),
              std::u32string(built_in, built_in + 128));
  }

  // PC858 is PC850 with the euro at D5: where the system lacks 858 (wine does), 850 serves.
  const platform::CodePage* pc858 = platform::code_page_for_table(19);
  const platform::CodePage* pc850 = platform::code_page_for_table(2);
  ASSERT_NE(pc858, nullptr);
  ASSERT_NE(pc850, nullptr);
  const platform::UpperHalf half = platform::system_upper_half(*pc858);
  if (IsValidCodePage(858)) {
    EXPECT_EQ(half[0xD5 - 0x80], U'\u20AC');
  } else {
    EXPECT_EQ(as_text(half), as_text(platform::system_upper_half(*pc850)));
  }
  EXPECT_EQ(platform::table_byte(19, U'\u20AC'), 0xD5);

  // A code page the system has not, with nothing to derive it from, draws nothing beyond ASCII.
  const platform::CodePage missing{200, "NONE", 12345, "NONE"};
  EXPECT_EQ(as_text(platform::system_upper_half(missing)), std::u32string(128, U'\0'));
}

TEST(Win32TableText, TheExportsFollowTheTableOnlyWhenTold) {
  const std::u16string text = u"Za\u017C\u00F3\u0142\u0107 \u041F \u20AC";
  auto converted = [&text](uint8_t table) {
    uint8_t out[64] = {};
    const platform::Conversion conversion =
        platform::wide_to_multibyte(text.data(), text.size(), table, out, sizeof out);
    EXPECT_FALSE(conversion.unknown_code_page) << conversion.code_page;
    return to_hex(Bytes(out, out + conversion.count));
  };
  std::string in_acp;
  {
    ScopedCodePage page(std::to_string(GetACP()).c_str());
    in_acp = converted(18);
  }
  {
    ScopedCodePage page(nullptr);
    EXPECT_EQ(converted(18), in_acp) << "unset: the ANSI code page, whatever the table";
  }
  ScopedCodePage page("table");
  EXPECT_EQ(converted(18), "5A 61 BE A2 88 86 20 3F 20 3F") << "PC852";
  EXPECT_EQ(converted(17), "5A 61 3F 3F 3F 3F 20 8F 20 3F") << "PC866";
  EXPECT_EQ(converted(46), "5A 61 3F 3F 3F 3F 20 CF 20 88") << "WPC1251";
  EXPECT_EQ(converted(53), "5A 61 3F 3F 3F 3F 20 CF 20 88") << "KZ1048, built in";
  EXPECT_EQ(converted(19), "5A 61 3F A2 3F 3F 20 3F 20 D5") << "PC858";
  EXPECT_EQ(converted(1), "5A 61 3F 3F 3F 3F 20 3F 20 3F") << "Katakana: ASCII only";
  EXPECT_NE(converted(18), in_acp);

  // Only the word itself: another name is a code page's, and this one is unknown.
  ScopedCodePage other("tables");
  uint8_t out[8] = {};
  EXPECT_TRUE(platform::wide_to_multibyte(u"a", 1, 18, out, sizeof out).unknown_code_page);
}

}  // namespace
}  // namespace zev::test
