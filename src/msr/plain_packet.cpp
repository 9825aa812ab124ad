// SPDX-License-Identifier: MIT
// The plain-packet splitter: the header names the tracks present; each track's scan stops at
// its terminator or after 150 bytes.
#include "msr/plain_packet.h"

#include <cstring>

#include "platform/platform.h"

namespace zev {
namespace {

struct HeaderLayout {
  uint8_t header;
  uint8_t skip;       // bytes after the header that are not interpreted
  uint8_t count;      // tracks present
  uint8_t tracks[3];  // their numbers (0-based), in packet order
};

constexpr HeaderLayout kLayouts[] = {
    {'A', 3, 1, {0}}, {'B', 3, 1, {1}},    {'C', 4, 2, {0, 1}},
    {'D', 3, 1, {2}}, {'E', 4, 2, {1, 2}}, {'F', 4, 3, {0, 1, 2}},
};

}  // namespace

void wipe_card_data(void* data, size_t size) { platform::wipe(data, size); }

void split_plain_packet(uint8_t header, const uint8_t* body, size_t size, PlainPacket* out) {
  std::memset(out, 0, sizeof *out);
  auto at = [&](size_t index) -> uint8_t { return index < size ? body[index] : 0; };

  const HeaderLayout* layout = nullptr;
  for (const HeaderLayout& l : kLayouts) {
    if (l.header == header) layout = &l;
  }
  if (layout) {
    size_t pos = layout->skip;
    for (uint8_t i = 0; i < layout->count; ++i) {
      const uint8_t track = layout->tracks[i];
      const uint8_t terminator = i + 1 < layout->count ? kTrackSeparator : kTracksEnd;
      uint32_t taken = 0;
      while (taken < kMaxTrackText && at(pos) != terminator) {
        out->track[track][taken++] = at(pos++);
      }
      // The next track starts after the terminator, or after the byte that follows a
      // track cut at its limit, whatever that byte is.
      ++pos;
      out->taken[track] = taken;
      // A header that names track 3 alone flags it even when it came empty.
      if (taken > 0 || (header == 'D' && track == 2)) out->mask |= 1u << track;
    }
  }

  // The full-track text joins the three texts, each up to its first zero byte: at most
  // 3 * 151 bytes, well inside its buffer.
  uint32_t n = 0;
  for (const auto& text : out->track) {
    for (size_t k = 0; k < ZEV_TRACK_SIZE && text[k] != 0; ++k) out->full[n++] = text[k];
    out->full[n++] = kTrackSeparator;
  }
  out->full_length = n;
}

}  // namespace zev
