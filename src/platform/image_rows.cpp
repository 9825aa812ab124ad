// SPDX-License-Identifier: MIT
// What decoded rows go through before the scaler: turned upright by their orientation, and
// dressed as the file of a top-down 24-bit BMP, which the reader and the scaler take as any
// other, decoding a row only when the reader comes to it.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/image.h"

namespace zev::platform {
namespace {

// Orientation 2: each row mirrored, as it comes.
class MirroredRows final : public ImageRows {
 public:
  explicit MirroredRows(std::unique_ptr<ImageRows> source) : source_(std::move(source)) {
    width_ = source_->width();
    height_ = source_->height();
  }
  bool read_row(Rgb* out) override {
    if (!source_->read_row(out)) {
      status_ = source_->status();
      return false;
    }
    std::reverse(out, out + width_);
    return true;
  }

 private:
  std::unique_ptr<ImageRows> source_;
};

// Orientations 3 to 8: the stored image held whole, and each upright row gathered from it.
class TurnedRows final : public ImageRows {
 public:
  TurnedRows(int orientation, int32_t width, int32_t height, std::vector<Rgb> dots)
      : orientation_(orientation),
        stored_width_(width),
        stored_height_(height),
        dots_(std::move(dots)) {
    const bool swap = orientation_swaps_sides(orientation);
    width_ = swap ? height : width;
    height_ = swap ? width : height;
  }
  bool read_row(Rgb* out) override {
    if (next_ >= height_) return false;
    const int64_t y = next_++;
    const int64_t w = stored_width_, h = stored_height_;
    for (int64_t x = 0; x < width_; ++x) {
      int64_t sx = x, sy = y;  // where the upright dot (x, y) is stored
      switch (orientation_) {
        case 3:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y, sy = x;
          break;
        case 6:
          sx = y, sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y, sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y, sy = x;
          break;
      }
      out[x] = dots_[static_cast<size_t>(sy * w + sx)];
    }
    return true;
  }

 private:
  int orientation_;
  int32_t stored_width_;
  int32_t stored_height_;
  std::vector<Rgb> dots_;
  int32_t next_ = 0;
};

constexpr size_t kBmpHeadersSize = 14 + 40;
// Where the dots begin: past the first bytes the reader reads as headers, so that reading
// those decodes nothing.
constexpr uint64_t kDotsAt = 2048;

void put_le(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

class RowsFile final : public BitmapFile {
 public:
  explicit RowsFile(std::unique_ptr<ImageRows> rows)
      : rows_(std::move(rows)),
        stride_((static_cast<uint64_t>(rows_->width()) * 3 + 3) / 4 * 4),
        row_(static_cast<size_t>(rows_->width())),
        bytes_(static_cast<size_t>(stride_), 0) {
    uint8_t* h = headers_;
    h[0] = 'B', h[1] = 'M';
    put_le(h + 10, static_cast<uint32_t>(kDotsAt), 4);
    put_le(h + 14, 40, 4);
    put_le(h + 18, static_cast<uint32_t>(rows_->width()), 4);
    put_le(h + 22, static_cast<uint32_t>(-rows_->height()), 4);  // top-down
    put_le(h + 26, 1, 2);                                        // planes
    put_le(h + 28, 24, 2);                                       // bits per dot
  }

  const ImageRows& rows() const { return *rows_; }
  std::shared_ptr<BitmapFile> for_another_reader() override { return nullptr; }
  uint64_t size() const override {
    return kDotsAt + stride_ * static_cast<uint64_t>(rows_->height());
  }

  bool read(uint64_t offset, uint8_t* out, size_t count) override {
    if (offset > size() || count > size() - offset) return false;
    while (count > 0) {
      size_t n;
      if (offset < kDotsAt) {
        n = static_cast<size_t>(std::min<uint64_t>(count, kDotsAt - offset));
        for (size_t i = 0; i < n; ++i) {
          out[i] = offset + i < kBmpHeadersSize ? headers_[offset + i] : 0;
        }
      } else {
        const uint64_t y = (offset - kDotsAt) / stride_, in_row = (offset - kDotsAt) % stride_;
        if (!bring(y)) return false;
        n = static_cast<size_t>(std::min<uint64_t>(count, stride_ - in_row));
        std::memcpy(out, bytes_.data() + in_row, n);
      }
      out += n, offset += n, count -= n;
    }
    return true;
  }

 private:
  // Makes bytes_ hold stored row y, decoding the rows up to it; false for a row behind it
  // or one that does not decode.
  bool bring(uint64_t y) {
    if (y + 1 == decoded_) return true;
    if (y < decoded_) return false;
    for (; decoded_ <= y; ++decoded_) {
      if (!rows_->read_row(row_.data())) return false;
    }
    uint8_t* p = bytes_.data();
    for (const Rgb& c : row_) *p++ = c.b, *p++ = c.g, *p++ = c.r;
    return true;
  }

  std::unique_ptr<ImageRows> rows_;
  uint64_t stride_;
  std::vector<Rgb> row_;
  std::vector<uint8_t> bytes_;  // the last row decoded, as stored in the file
  uint64_t decoded_ = 0;        // rows decoded so far
  uint8_t headers_[kBmpHeadersSize] = {};
};

}  // namespace

bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

std::unique_ptr<ImageRows> turn_upright(std::unique_ptr<ImageRows> rows, int orientation,
                                        ImageStatus* status) {
  if (orientation < 2 || orientation > 8) return rows;
  if (orientation == 2) return std::make_unique<MirroredRows>(std::move(rows));
  const uint64_t dots =
      static_cast<uint64_t>(rows->width()) * static_cast<uint64_t>(rows->height());
  if (dots * sizeof(Rgb) > kMaxHeldImageBytes) {
    status->fail(ImageFault::kTooLarge, "turning the image upright (its Exif orientation is " +
                                            std::to_string(orientation) + ") would hold " +
                                            std::to_string(dots * sizeof(Rgb)) +
                                            " bytes, more than the " +
                                            std::to_string(kMaxHeldImageBytes) + " held at most");
    return nullptr;
  }
  std::vector<Rgb> held(static_cast<size_t>(dots));
  for (int32_t y = 0; y < rows->height(); ++y) {
    if (!rows->read_row(held.data() + static_cast<size_t>(y) * rows->width())) {
      status->take(rows->status());
      status->fail(ImageFault::kTruncated, "the image has fewer rows than its header says");
      return nullptr;
    }
  }
  return std::make_unique<TurnedRows>(orientation, rows->width(), rows->height(), std::move(held));
}

std::unique_ptr<BitmapFile> rows_as_bmp_file(std::unique_ptr<ImageRows> rows,
                                             const ImageRows** view) {
  auto file = std::make_unique<RowsFile>(std::move(rows));
  if (view) *view = &file->rows();
  return file;
}

}  // namespace zev::platform
