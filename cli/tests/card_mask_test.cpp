// Masking of card numbers in the track texts the tool shows.
#include "card_mask.h"

#include <gtest/gtest.h>

namespace zev::cli {
namespace {

TEST(CardMask, NumbersKeepFirstSixAndLastFour) {
  EXPECT_EQ(mask_number("4111111111111111"), "411111******1111");
  EXPECT_EQ(mask_number("378282246310005"), "378282*****0005");
  EXPECT_EQ(mask_number("0141111111111111111"), "014111*********1111");
  EXPECT_EQ(mask_number("12345678901"), "123456*8901");
  EXPECT_EQ(mask_number("1234567890"), "**********");  // too short to keep any digit
}

TEST(CardMask, TracksWithAndWithoutSentinels) {
  struct Case {
    const char* track;
    const char* masked;
    const char* why;
  } cases[] = {
      {"%B4111111111111111^TEST/CARD^2812101000000000000000000?",
       "%B411111******1111^TEST/CARD^2812101000000000000000000?", "track 1"},
      {"B4111111111111111^TEST/CARD^2812101000000000000000000",
       "B411111******1111^TEST/CARD^2812101000000000000000000", "track 1, sentinels stripped"},
      {";4111111111111111=28121010000000000000?", ";411111******1111=28121010000000000000?",
       "track 2"},
      {"5555555555554444=28121010000000000000", "555555******4444=28121010000000000000",
       "track 2, sentinels stripped"},
      {";0141111111111111111=724724100000000000030300000=?",
       ";014111*********1111=724724100000000000030300000=?", "track 3"},
      {"%B4012888888881881^TEST/CARD^28121010000?\x1c;4012888888881881=2812101?\x1c\x1c",
       "%B401288******1881^TEST/CARD^28121010000?\x1c;401288******1881=2812101?\x1c\x1c",
       "full-track text: each track masked"},
      {"\x1c"
       "6011111111111117=2812\x1c",
       "\x1c"
       "601111******1117=2812\x1c",
       "an empty first track"},
      {"%B4111111111111111^X^2812?;4111111111111111=2812?\n",
       "%B411111******1111^X^2812?;411111******1111=2812?\n", "raw full-track block"},
      {"", "", "empty"},
      {"^TEST/CARD^", "^TEST/CARD^", "no number"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_track(c.track), c.masked) << c.why;
}

TEST(CardMask, FindsTheCardNumber) {
  EXPECT_EQ(find_card_number("%B4111111111111111^TEST/CARD^2812?"), "4111111111111111");
  EXPECT_EQ(find_card_number("\x1c;378282246310005=2812?\x1c"), "378282246310005");
  EXPECT_EQ(find_card_number("^NAME^;12345=1"), "");  // too short to be a card number
  EXPECT_EQ(find_card_number(""), "");
}

TEST(CardMask, PrintableEscapesControlBytes) {
  EXPECT_EQ(printable("AB\x1c"
                      "C\n\x1b\\\xe9"),
            "AB\\x1CC\\x0A\\x1B\\x5C\\xE9");
}

}  // namespace
}  // namespace zev::cli
