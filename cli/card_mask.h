// SPDX-License-Identifier: MIT
// What of a card may be shown to a person: the number masked to its first six and last four
// digits, the holder's name and the expiry, found in track texts with or without their
// sentinels. Nothing else of a track is shown unless asked for.
#pragma once

#include <string>
#include <string_view>

namespace zev::cli {

// "4111111111111111" -> "411111******1111". Runs of ten digits or fewer are all masked: they
// cannot keep six and four digits and still hide anything.
std::string mask_number(std::string_view digits);

// The first card number of twelve digits or more in a text of one or more tracks (the
// full-track text included), empty when there is none.
std::string find_card_number(std::string_view text);

// The holder's name and the expiry that follow the card number: ^NAME^YYMM on track 1,
// =YYMM on track 2. Empty fields when the text holds none.
struct CardHolder {
  std::string name;
  std::string expiry;  // "12/28" for YYMM 2812
};
CardHolder find_holder(std::string_view text);

// Bytes of a track made printable: control bytes, bytes above 7E and the field separator
// become \xNN, so that a terminal shows them instead of acting on them.
std::string printable(std::string_view bytes);

}  // namespace zev::cli
