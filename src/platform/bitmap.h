// Loading BMP files and scaling them: the stand-in for the graphics services that bitmap
// printing needs. It decodes every Windows BMP layout itself and knows nothing of printers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zev::platform {

// The most dots (width x height) an image may have: 2^25, about 33.5 million, which holds a
// 24-megapixel photograph. Larger images load as nothing, so that a file that lies about its
// size can never make the reader allocate more than a few hundred megabytes.
constexpr uint64_t kMaxBitmapDots = uint64_t{1} << 25;
// The largest file read: enough for the largest image at 32 bits per dot, plus headers and
// colour table with room to spare.
constexpr uint64_t kMaxBitmapFileBytes = kMaxBitmapDots * 4 + (uint64_t{1} << 20);

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// A decoded BMP image. It holds the one full-size copy of the image: the file's own dot
// rows for uncompressed layouts, or one colour index per dot for run-length layouts. Rows
// are decoded into colours only when asked for, one at a time.
class Bitmap {
 public:
  // Decodes a BMP file image; null when the bytes are not a BMP this reader accepts
  // (truncated, inconsistent sizes, unknown layout, more than kMaxBitmapDots dots).
  static std::unique_ptr<Bitmap> decode(std::vector<uint8_t> file);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Writes the colours of row y (0 is the top row) into out[0 .. width()).
  void read_row(int32_t y, Rgb* out) const;

 private:
  enum class Storage { kPacked, kIndexed };
  Bitmap() = default;

  int32_t width_ = 0;
  int32_t height_ = 0;
  Storage storage_ = Storage::kPacked;
  std::vector<uint8_t> data_;  // the file (kPacked) or one index per dot, top-down (kIndexed)
  size_t pixel_offset_ = 0;    // kPacked: where the dot rows start in data_
  size_t stride_ = 0;          // kPacked: bytes per stored row
  bool top_down_ = false;      // kPacked: the first stored row is the top one
  uint16_t bits_ = 0;          // bits per dot as stored
  std::vector<Rgb> palette_;   // at least 2^bits entries for indexed layouts
  uint32_t masks_[3] = {};     // red, green, blue bit fields of 16- and 32-bit dots
};

// Loads a BMP file by its UTF-16 path (converted to UTF-8 for the file system). Null for a
// null or unconvertible path, a missing or unreadable file, anything but a regular file, a
// file larger than kMaxBitmapFileBytes, or contents that do not decode.
std::unique_ptr<Bitmap> load_bitmap(const char16_t* path);

// Converts zero-terminated UTF-16 into UTF-8; false on an unpaired surrogate.
bool utf16_to_utf8(const char16_t* text, std::string* out);

// The image scaled to width x height, handed out one row at a time from the top. The filter
// is area averaging: each output dot is the mean colour of the source area it covers, with
// partly covered source dots weighted by the covered fraction. Shrinking a large logo to
// the printer's width so keeps lines and strokes thinner than the scale step as grey that
// the threshold still turns black, where dropping dots would lose them. At its own size
// the image is copied dot for dot. Only one source row and one output row are held.
class ScaledImage {
 public:
  // Holds one source row, one output row and a weight per source column; with a width or
  // height of 0 there are no rows and nothing is held.
  ScaledImage(const Bitmap& source, int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The next row's colours (width() of them), valid until the next call; null after the
  // last row.
  const Rgb* next_row();

 private:
  // The source columns that one output column covers, and where their weights start.
  struct Span {
    uint32_t first = 0;
    uint32_t count = 0;
    size_t weight = 0;
  };
  const uint64_t* scaled_source_row(uint32_t y);

  const Bitmap& source_;
  int32_t width_;
  int32_t height_;
  int32_t next_ = 0;
  bool identity_ = false;
  std::vector<Span> columns_;
  std::vector<uint32_t> column_weights_;
  std::vector<Rgb> source_row_;
  std::vector<uint64_t> scaled_row_;  // the cached source row, scaled across (3 per dot)
  int64_t scaled_row_index_ = -1;
  std::vector<uint64_t> sums_;
  std::vector<Rgb> out_;
};

}  // namespace zev::platform
