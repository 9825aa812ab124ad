// SPDX-License-Identifier: MIT
// Bitmap printing: a BMP file loaded, scaled to the print width, cut into black and white
// dots by a brightness threshold and sent as GS v 0 raster image commands behind an alignment
// prefix: in one write, or, for a raster larger than one write carries, in writes of that size
// as its rows are made, so that the line starts at once.
#include <algorithm>
#include <cstring>
#include <memory_resource>
#include <new>
#include <optional>
#include <vector>

#include "platform/image.h"
#include "platform/utf8.h"
#include "print/printing.h"
#include "print/progress.h"
#include "print/raster.h"

namespace zev {
namespace {

// Room for a write short of one byte, the rows that complete it, and the heads of the two
// commands those rows may begin (a raster of width 1 has a row of 1 byte).
constexpr uint32_t kSendBuffer = kWritePiece + kPrintWidth / 8 + 2 * kRasterHeadSize;

// The rows made between two looks at the link's interrupt.
constexpr uint64_t kBandRows = 8;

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
  std::unique_ptr<platform::Bitmap> image = platform::load_bitmap(path, &status, &memory_);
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
      scaled.emplace(*image, w, static_cast<int32_t>(h), &helper_, platform::ScaleSharing{},
                     &memory_);
    } catch (const std::bad_alloc&) {
    }
  }
  if (!scaled) {
    platform::trace("* Error : CZevPtr : PrintBitmap Data Error");
    return ZEV_ERR_RASTER;
  }

  int32_t result = ZEV_OK;
  std::pmr::vector<uint8_t> buffer(kSendBuffer, &memory_);
  uint32_t used =
      static_cast<uint32_t>(put_raster_prefix(buffer.data(), alignment) - buffer.data());

  // The writes are those that one Write of the prefix and the whole raster would make; none
  // waits for the line, which is drained once after the last, so that the line never waits
  // for the next write. The raster goes out even after a short prefix; a write that does not
  // go out whole ends the sending.
  const uint32_t row_bytes = raster_row_bytes(w);
  bool prefix_sent = false;
  uint64_t raster_sent = 0;
  bool cut = false;
  auto send = [&](uint32_t count) {
    uint32_t from = 0;
    if (!prefix_sent) {
      prefix_sent = true;
      const uint32_t sent = link_.write(buffer.data(), count, false);
      if (sent >= kRasterPrefixSize) {
        raster_sent += sent - kRasterPrefixSize;
        from = count;
        if (sent < count) cut = true;
      } else {
        platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d", static_cast<int>(sent));
        result = ZEV_ERR_WRITE;
        from = kRasterPrefixSize;
      }
    }
    if (from < count) {
      const uint32_t sent = link_.write(buffer.data() + from, count - from, false);
      raster_sent += sent;
      if (sent < count - from) cut = true;
    }
    if (cut) {
      platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d",
                      static_cast<int>(raster_sent));
      result = ZEV_ERR_WRITE;
    }
    std::memmove(buffer.data(), buffer.data() + count, used - count);
    used -= count;
  };
  // Rows are made a band at a time, between which a close from another thread ends the
  // print and the progress is told; the writes stay those of whole pieces.
  ProgressTicker ticker(progress_);
  for (uint32_t y = 0; y < h && !cut;) {
    if (link_.interrupted()) {
      platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d",
                      static_cast<int>(raster_sent));
      result = ZEV_ERR_WRITE;
      cut = true;
      break;
    }
    ticker.tick(y, static_cast<uint64_t>(h));
    const uint32_t rows = static_cast<uint32_t>(
        std::min<uint64_t>({static_cast<uint64_t>(h) - y, kBandRows,
                            (kWritePiece - used + row_bytes - 1) / row_bytes}));
    used += build_raster_rows(*scaled, w, static_cast<int32_t>(h), level, y, rows,
                              buffer.data() + used);
    y += rows;
    if (used >= kWritePiece && (y < h || used % kWritePiece != 0)) {
      send(used / kWritePiece * kWritePiece);
    }
  }
  if (!cut && used > 0) send(used);
  if (!cut) {
    // What the line has not taken in time counts as not sent.
    const size_t queued = link_.drain_output();
    if (queued > 0) {
      raster_sent = queued < raster_sent ? raster_sent - queued : 0;
      platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d",
                      static_cast<int>(raster_sent));
      result = ZEV_ERR_WRITE;
    }
  }
  if (scaled->failed() && result == ZEV_OK) {
    platform::trace("* Error : CZevPtr : PrintBitmap Handle Failed");
    say("a read of the file failed while its rows were read");
    result = ZEV_ERR_BITMAP_LOAD;
  }
  if (result == ZEV_OK) ticker.tick(static_cast<uint64_t>(h), static_cast<uint64_t>(h));
  return result;
}

}  // namespace zev
