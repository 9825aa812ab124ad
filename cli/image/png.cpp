// SPDX-License-Identifier: MIT
// PNG through libpng's simplified reader: any colour type, bit depth and interlacing comes
// out as 8-bit grey, composed over white where the picture is transparent.
#include <png.h>

#include "decode.h"

namespace zev::cli {

void decode_png(std::span<const uint8_t> bytes, const ImageLimits& limits, DecodedImage& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const auto fail = [&](const char* what) {
    out.error = ImageError::kDamaged;
    out.message = std::string(what) + (image.message[0] ? ": " : "") + image.message;
    png_image_free(&image);
  };
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return fail("the PNG header does not read");
  }
  if (!check_size(image.width, image.height, limits, out)) {
    png_image_free(&image);
    return;
  }
  image.format = PNG_FORMAT_GRAY;
  GreyImage& grey = out.image;
  grey.width = static_cast<int>(image.width);
  grey.height = static_cast<int>(image.height);
  grey.dots.assign(PNG_IMAGE_SIZE(image), 255);
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, grey.dots.data(), 0, nullptr)) {
    return fail("the PNG does not decode");
  }
  png_image_free(&image);
}

}  // namespace zev::cli
