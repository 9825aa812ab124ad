// SPDX-License-Identifier: MIT
// Paper feed: line feeds (LF) and the form feed to the next print position (FF).
#include <algorithm>
#include <vector>

#include "print/printing.h"

namespace zev {
namespace {
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;
}  // namespace

int32_t Printing::line_feed(int32_t lines) {
  // A negative count is no line at all: nothing is sent, as for 0.
  if (lines <= 0) return ZEV_OK;

  // The line feeds go out in one write, or a write's most at a time from one buffer of that
  // size, so that a large count costs no memory of its size.
  const uint32_t total = static_cast<uint32_t>(lines);
  const std::vector<uint8_t> feeds(std::min(total, kWritePiece), kLineFeed);
  uint32_t sent = 0;
  while (sent < total) {
    const uint32_t piece = std::min(kWritePiece, total - sent);
    // Only the last piece waits for the line, so that it never stands still between pieces.
    const uint32_t out = link_.write(feeds.data(), piece, sent + piece == total);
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
