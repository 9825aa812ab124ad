// Card numbers shown to a person: masked to their first six and last four digits, found in
// track texts with or without their sentinels.
#pragma once

#include <string>
#include <string_view>

namespace zev::cli {

// "4111111111111111" -> "411111******1111". Runs of ten digits or fewer are all masked: they
// cannot keep six and four digits and still hide anything.
std::string mask_number(std::string_view digits);

// The track text with every card number in it masked. A card number is the digit run that
// opens a track: at the start of the text, after a field separator byte 1C, and after a start
// sentinel % or ; (track 1's format letter, as the B of %B, comes before it). Everything
// else stays as it is.
std::string mask_track(std::string_view track);

// The first card number of twelve digits or more in a text of one or more tracks (the
// full-track text included), empty when there is none.
std::string find_card_number(std::string_view text);

// Bytes of a track made printable: control bytes, bytes above 7E and the field separator
// become \xNN, so that a terminal shows them instead of acting on them.
std::string printable(std::string_view bytes);

}  // namespace zev::cli
