// SPDX-License-Identifier: MIT
// Bitmap printing: a BMP file loaded, scaled to the print width, cut into black and white
// dots by a brightness threshold and sent as GS v 0 raster image commands. The raster goes
// out while it is made, a piece at a time, so that the line starts at once.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/image.h"
#include "platform/utf8.h"
#include "print/printing.h"
#include "print/raster.h"

namespace zev {
namespace {

// The raster is sent in the pieces of 128 bytes that the link cuts, each as soon as it is made.
constexpr uint32_t kSendPiece = 128;
// Room for a piece short of one byte, the rows that complete it and a command head.
constexpr uint32_t kSendBuffer = 2 * kSendPiece + kPrintWidth / 8 + kRasterHeadSize;

}  // namespace

uint32_t build_raster_rows(platform::ScaledImage& image, int32_t w, int32_t h, int32_t level,
                           uint32_t row, uint32_t rows, uint8_t* out) {
  // Computed wide so that no level overflows; the division drops the remainder toward zero.
  // A dot is white only when all three channels are greater than t, so one table of "at or
  // below t" per channel value answers the signed comparisons for any t.
  const int64_t t = int64_t{level} * 255 / 100;
  uint8_t dark[256];
  for (int v = 0; v < 256; ++v) dark[v] = v <= t ? 1 : 0;
  const uint32_t row_bytes = raster_row_bytes(w);
  uint8_t* at = out;
  for (uint32_t y = row; y < row + rows; ++y) {
    at = put_raster_head_at_row(at, row_bytes, y, static_cast<uint64_t>(h));
    const platform::Rgb* dots = image.next_row();
    std::memset(at, 0, row_bytes);
    // A row the file would not give prints white.
    if (dots && !image.failed()) {
      // Eight dots to a byte, the leftmost in the most significant bit.
      for (int32_t x0 = 0; x0 < w; x0 += 8) {
        const int32_t n = std::min(w - x0, 8);
        uint8_t bits = 0;
        for (int32_t i = 0; i < n; ++i) {
          const platform::Rgb& d = dots[x0 + i];
          bits |= static_cast<uint8_t>((dark[d.r] | dark[d.g] | dark[d.b]) << (7 - i));
        }
        at[x0 / 8] = bits;
      }
    }
    at += row_bytes;
  }
  return static_cast<uint32_t>(at - out);
}

int32_t Printing::print_bitmap(const char16_t* path, int32_t width, int32_t alignment,
                               int32_t level, std::string* message) {
  // What did not load, named, and why.
  auto say = [&](const std::string& why) {
    if (message) {
      *message = "the bitmap " + (path ? platform::utf8_from_utf16(path) : std::string("(none)")) +
                 " does not print: " + why;
    }
  };
  // A file beyond the reader's limits has a result of its own; all else that does not load
  // is 400.
  platform::ImageStatus status;
  std::unique_ptr<platform::Bitmap> image = platform::load_bitmap(path, &status);
  if (!image) {
    platform::trace("* Error : CZevPtr : PrintBitmap Handle Failed");
    say(status.message);
    return status.fault == platform::ImageFault::kTooLarge ? ZEV_ERR_IMAGE_TOO_LARGE
                                                           : ZEV_ERR_BITMAP_LOAD;
  }
  const int32_t W = image->width();
  const int32_t H = image->height();

  int32_t w = width == ZEV_BITMAP_FULL_WIDTH  ? kPrintWidth
              : width == ZEV_BITMAP_OWN_WIDTH ? W
                                              : width;
  if (w > kPrintWidth) w = kPrintWidth;
  // Widths of 0 and below (other than -1 and -2) have no image to make, and neither has an
  // image so much wider than tall that it shrinks to no row.
  const int64_t h = w > 0 ? int64_t{H} * w / W : 0;

  // Everything the raster needs is made before its first byte is sent.
  std::optional<platform::ScaledImage> scaled;
  if (w > 0 && h > 0 && raster_length(w, static_cast<uint64_t>(h)) <= kMaxRasterBytes) {
    try {
      scaled.emplace(*image, w, static_cast<int32_t>(h));
    } catch (const std::bad_alloc&) {
    }
  }
  if (!scaled) {
    platform::trace("* Error : CZevPtr : PrintBitmap Data Error");
    return ZEV_ERR_RASTER;
  }

  int32_t result = ZEV_OK;
  uint8_t prefix[kRasterPrefixSize];
  put_raster_prefix(prefix, alignment);
  // Neither the prefix nor a piece of the raster but its last waits for the line to take it
  // (see below), so that the line never waits for the next piece.
  uint32_t sent = link_.write(prefix, kRasterPrefixSize, false);
  if (sent < kRasterPrefixSize) {
    platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d", static_cast<int>(sent));
    result = ZEV_ERR_WRITE;
  }

  // The raster goes out even after a short prefix, each piece as soon as its rows are made.
  // The pieces are those that one Write of the whole raster would send, so the line sees the
  // same writes, and only the last waits for the line to take everything, as that one Write
  // did; a piece that does not go out whole ends the sending.
  const uint32_t row_bytes = raster_row_bytes(w);
  uint8_t buffer[kSendBuffer];
  uint32_t used = 0;
  uint64_t raster_sent = 0;
  bool cut = false;
  auto send = [&](uint32_t count, bool last) {
    sent = link_.write(buffer, count, last);
    raster_sent += sent;
    if (sent < count) {
      platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d",
                      static_cast<int>(raster_sent));
      result = ZEV_ERR_WRITE;
      cut = true;
    }
    std::memmove(buffer, buffer + count, used - count);
    used -= count;
  };
  for (uint32_t y = 0; y < h && !cut;) {
    const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(
        static_cast<uint64_t>(h) - y, (kSendPiece - used + row_bytes - 1) / row_bytes));
    used += build_raster_rows(*scaled, w, static_cast<int32_t>(h), level, y, rows, buffer + used);
    y += rows;
    if (used >= kSendPiece && (y < h || used % kSendPiece != 0)) {
      send(used / kSendPiece * kSendPiece, false);
    }
  }
  if (!cut && used > 0) send(used, true);
  if (scaled->failed() && result == ZEV_OK) {
    platform::trace("* Error : CZevPtr : PrintBitmap Handle Failed");
    say("a read of the file failed while its rows were read");
    result = ZEV_ERR_BITMAP_LOAD;
  }
  return result;
}

}  // namespace zev
