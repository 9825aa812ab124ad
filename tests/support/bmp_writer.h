// SPDX-License-Identifier: MIT
// A small BMP writer for tests: writes an image in any layout the reader accepts, so that
// reader and printing tests build their own files, and helpers to damage them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace zev::test {

using Image = std::vector<platform::Rgb>;  // width x height dots, top row first

inline constexpr platform::Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

enum class BmpHeader { kCore = 12, kInfo = 40, kV2 = 52, kV3 = 56, kV4 = 108, kV5 = 124 };
enum class BmpCompression { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

struct BmpLayout {
  uint16_t bits = 24;
  BmpHeader header = BmpHeader::kInfo;
  BmpCompression compression = BmpCompression::kRgb;
  bool top_down = false;
  std::array<uint32_t, 4> masks = {};  // red, green, blue, alpha of bit-field layouts
  uint32_t colours_used = 0;           // written into the header; 0: a full table
};

// Writes the image; indexed layouts get a colour table of the image's distinct colours in
// order of first appearance (which must fit), 16- and 32-bit dots are quantised to their
// masks (5-5-5 and 8-8-8 without bit fields). Run-length layouts use both encoded and
// absolute runs and end every row, the last included, with an end-of-line mark.
std::vector<uint8_t> write_bmp(int32_t width, int32_t height, const Image& dots,
                               const BmpLayout& layout);

// An image of one colour.
Image solid(int32_t width, int32_t height, platform::Rgb colour);

// A random image that the layout holds exactly: runs of a colour and stretches of noise in
// every row, in colours from a random table of at most 2^bits for indexed layouts, of
// channel values the masks keep for 16- and 32-bit ones.
Image random_image(int32_t width, int32_t height, const BmpLayout& layout, std::mt19937& random);

// The image scaled to to_width x to_height by the definition of area averaging, dot by dot:
// each output dot is the mean of the source dots it covers, weighted by the area covered,
// rounded down. Slow, and independent of the library's scaler.
Image reference_scale(const Image& dots, int32_t width, int32_t height, int32_t to_width,
                      int32_t to_height);

void put_u16(std::vector<uint8_t>& file, size_t at, uint16_t value);
void put_u32(std::vector<uint8_t>& file, size_t at, uint32_t value);

// A fresh directory under the system's temporary directory, only for its owner, removed with
// its contents when the object goes. Its path is UTF-8.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes bytes into the named file inside; returns its full path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::string path_;
};

// A path written as UTF-8, for the file system (which on Windows takes it as UTF-16).
std::filesystem::path file_path(const std::string& utf8);

// The whole of a file, by its UTF-8 path; empty when it cannot be read.
std::string read_file(const std::string& path);

// UTF-8 text as UTF-16 (for paths handed to the library).
std::u16string utf16(const std::string& text);

}  // namespace zev::test
