// SPDX-License-Identifier: MIT
// PNG through libpng, a row at a time: every colour type and bit depth comes out as 8-bit
// RGBA, laid on white. An interlaced image, whose rows come in seven passes, is held whole
// while it is read.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/posix/image_decoders.h"

namespace zev::platform {
namespace {

// The most a chunk that is held may take: a palette has 768 bytes, its transparency 256.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{64} << 10;

class PngRows final : public ImageRows {
 public:
  explicit PngRows(std::unique_ptr<BitmapFile> file) : stream_(std::move(file)) {}
  ~PngRows() override {
    if (png_) png_destroy_read_struct(&png_, &info_, nullptr);
  }
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  // Reads the headers and sets the transformations; false with the status set.
  bool start() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
    if (!png_) return fail(ImageFault::kTooLarge, "there is not enough memory to decode it");
    info_ = png_create_info_struct(png_);
    if (!info_) return fail(ImageFault::kTooLarge, "there is not enough memory to decode it");
    if (setjmp(png_jmpbuf(png_))) return failed_in_libpng();
    // The limits, which the header was checked against before, for libpng to hold as well.
    png_set_user_limits(png_, static_cast<png_uint_32>(kMaxBitmapWidth),
                        static_cast<png_uint_32>(kMaxBitmapDots));
    // Only the header, the palette, its transparency and the image data are used: every
    // other chunk, known to libpng (text, colour profiles, ...) or not, is read past without
    // being held, however long it claims to be. What is kept is bounded, and nothing cached.
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png_, kMaxPngChunkBytes);
    png_set_chunk_cache_max(png_, 1);
    png_set_read_fn(png_, this, on_read);
    png_read_info(png_, info_);
    width_ = static_cast<int32_t>(png_get_image_width(png_, info_));
    height_ = static_cast<int32_t>(png_get_image_height(png_, info_));
    if (!within_limits(static_cast<uint64_t>(width_), static_cast<uint64_t>(height_), &status_)) {
      return false;
    }
    png_set_expand(png_);  // palettes and small greys to 8 bits, a transparent colour to alpha
    png_set_scale_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);  // opaque alpha where the image has none
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    if (png_get_rowbytes(png_, info_) != size_t{4} * static_cast<size_t>(width_)) {
      return fail(ImageFault::kTruncated, decoder_failure("PNG", "an unexpected row layout"));
    }
    if (passes_ > 1) {
      const uint64_t bytes = uint64_t{4} * static_cast<uint64_t>(width_) * height_;
      if (bytes > kMaxHeldImageBytes) {
        return fail(ImageFault::kTooLarge,
                    "the PNG image is interlaced, so it is held whole while it is read: " +
                        std::to_string(bytes) + " bytes, more than the " +
                        std::to_string(kMaxHeldImageBytes) + " held at most");
      }
    }
    row_.resize(size_t{4} * static_cast<size_t>(width_));
    return true;
  }

  bool read_row(Rgb* out) override {
    if (status_.failed() || next_ >= height_) return false;
    const uint8_t* rgba = nullptr;
    if (passes_ > 1) {
      if (held_.empty() && !read_all()) return false;
      rgba = held_.data() + size_t{4} * static_cast<size_t>(width_) * static_cast<size_t>(next_);
    } else {
      if (!read_next(row_.data())) return false;
      rgba = row_.data();
    }
    ++next_;
    for (int32_t x = 0; x < width_; ++x, rgba += 4) {
      out[x] = Rgb{over_white(rgba[0], rgba[3]), over_white(rgba[1], rgba[3]),
                   over_white(rgba[2], rgba[3])};
    }
    return true;
  }

 private:
  // The next row of a plain image.
  bool read_next(uint8_t* into) {
    if (setjmp(png_jmpbuf(png_))) return failed_in_libpng();
    png_read_row(png_, into, nullptr);
    return true;
  }

  // All passes of an interlaced image into held_.
  bool read_all() {
    held_.resize(size_t{4} * static_cast<size_t>(width_) * static_cast<size_t>(height_));
    if (setjmp(png_jmpbuf(png_))) return failed_in_libpng();
    for (int pass = 0; pass < passes_; ++pass) {
      for (int32_t y = 0; y < height_; ++y) {
        png_read_row(png_, held_.data() + size_t{4} * static_cast<size_t>(width_) * y, nullptr);
      }
    }
    return true;
  }

  bool fail(ImageFault fault, std::string why) {
    status_.fail(fault, std::move(why));
    return false;
  }
  bool failed_in_libpng() {
    if (stream_.failed()) return fail(ImageFault::kUnreadable, "a read of the file failed");
    return fail(ImageFault::kTruncated, decoder_failure("PNG", std::string("libpng: ") + error_));
  }

  static void on_read(png_structp png, png_bytep out, size_t count) {
    auto* self = static_cast<PngRows*>(png_get_io_ptr(png));
    if (self->stream_.read(out, count) != count) png_error(png, "the file ends early");
  }
  static void on_error(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngRows*>(png_get_error_ptr(png));
    std::strncpy(self->error_, message ? message : "", sizeof self->error_ - 1);
    png_longjmp(png, 1);
  }
  // Warnings are of what does not spoil the image (an unknown or damaged extra chunk).
  static void on_warning(png_structp, png_const_charp) {}

  FileStream stream_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int passes_ = 1;
  int32_t next_ = 0;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> held_;  // an interlaced image, whole
  char error_[256] = {};
};

}  // namespace

std::unique_ptr<ImageRows> decode_png(std::unique_ptr<BitmapFile> file, ImageStatus* status) {
  auto rows = std::make_unique<PngRows>(std::move(file));
  if (!rows->start()) {
    status->take(rows->status());
    return nullptr;
  }
  return rows;
}

}  // namespace zev::platform
