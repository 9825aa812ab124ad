// UTF-16 text into the system code page: the default and chosen code pages, characters a
// code page lacks, broken surrogates, an unknown encoding and the size of the result.
#include <gtest/gtest.h>

#include <string>

#include "printer/zev_ptr.h"
#include "support/scoped_code_page.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

Bytes convert(const std::u16string& text) {
  uint32_t count = 0xFFFF;
  std::unique_ptr<uint8_t[]> bytes = CZevPtr::WideToMultiByte(text.c_str(), &count);
  EXPECT_NE(bytes, nullptr);
  if (!bytes) return {};
  return Bytes(bytes.get(), bytes.get() + count);
}

#if defined(_WIN32)
// Windows' own CP1252 table gives its five unassigned bytes to the C1 controls of the same
// number; iconv's has no character there.
constexpr const char* kCp1252Hole = "81";
#else
constexpr const char* kCp1252Hole = "3F";
#endif

struct ConversionCase {
  const char* code_page;  // null: ZEV_CODEPAGE unset
  std::u16string text;
  const char* expected;
  const char* why;
};

TEST(TextConversionTest, ConvertsIntoTheCodePageOfTheEnvironment) {
  const ConversionCase cases[] = {
      {nullptr, u"Caf\u00E9 \u20AC", "43 61 66 E9 20 80", "CP1252 when unset: e-acute and euro"},
      {"", u"\u00E9", "E9", "an empty name is the default too"},
      {"CP1252", u"a\u4E2Db", "61 3F 62", "a character CP1252 lacks becomes ?"},
      {"CP1252", u"\u0081", kCp1252Hole, "a hole in CP1252"},
      {"CP437", u"\u2591\u00E9\u20AC", "B0 82 3F", "CP437 has shades and e-acute, no euro"},
      {"CP949", u"\uD55C\uAD6D", "C7 D1 B1 B9", "double-byte Hangul"},
      {"CP949", u"A\uD55C\u20ACB", "41 C7 D1 A2 E6 42", "single and double bytes mixed"},
      {"CP949", u"\u0E01", "3F", "a Thai letter CP949 lacks: one ?"},
      {"CP1252", u"x\U0001F600y", "78 3F 79", "a surrogate pair is one character: one ?"},
      {"CP1252", std::u16string(u"a") + char16_t(0xD800) + u"b", "61 3F 62",
       "a lone high surrogate becomes ?"},
      {"CP1252", std::u16string(u"a") + char16_t(0xDC00), "61 3F",
       "a lone low surrogate at the end becomes ?"},
      {"CP1252", std::u16string(1, char16_t(0xD800)), "3F", "a high surrogate at the very end"},
      {"CP1252", u"", "", "empty text: no bytes"},
      {"NO-SUCH-CODE-PAGE", u"abc", "", "an unknown encoding fails: count 0"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedCodePage page(c.code_page);
    EXPECT_EQ(to_hex(convert(c.text)), c.expected);
  }
}

TEST(TextConversionTest, TheCodePageIsReadAtEachConversion) {
  ScopedCodePage page("CP1252");
  EXPECT_EQ(to_hex(convert(u"\u00E9")), "E9");
  set_environment("ZEV_CODEPAGE", "CP437");
  EXPECT_EQ(to_hex(convert(u"\u00E9")), "82");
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
  uint32_t count = 7;
  std::unique_ptr<uint8_t[]> bytes = CZevPtr::WideToMultiByte(nullptr, &count);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(TextConversionTest, AFullOutputStopsAtACharacterBoundary) {
  ScopedCodePage page("CP949");
  const char16_t text[] = u"\uD55C\uAD6D\uD55C";
  uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // Room for two double-byte characters and a half: the third is not split.
  EXPECT_EQ(platform::wide_to_multibyte(text, 3, out, 5), 4u);
  EXPECT_EQ(to_hex(Bytes(out, out + 4)), "C7 D1 B1 B9");
  EXPECT_EQ(platform::wide_to_multibyte(text, 3, out, 0), 0u);
}

}  // namespace
}  // namespace zev::test
