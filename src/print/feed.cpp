// SPDX-License-Identifier: MIT
// Paper feed: line feeds (LF) and the form feed to the next print position (FF).
#include <algorithm>
#include <cstring>

#include "print/printing.h"

namespace zev {
namespace {
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;
// Line feeds go out from one small buffer, a Write piece at a time, so a large count
// costs no memory of its size and reaches the port in the same 128-byte pieces.
constexpr uint32_t kFeedPiece = 128;
}  // namespace

int32_t Printing::line_feed(int32_t lines) {
  // A negative count is no line at all: nothing is sent, as for 0.
  if (lines <= 0) return ZEV_OK;

  uint8_t feeds[kFeedPiece];
  std::memset(feeds, kLineFeed, sizeof feeds);
  const uint32_t total = static_cast<uint32_t>(lines);
  uint32_t sent = 0;
  while (sent < total) {
    const uint32_t piece = std::min(kFeedPiece, total - sent);
    // Only the last piece waits for the line, so that it never stands still between pieces.
    const uint32_t out = link_.write(feeds, piece, sent + piece == total);
    sent += out;
    if (out < piece) {
      platform::trace("*ZEV:cLineFeed : Write Failed = %d", static_cast<int>(sent));
      return ZEV_ERR_WRITE;
    }
  }
  return ZEV_OK;
}

int32_t Printing::next_position() {
  if (link_.write(&kFormFeed, 1) < 1) return ZEV_ERR_WRITE;
  return ZEV_OK;
}

}  // namespace zev
