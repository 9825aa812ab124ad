// SPDX-License-Identifier: MIT
// Turning a grey picture into the printer's black dots: scaled to the print width by area
// averaging, then error diffusion (Floyd-Steinberg or Atkinson) or a plain threshold, and
// written as a 1-bit BMP that the library prints dot for dot.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "decode.h"

namespace zev::cli {

enum class Dither { kFloydSteinberg, kAtkinson, kThreshold };

// floyd-steinberg (or fs), atkinson, threshold.
std::optional<Dither> parse_dither(std::string_view text);

// Black and white dots, packed eight to a byte with the leftmost in the high bit, 1 black.
struct DotImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;

  size_t bytes_per_row() const { return (static_cast<size_t>(width) + 7) / 8; }
  bool black(int x, int y) const {
    return bits[static_cast<size_t>(y) * bytes_per_row() + x / 8] & (0x80 >> (x % 8));
  }
};

// The longest picture printed, in dot rows: five raster commands of 65535 rows, 15.7 MB of
// dots at 384 across (some 40 m of paper), within the library's 16 MiB raster.
constexpr uint64_t kMaxPrintRows = 5 * 65535;

// The height of a picture scaled to `width` dots across, at least 1.
uint64_t scaled_height(const GreyImage& image, int width);

// Scales the picture to width x height(width) and turns it into dots. `level` is 0 to 100:
// with a threshold, the grey at or below level% of white prints black (50 by default); with
// error diffusion, a brightness shift, 50 the picture as it is, each step below lighter and
// above darker by 2% of the grey scale (0 all white, 100 all black). The scaled height must
// be at most kMaxPrintRows.
DotImage make_dots(const GreyImage& image, int width, Dither dither, int level);

// The dots as a BMP file of 1 bit per dot: a two-colour table (0 black, 1 white), bottom-up.
std::vector<uint8_t> write_bmp_1bit(const DotImage& dots);

}  // namespace zev::cli
