// SPDX-License-Identifier: MIT
// Reading pictures for printing: PNG, JPEG, GIF and BMP files decoded into grey levels over
// white paper. The decoders are well-kept libraries (libpng, libjpeg-turbo, giflib) and a
// BMP reader of our own; every one of them is bounded in memory and time, and turns a
// damaged or hostile file into a message, never a crash.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zev::cli {

// A picture as grey levels, one byte per dot, rows top to bottom: 0 black, 255 white.
// Transparent parts are already white, as on paper.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;

  uint8_t at(int x, int y) const { return dots[static_cast<size_t>(y) * width + x]; }
};

enum class ImageError {
  kNone,
  kMissing,        // no such file
  kUnreadable,     // the file exists but cannot be read (permissions, a directory, ...)
  kUnknownFormat,  // not PNG, JPEG, GIF or BMP
  kDamaged,        // the format is known but the contents are broken or truncated
  kTooLarge,       // more dots or bytes than the limits allow
};

struct ImageLimits {
  // The most dots a decoded picture may have: 2^26, about 67 million (a 64-megapixel
  // photograph), one byte each.
  uint64_t max_dots = uint64_t{1} << 26;
  uint64_t max_file_bytes = uint64_t{256} << 20;
  // The most memory a decoder may take for its own work beyond the picture (the
  // coefficients of a progressive JPEG).
  uint64_t max_decoder_bytes = uint64_t{512} << 20;
};

struct DecodedImage {
  GreyImage image;
  ImageError error = ImageError::kNone;
  std::string format;   // "PNG", "JPEG", "GIF", "BMP"; empty when unknown
  std::string message;  // why it failed, in words
};

// Decodes a picture, telling the format by its first bytes, not by a file name. A decoder
// that can shrink while it decodes (JPEG) keeps at least min_width dots across, so that a
// large photograph costs no more than the print needs; 0 decodes at full size.
DecodedImage decode_image(std::span<const uint8_t> bytes, int min_width,
                          const ImageLimits& limits = {});

// Reads a file and decodes it. kMissing and kUnreadable come from opening and reading.
DecodedImage load_image(const std::string& path, int min_width, const ImageLimits& limits = {});

// The decoders behind decode_image, one per format; each fills `out` or sets its error.
void decode_png(std::span<const uint8_t> bytes, const ImageLimits& limits, DecodedImage& out);
void decode_jpeg(std::span<const uint8_t> bytes, int min_width, const ImageLimits& limits,
                 DecodedImage& out);
void decode_gif(std::span<const uint8_t> bytes, const ImageLimits& limits, DecodedImage& out);
void decode_bmp(std::span<const uint8_t> bytes, const ImageLimits& limits, DecodedImage& out);

// The grey of a colour as the eye weighs it (ITU-R BT.601), and the colour over white paper
// at the given opacity (0 transparent, 255 opaque).
uint8_t grey_of(uint8_t r, uint8_t g, uint8_t b);
uint8_t over_white(uint8_t grey, uint8_t alpha);

// Sets the error of `out` to kTooLarge when width x height exceeds the limits, and to
// kDamaged for a size of 0; true when the size is acceptable.
bool check_size(uint64_t width, uint64_t height, const ImageLimits& limits, DecodedImage& out);

}  // namespace zev::cli
