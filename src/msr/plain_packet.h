// SPDX-License-Identifier: MIT
// Splitting a plain track packet into its tracks and the joined full-track text. A pure
// function, so that tests and the fuzz target call it without a port or a thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zev.h"

namespace zev {

constexpr size_t kMaxTrackText = 150;  // the longest text a track scan takes
constexpr uint8_t kTrackSeparator = 0x1C;
constexpr uint8_t kTracksEnd = 0x03;
constexpr uint8_t kPacketEnd = 0x0A;

// What a plain packet gives: each track's bytes (zero after its text), how many bytes each
// scan took, the mask of ready tracks (bit 0 track 1 ... bit 2 track 3) and the full-track
// text (track 1, 1C, track 2, 1C, track 3, 1C, each up to its first zero byte).
struct PlainPacket {
  uint8_t track[3][ZEV_TRACK_SIZE];
  uint32_t taken[3];
  uint32_t mask;
  uint8_t full[ZEV_FULL_TRACK_SIZE];
  uint32_t full_length;
};

// Splits body, the collected bytes after the header byte, as the header names the tracks.
// Bytes past the end of body count as zeros, as in a zero-filled collection buffer. Never
// reads outside body and always fills the whole of out.
void split_plain_packet(uint8_t header, const uint8_t* body, size_t size, PlainPacket* out);

// Clears memory in a way the compiler may not drop as a dead store (card data).
void wipe_card_data(void* data, size_t size);

}  // namespace zev
