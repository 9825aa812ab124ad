// SPDX-License-Identifier: MIT
// The raster image command (GS v 0) built from a scaled image, rows at a time, so that a
// bitmap goes out while it is made.
#pragma once

#include <cstdint>

#include "platform/bitmap.h"

namespace zev {

// Builds rows row .. row + rows - 1 of the raster command(s) for the w x h image that image
// streams out (its next rows rows) into out, with the head of a command before each row that
// begins one (a command holds at most 65535 rows); returns the bytes built. A dot is black
// when a channel is at or below the threshold that level (percent) gives.
uint32_t build_raster_rows(platform::ScaledImage& image, int32_t w, int32_t h, int32_t level,
                           uint32_t row, uint32_t rows, uint8_t* out);

}  // namespace zev
