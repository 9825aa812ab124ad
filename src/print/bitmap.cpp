// SPDX-License-Identifier: MIT
// Bitmap printing: a BMP file loaded, scaled to the print width, cut into black and white
// dots by a brightness threshold and sent as GS v 0 raster image commands. The raster goes
// out while it is made, a piece at a time, so that the line starts at once.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/image.h"
#include "printer/zev_ptr.h"

namespace zev {
namespace {

constexpr int32_t kPrintWidth = 384;  // the widest raster the printer takes
constexpr int32_t kFullWidth = -1;    // nWidth: print at 384 dots
constexpr int32_t kOwnWidth = -2;     // nWidth: print at the image's own width
constexpr uint32_t kHeadSize = 8;
constexpr uint32_t kPrefixSize = 5;
// The row count of one raster command is 16 bits; taller images go out as several
// commands, one below the other.
constexpr uint64_t kMaxCommandRows = 65535;
// The largest raster sent, 16 MiB: at 384 dots about 350 000 rows, some 40 m of paper.
// Anything larger is refused as a raster that cannot be made.
constexpr uint64_t kMaxRasterBytes = uint64_t{16} << 20;
// The raster is sent in the pieces of 128 bytes that Write cuts, each as soon as it is made.
constexpr uint32_t kSendPiece = 128;
// Room for a piece short of one byte, the rows that complete it and a command head.
constexpr uint32_t kSendBuffer = 2 * kSendPiece + kPrintWidth / 8 + kHeadSize;

uint32_t bytes_per_row(int32_t w) { return static_cast<uint32_t>(w / 8 + (w % 8 != 0 ? 1 : 0)); }

uint64_t command_count(uint64_t h) { return (h + kMaxCommandRows - 1) / kMaxCommandRows; }

// The length of the raster commands for a w x h image.
uint64_t raster_length(int32_t w, uint64_t h) {
  return kHeadSize * command_count(h) + uint64_t{bytes_per_row(w)} * h;
}

}  // namespace

uint32_t CZevPtr::prnRasterImage(platform::ScaledImage& dcB, int32_t w, int32_t h, int32_t nLevel,
                                 uint32_t nRow, uint32_t nRows, uint8_t* pbRaster) {
  // Computed wide so that no nLevel overflows; the division drops the remainder toward zero.
  // A dot is white only when all three channels are greater than t, so one table of "at or
  // below t" per channel value answers the signed comparisons for any t.
  const int64_t t = int64_t{nLevel} * 255 / 100;
  uint8_t dark[256];
  for (int v = 0; v < 256; ++v) dark[v] = v <= t ? 1 : 0;
  const uint32_t row_bytes = bytes_per_row(w);
  uint8_t* at = pbRaster;
  for (uint32_t y = nRow; y < nRow + nRows; ++y) {
    if (y % kMaxCommandRows == 0) {
      const uint32_t rows =
          static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(h) - y, kMaxCommandRows));
      const uint8_t head[kHeadSize] = {0x1D,
                                       0x76,
                                       0x30,
                                       0x00,
                                       static_cast<uint8_t>(row_bytes & 0xFF),
                                       static_cast<uint8_t>(row_bytes >> 8),
                                       static_cast<uint8_t>(rows & 0xFF),
                                       static_cast<uint8_t>(rows >> 8)};
      at = std::copy(head, head + kHeadSize, at);
    }
    const platform::Rgb* dots = dcB.next_row();
    std::memset(at, 0, row_bytes);
    // A row the file would not give prints white.
    if (dots && !dcB.failed()) {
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
  return static_cast<uint32_t>(at - pbRaster);
}

int CZevPtr::cPrintBitmap(const char16_t* pszFileName, int32_t nWidth, int32_t nAlignment,
                          int32_t nLevel) {
  if (m_nState != kStateReady) return kNotReady;

  // A file beyond the reader's limits has a result of its own; all else that does not load
  // is 400.
  platform::ImageStatus status;
  std::unique_ptr<platform::Bitmap> image = platform::load_bitmap(pszFileName, &status);
  if (!image) {
    platform::trace("* Error : CZevPtr : PrintBitmap Handle Failed");
    return status.fault == platform::ImageFault::kTooLarge ? kImageTooLarge : kBitmapLoadFailed;
  }
  const int32_t W = image->width();
  const int32_t H = image->height();

  int32_t w = nWidth == kFullWidth ? kPrintWidth : nWidth == kOwnWidth ? W : nWidth;
  if (w > kPrintWidth) w = kPrintWidth;
  // Widths of 0 and below (other than -1 and -2) have no image to make, and neither has an
  // image so much wider than tall that it shrinks to no row.
  const int64_t h = w > 0 ? int64_t{H} * w / W : 0;

  // Everything the raster needs is made before its first byte is sent.
  std::optional<platform::ScaledImage> dcB;
  if (w > 0 && h > 0 && raster_length(w, static_cast<uint64_t>(h)) <= kMaxRasterBytes) {
    try {
      dcB.emplace(*image, w, static_cast<int32_t>(h));
    } catch (const std::bad_alloc&) {
    }
  }
  if (!dcB) {
    platform::trace("* Error : CZevPtr : PrintBitmap Data Error");
    return kRasterFailed;
  }

  int result = kOk;
  const uint8_t a = nAlignment == 1 ? 1 : nAlignment == 2 ? 2 : 0;
  const uint8_t prefix[kPrefixSize] = {0x00, 0x00, 0x1B, 0x61, a};
  // Neither the prefix nor a piece of the raster but its last waits for the line to take it
  // (see below), so that the line never waits for the next piece.
  uint32_t sent = Write(prefix, kPrefixSize, false);
  if (sent < kPrefixSize) {
    platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d", static_cast<int>(sent));
    result = kWriteFailed;
  }

  // The raster goes out even after a short prefix, each piece as soon as its rows are made.
  // The pieces are those that one Write of the whole raster would send, so the line sees the
  // same writes, and only the last waits for the line to take everything, as that one Write
  // did; a piece that does not go out whole ends the sending.
  const uint32_t row_bytes = bytes_per_row(w);
  uint8_t buffer[kSendBuffer];
  uint32_t used = 0;
  uint64_t raster_sent = 0;
  bool cut = false;
  auto send = [&](uint32_t count, bool last) {
    sent = Write(buffer, count, last);
    raster_sent += sent;
    if (sent < count) {
      platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d",
                      static_cast<int>(raster_sent));
      result = kWriteFailed;
      cut = true;
    }
    std::memmove(buffer, buffer + count, used - count);
    used -= count;
  };
  for (uint32_t y = 0; y < h && !cut;) {
    const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(
        static_cast<uint64_t>(h) - y, (kSendPiece - used + row_bytes - 1) / row_bytes));
    used += prnRasterImage(*dcB, w, static_cast<int32_t>(h), nLevel, y, rows, buffer + used);
    y += rows;
    if (used >= kSendPiece && (y < h || used % kSendPiece != 0)) {
      send(used / kSendPiece * kSendPiece, false);
    }
  }
  if (!cut && used > 0) send(used, true);
  if (dcB->failed() && result == kOk) {
    platform::trace("* Error : CZevPtr : PrintBitmap Handle Failed");
    result = kBitmapLoadFailed;
  }
  return result;
}

}  // namespace zev
