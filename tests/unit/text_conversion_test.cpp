// SPDX-License-Identifier: MIT
// UTF-16 text into the printer's code page: the code page of each code table, ZEV_CODEPAGE
// over it, characters a code page lacks, broken surrogates, an unknown code page and the
// size of the result.
#include <gtest/gtest.h>

#include <string>

#include "print/text.h"
#include "support/scoped_code_page.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

Bytes convert(const std::u16string& text, uint8_t table = 0) {
  uint32_t count = 0xFFFF;
  std::string unknown;
  std::unique_ptr<uint8_t[]> bytes = convert_text(text.c_str(), table, &count, &unknown);
  EXPECT_NE(bytes, nullptr) << "unknown code page " << unknown;
  if (!bytes) return {};
  return Bytes(bytes.get(), bytes.get() + count);
}

struct TableCase {
  uint8_t table;
  std::u16string text;
  const char* expected;
  const char* why;
};

#if !defined(_WIN32)  // on Windows the text is in the ANSI code page, whatever the table
TEST(TextConversionTest, EachCodeTableConvertsIntoItsOwnCodePage) {
  ScopedCodePage unset(nullptr);
  const TableCase cases[] = {
      {0, u"\u00E9\u2591\u20AC", "82 B0 3F", "PC437: e-acute and a shade, no euro"},
      {2, u"\u00E8\u20AC", "8A 3F", "PC850: e-grave, no euro"},
      {19, u"\u00E8\u20AC", "8A D5", "PC858: PC850 with the euro"},
      {16, u"Caf\u00E9 \u20AC", "43 61 66 E9 20 80", "WPC1252"},
      {18, u"Za\u017C\u00F3\u0142\u0107", "5A 61 BE A2 88 86", "PC852: Polish"},
      {17, u"\u041F\u0440\u0438\u0432\u0435\u0442", "8F E0 A8 A2 A5 E2", "PC866: Cyrillic"},
      {14, u"\u03A9\u03BC\u03AD\u03B3\u03B1", "97 A3 E2 9A 98", "PC737: Greek"},
      {15, u"\u03A9\u03BC\u03AD\u03B3\u03B1", "D9 EC DD E3 E1", "ISO8859-7: Greek"},
      {46, u"\u0416\u0436", "C6 E6", "WPC1251: Cyrillic"},
      {13, u"\u011F\u0131\u015F", "A7 8D 9F", "PC857: Turkish"},
      {13, u"\u20AC", "D5", "PC857: the euro where printers hold it (iconv has none)"},
      {11, u"\u039A\u039B\u039C\u039D\u039E", "B5 B6 B7 B8 BD",
       "PC851: Kappa to Xi in the printer's order (iconv swaps Mu and Nu)"},
      {1, u"a\u00E9", "61 3F", "Katakana has no code page: ASCII only"},
      {255, u"a\u00E9", "61 3F", "nor has a user-defined table"},
      {0, u"a\u4E2Db", "61 3F 62", "a character the code page lacks becomes ?"},
      {0, u"x\U0001F600y", "78 3F 79", "a surrogate pair is one character: one ?"},
      {0, std::u16string(u"a") + char16_t(0xD800) + u"b", "61 3F 62",
       "a lone high surrogate becomes ?"},
      {0, std::u16string(u"a") + char16_t(0xDC00), "61 3F",
       "a lone low surrogate at the end becomes ?"},
      {0, std::u16string(1, char16_t(0xD800)), "3F", "a high surrogate at the very end"},
      {0, u"", "", "empty text: no bytes"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(to_hex(convert(c.text, c.table)), c.expected);
  }
}
#endif

TEST(TextConversionTest, EveryMappedCodePageConvertsAndKeepsAsciiAsItIs) {
  ScopedCodePage unset(nullptr);
  std::u16string ascii;
  Bytes expected;
  for (char16_t c = 1; c < 0x80; ++c) {
    ascii += c;
    expected.push_back(static_cast<uint8_t>(c));
  }
  std::vector<uint8_t> tables = {1, 255};  // and two tables without a code page
  for (const platform::CodePage& page : platform::code_pages()) tables.push_back(page.table);
  for (uint8_t table : tables) {
    SCOPED_TRACE("table " + std::to_string(table));
    EXPECT_EQ(convert(ascii, table), expected);
  }
  EXPECT_EQ(platform::code_page_for_table(37), nullptr) << "iconv's CP864 has no %";
}

TEST(TextConversionTest, ANamedCodePageWinsOverTheCodeTable) {
  const struct {
    const char* code_page;
    uint8_t table;
    std::u16string text;
    const char* expected;
  } cases[] = {
    {"CP1252", 18, u"\u00E9\u017C", "E9 3F"},  // CP1252 although PC852 is selected
    {"CP437", 16, u"\u00E9", "82"},
#if !defined(_WIN32)  // Windows has no CP851, and without a name it takes its ANSI code page
    {"CP851", 11, u"\u039C", "B8"},  // a named code page is taken as iconv has it
    {"", 18, u"\u017C", "BE"},       // an empty name counts as unset
#endif
    {"CP949", 0, u"A\uD55C\u20ACB", "41 C7 D1 A2 E6 42"},  // single and double bytes
    {"CP949", 0, u"\u0E01", "3F"},                         // a Thai letter CP949 lacks: one ?
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    ScopedCodePage page(c.code_page);
    EXPECT_EQ(to_hex(convert(c.text, c.table)), c.expected);
  }
}

TEST(TextConversionTest, AnUnknownCodePageConvertsNothingAndIsNamed) {
  ScopedCodePage page("NO-SUCH-CODE-PAGE");
  for (const std::u16string& text : {std::u16string(u"abc"), std::u16string()}) {
    uint32_t count = 7;
    std::string unknown;
    EXPECT_EQ(convert_text(text.c_str(), 0, &count, &unknown), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(unknown, "NO-SUCH-CODE-PAGE");
  }
  uint8_t out[8] = {};
  const platform::Conversion conversion = platform::wide_to_multibyte(u"abc", 3, 0, out, 8);
  EXPECT_TRUE(conversion.unknown_code_page);
  EXPECT_EQ(conversion.count, 0u);
  EXPECT_EQ(conversion.code_page, "NO-SUCH-CODE-PAGE");
}

TEST(TextConversionTest, TheCodePageIsReadAtEachConversion) {
  ScopedCodePage page("CP1252");
  EXPECT_EQ(to_hex(convert(u"\u00E9")), "E9");
  set_environment("ZEV_CODEPAGE", "CP437");
  EXPECT_EQ(to_hex(convert(u"\u00E9")), "82");
  set_environment("ZEV_CODEPAGE", nullptr);
  EXPECT_EQ(to_hex(convert(u"\u00E9", 16)), "E9");
}

TEST(TextConversionTest, DoubleByteTextNeverExceedsTwiceItsLength) {
  ScopedCodePage page("CP949");
  const std::u16string text(300, u'\uD55C');
  const Bytes bytes = convert(text);
  EXPECT_EQ(bytes.size(), 600u);
}

TEST(TextConversionTest, AWiderEncodingIsNotCut) {
  // Three bytes per character in UTF-8: more than twice the code units plus one.
  ScopedCodePage page("UTF-8");
  std::u16string text;
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    text += u"\u4E2D";
    expected += "\xE4\xB8\xAD";
  }
  text += u"\U0001F600";  // four bytes for two code units
  expected += "\xF0\x9F\x98\x80";
  EXPECT_EQ(convert(text), text_bytes(expected));
}

TEST(TextConversionTest, ANullTextConvertsToNothing) {
  ScopedCodePage unset(nullptr);
  uint32_t count = 7;
  std::unique_ptr<uint8_t[]> bytes = convert_text(nullptr, 0, &count);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(TextConversionTest, AFullOutputStopsAtACharacterBoundary) {
  ScopedCodePage page("CP949");
  const char16_t text[] = u"\uD55C\uAD6D\uD55C";
  uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // Room for two double-byte characters and a half: the third is not split.
  EXPECT_EQ(platform::wide_to_multibyte(text, 3, 0, out, 5).count, 4u);
  EXPECT_EQ(to_hex(Bytes(out, out + 4)), "C7 D1 B1 B9");
  EXPECT_EQ(platform::wide_to_multibyte(text, 3, 0, out, 0).count, 0u);
}

}  // namespace
}  // namespace zev::test
