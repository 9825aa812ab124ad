// SPDX-License-Identifier: MIT
// Fuzzes the zev tool's picture reading (PNG, JPEG, GIF and BMP, told apart by their first
// bytes) and the dot making behind it: any bytes give a picture or a message, never a crash,
// an over-read or more memory than the limits allow.
#include <cstdint>
#include <cstdlib>

#include "decode.h"
#include "dither.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small limits keep every run fast; the checks behind them are the same at any size.
  zev::cli::ImageLimits limits;
  limits.max_dots = uint64_t{1} << 22;
  limits.max_decoder_bytes = uint64_t{64} << 20;
  const int min_width = size ? (data[0] % 4) * 128 : 0;
  const zev::cli::DecodedImage decoded = zev::cli::decode_image({data, size}, min_width, limits);
  if (decoded.error != zev::cli::ImageError::kNone) {
    if (decoded.message.empty() || !decoded.image.dots.empty()) std::abort();
    return 0;
  }
  const zev::cli::GreyImage& image = decoded.image;
  if (image.width <= 0 || image.height <= 0 ||
      image.dots.size() != static_cast<size_t>(image.width) * image.height) {
    std::abort();
  }
  // A few rows of dots at a narrow width, so that scaling and dithering see every picture.
  const int width = 1 + image.width % 64;
  if (zev::cli::scaled_height(image, width) <= 4096) {
    const zev::cli::DotImage dots =
        zev::cli::make_dots(image, width, zev::cli::Dither::kFloydSteinberg, 50);
    if (zev::cli::write_bmp_1bit(dots).size() < 62) std::abort();
  }
  return 0;
}
