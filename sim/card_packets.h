// SPDX-License-Identifier: MIT
// The byte frames the card reader sends when a card is swiped, built from the printer's end.
// Pure functions, so that tests can compare them byte for byte and the printer can send them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zev::sim {

using Bytes = std::vector<uint8_t>;

// The tracks of a swipe; an absent track is not sent at all, an empty one is sent empty.
struct Tracks {
  std::optional<std::string> track1;
  std::optional<std::string> track2;
  std::optional<std::string> track3;
};

// The header letter that names the tracks present: 'A' 1, 'B' 2, 'C' 1+2, 'D' 3, 'E' 2+3,
// 'F' 1+2+3. Tracks 1 and 3 without 2 go out as 'F' with an empty track 2. 0 when none is present.
char plain_header(const Tracks& tracks);

// 02, header, the 3 or 4 filler bytes, the track texts joined by 1C, 03, 0A.
// Empty when no track is present.
Bytes plain_packet(const Tracks& tracks);

// 01, the 4 header bytes, the payload as given (280 bytes in a well-formed packet).
Bytes enciphered_packet(const std::array<uint8_t, 4>& header, const Bytes& payload);

// A deterministic stand-in for an enciphered payload of the given length.
Bytes sample_payload(size_t length);

// The raw track block of a full-track reader: the text, ending in 0A (added when missing).
Bytes full_track_packet(std::string_view text);

// A card number as a person may see it: the first six and last four digits of the first run of
// 12 to 19 digits, the rest as '*' ("411111******1111"); "no card number" when there is none.
std::string masked_card_number(std::string_view track);

// One line about a swipe that shows lengths and a masked number, never the track data.
std::string describe_tracks(const Tracks& tracks);

}  // namespace zev::sim
