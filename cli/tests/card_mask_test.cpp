// SPDX-License-Identifier: MIT
// What of a card the tool shows: the masked number, the name and the expiry.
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

TEST(CardMask, NameAndExpiryWithAndWithoutSentinels) {
  struct Case {
    const char* tracks;
    const char* name;
    const char* expiry;
    const char* why;
  } cases[] = {
      {"%B4111111111111111^TEST/CARD^2812101000000000000000000?", "TEST/CARD", "12/28", "track 1"},
      {"B4111111111111111^DOE/JANE MS   ^2905101?", "DOE/JANE MS", "05/29",
       "sentinels stripped, name padded with blanks"},
      {";4111111111111111=28121010000000000000?", "", "12/28", "track 2 alone"},
      {"5555555555554444=3001101", "", "01/30", "track 2, sentinels stripped"},
      {"%B4012888888881881^TEST/CARD^28121010000?\x1c;4012888888881881=2812101?\x1c\x1c",
       "TEST/CARD", "12/28", "full-track text"},
      {"\x1c;0141111111111111111=724724100000000000030300000=?", "", "",
       "track 3 alone: 7247 is no month"},
      {"%B4111111111111111^TEST/CARD^2899?", "TEST/CARD", "", "month 99"},
      {"%B4111111111111111^"
       "NAME THAT IS FAR TOO LONG FOR A CARD"
       "^2812?",
       "", "", "no name longer than 26"},
      {"^TEST/CARD^2812", "", "", "no card number"},
      {"", "", "", "empty"},
  };
  for (const Case& c : cases) {
    const CardHolder holder = find_holder(c.tracks);
    EXPECT_EQ(holder.name, c.name) << c.why;
    EXPECT_EQ(holder.expiry, c.expiry) << c.why;
  }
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
