// SPDX-License-Identifier: MIT
// The printer's raster image command (GS v 0): its bounds, its head, and its rows built from a
// scaled image, rows at a time, so that a bitmap goes out while it is made.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/bitmap.h"
#include "zev.h"

namespace zev {

constexpr int32_t kPrintWidth = ZEV_PRINT_WIDTH;  // the widest raster the printer takes, in dots
constexpr uint32_t kRasterHeadSize = 8;
// The row count of one command is 16 bits; taller rasters go out as several commands, one
// below the other.
constexpr uint64_t kMaxCommandRows = 65535;
// The largest raster sent, 16 MiB: at 384 dots about 350 000 rows, some 40 m of paper.
constexpr uint64_t kMaxRasterBytes = uint64_t{16} << 20;

constexpr uint32_t raster_row_bytes(int32_t width) { return static_cast<uint32_t>(width + 7) / 8; }

// The bytes of the commands for a width x height raster, heads included.
constexpr uint64_t raster_length(int32_t width, uint64_t height) {
  return kRasterHeadSize * ((height + kMaxCommandRows - 1) / kMaxCommandRows) +
         uint64_t{raster_row_bytes(width)} * height;
}

// Writes the head of a command of `rows` rows of `row_bytes` bytes: 1D 76 30 00 xL xH yL yH.
inline uint8_t* put_raster_head(uint8_t* at, uint32_t row_bytes, uint32_t rows) {
  const uint8_t head[kRasterHeadSize] = {0x1D,
                                         0x76,
                                         0x30,
                                         0x00,
                                         static_cast<uint8_t>(row_bytes & 0xFF),
                                         static_cast<uint8_t>(row_bytes >> 8),
                                         static_cast<uint8_t>(rows & 0xFF),
                                         static_cast<uint8_t>(rows >> 8)};
  for (uint8_t byte : head) *at++ = byte;
  return at;
}

// Before row y of a raster `height` rows tall, the head of the command that row begins (every
// kMaxCommandRows rows); at as it stands for the other rows.
inline uint8_t* put_raster_head_at_row(uint8_t* at, uint32_t row_bytes, uint64_t y,
                                       uint64_t height) {
  if (y % kMaxCommandRows != 0) return at;
  return put_raster_head(at, row_bytes,
                         static_cast<uint32_t>(std::min(height - y, kMaxCommandRows)));
}

// What goes before a raster: two zero bytes and ESC a n, n 1 for centred, 2 for right-aligned
// and 0 (left) for any other alignment.
constexpr uint32_t kRasterPrefixSize = 5;
inline uint8_t* put_raster_prefix(uint8_t* at, int32_t alignment) {
  const uint8_t n = alignment == ZEV_ALIGN_CENTER ? 1 : alignment == ZEV_ALIGN_RIGHT ? 2 : 0;
  const uint8_t prefix[kRasterPrefixSize] = {0x00, 0x00, 0x1B, 0x61, n};
  for (uint8_t byte : prefix) *at++ = byte;
  return at;
}

// Builds rows row .. row + rows - 1 of the raster command(s) for the w x h image that image
// streams out (its next rows rows) into out, with the head of a command before each row that
// begins one; returns the bytes built. A dot is black when a channel is at or below the
// threshold that level (percent) gives.
uint32_t build_raster_rows(platform::ScaledImage& image, int32_t w, int32_t h, int32_t level,
                           uint32_t row, uint32_t rows, uint8_t* out);

}  // namespace zev
