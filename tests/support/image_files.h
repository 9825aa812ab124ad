// SPDX-License-Identifier: MIT
// Image files made by tests: PNG and GIF written here byte for byte (so that hand-made
// damage and lies are easy, and Windows tests have them too), JPEG through libjpeg where it
// is at hand (POSIX), and the images kept in tests/images.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image.h"
#include "support/bmp_writer.h"

namespace zev::platform {
// Faults by name in test failures.
void PrintTo(ImageFault fault, std::ostream* out);
}  // namespace zev::platform

namespace zev::test {

// An image file opened as printing opens it, at a print width, and its status.
struct OpenedImage {
  std::unique_ptr<platform::ImageFile> image;
  platform::ImageStatus status;
};
OpenedImage open_image(const std::string& path, int32_t width = 384);
// The same, then every row read: the status is that of whatever failed.
OpenedImage read_whole_image(const std::string& path, int32_t width = 384);

bool same_colour(platform::Rgb a, platform::Rgb b);
std::string colour_text(platform::Rgb c);  // "(r,g,b)"

// An image kept in tests/images (logo.png, photo.jpg, turned.jpg, frames.gif; see
// make_images.py there), built into the tests.
const std::vector<uint8_t>& kept_image(const std::string& name);

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};
using RgbaImage = std::vector<Rgba>;  // width x height dots, top row first

enum class PngColour { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

struct PngLayout {
  PngColour colour = PngColour::kRgba;
  int depth = 8;            // 1, 2, 4 or 8 for grey and palette; 8 or 16 for the others
  bool interlaced = false;  // Adam7
};

// Writes the image as a PNG with uncompressed (stored) zlib blocks. Grey layouts take each
// dot's red as its grey; a palette holds the image's distinct colours in order of first
// appearance (with their opacity in a tRNS chunk when any is below 255).
std::vector<uint8_t> write_png(int32_t width, int32_t height, const RgbaImage& dots,
                               PngLayout layout = {});
// Appends a chunk (length, type, data, CRC) to a PNG file's bytes.
void add_png_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data);
// A PNG signature and a header chunk that claims any size (8-bit RGBA), and nothing else.
std::vector<uint8_t> png_header(uint32_t width, uint32_t height);

struct GifLayout {
  int32_t screen_width = 0;  // 0: the frame's
  int32_t screen_height = 0;
  int32_t left = 0;  // the first frame's place on the screen
  int32_t top = 0;
  bool interlaced = false;
  int transparent = -1;  // a colour index that is transparent, or -1
  int frames = 1;        // frames after the first repeat it in the colour of index 1
};

// Writes a GIF89a of palette indices (a 256-entry global table from `palette`, padded with
// black), its LZW data made of literal codes between clear codes.
std::vector<uint8_t> write_gif(int32_t width, int32_t height, const std::vector<uint8_t>& indices,
                               const std::vector<platform::Rgb>& palette, GifLayout layout = {});

#if !defined(_WIN32)
struct JpegLayout {
  int quality = 95;
  bool grey = false;
  bool progressive = false;  // libjpeg's own progression
  int scans = 0;             // a grey progressive image of exactly this many scans (>= 64)
  int orientation = 0;       // an Exif block with this orientation, when not 0
};
// Writes the image as a JPEG through libjpeg; an image of one dot stands for one colour all
// over (so that a large file needs no large image).
std::vector<uint8_t> write_jpeg(int32_t width, int32_t height, const Image& dots,
                                JpegLayout layout = {});
#endif

}  // namespace zev::test
