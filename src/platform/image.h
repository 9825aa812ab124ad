// SPDX-License-Identifier: MIT
// Image files for printing: PNG, JPEG and GIF through the operating system's decoders, BMP
// through the library's own reader, told apart by their first bytes. Every format ends as a
// Bitmap that the scaler streams, so that rows, never the whole image, are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace zev::platform {

// Why an image file gave no image, or stopped giving rows.
enum class ImageFault {
  kNone,
  kMissing,        // no path, or no file by that name
  kNotLoadable,    // a BMP whose headers this reader does not take
  kUnknownFormat,  // not a PNG, JPEG, GIF or BMP by its first bytes (an empty file too)
  kTruncated,      // the file ends early, or its image data breaks off or is corrupt
  kTooLarge,       // beyond a limit below or of bitmap.h; the message names the limit
  kUnreadable,     // the file cannot be read: permission, an I/O error, not a regular file
};

struct ImageStatus {
  ImageFault fault = ImageFault::kNone;
  std::string message;  // the reason in words; empty while fault is kNone

  bool failed() const { return fault != ImageFault::kNone; }
  // Records a fault with its reason, unless one is recorded already: the first one stands,
  // as what follows from it says less.
  void fail(ImageFault what, std::string why);
  // The same with another's fault, when it has one.
  void take(const ImageStatus& other) {
    if (other.failed()) fail(other.fault, other.message);
  }
};

// Beside kMaxBitmapDots and kMaxBitmapWidth, which hold for every format:
// The most memory a decoder may take for whole-image state of its own: the coefficients
// that a progressive JPEG keeps until its last scan (about 2 bytes a dot at full size).
constexpr uint64_t kMaxDecoderBytes = uint64_t{64} << 20;
// The most scans of a progressive JPEG: encoders write about 10; each scan costs a pass
// over the whole image, so hundreds of tiny ones would keep the decoder busy for seconds.
constexpr int kMaxJpegScans = 100;
// An image whose rows cannot come in order (interlaced, or to be turned upright) is held
// whole while it is decoded, up to this size.
constexpr uint64_t kMaxHeldImageBytes = uint64_t{32} << 20;

// Whether an image of width x height dots is within kMaxBitmapWidth and kMaxBitmapDots:
// true, or false with kTooLarge and the limit in the status.
bool within_limits(uint64_t width, uint64_t height, ImageStatus* status);

enum class ImageFormat { kUnknown, kPng, kJpeg, kGif, kBmp };

// The format that a file's first bytes announce (8 of them tell every format apart).
ImageFormat image_format(const uint8_t* head, size_t size);
const char* format_name(ImageFormat format);  // "PNG", "JPEG", "GIF", "BMP", "unknown"

// A channel of a dot at the given opacity (0 transparent, 255 opaque) on white paper.
inline uint8_t over_white(uint8_t value, uint8_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// A decoded image's rows, from the top, as colours over white paper: transparent dots are
// white, half transparent ones blended with white.
class ImageRows {
 public:
  virtual ~ImageRows() = default;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Writes the next row into out[0 .. width()); false after the last row, and once the
  // image could not be decoded further (status() then says why).
  virtual bool read_row(Rgb* out) = 0;
  const ImageStatus& status() const { return status_; }

 protected:
  int32_t width_ = 0;
  int32_t height_ = 0;
  ImageStatus status_;
};

// What the print needs of a decoder that can shrink an image while it decodes it (JPEG):
// at least this many dots across and down (0: any number). Others decode at full size.
struct DecodeSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Opens a file by its UTF-8 path for reading: regular files only, never waiting on a FIFO
// or a device. Null with kMissing or kUnreadable in *status (the system's words in the
// message). One per operating system, beside open_bitmap_file.
std::unique_ptr<BitmapFile> open_image_file(const std::string& path, ImageStatus* status);

// Starts decoding a PNG, JPEG or GIF file (GIF: its first frame, on its logical screen):
// the headers are read and checked against the limits, no row yet. Null with the status
// set when the file does not decode or is too large. One per operating system: libpng,
// libjpeg and giflib on POSIX, the Windows Imaging Component on Windows.
std::unique_ptr<ImageRows> decode_image(ImageFormat format, std::unique_ptr<BitmapFile> file,
                                        DecodeSize least, ImageStatus* status);

// A file image held in memory (what Bitmap::decode reads from).
std::unique_ptr<BitmapFile> memory_file(std::vector<uint8_t> bytes);

// A BMP file through the reader, with the reason of a refusal (missing, too large, headers
// not loadable, truncated). load_bitmap(path) of bitmap.h is this without the reason.
// Its buffers come from memory (the heap when null).
std::unique_ptr<Bitmap> open_bmp(std::unique_ptr<BitmapFile> file, ImageStatus* status,
                                 std::pmr::memory_resource* memory = nullptr);
std::unique_ptr<Bitmap> load_bitmap(const char16_t* path, ImageStatus* status,
                                    std::pmr::memory_resource* memory = nullptr);

// The width and height that a PNG, GIF or JPEG file's header declares (a GIF: its logical
// screen); false when the header does not read.
bool declared_size(ImageFormat format, BitmapFile& file, uint64_t* width, uint64_t* height);

// Whether every chunk of a PNG file up to its end chunk lies within the file, and no
// ancillary one (text, a colour profile, ...) is longer than kMaxDecoderBytes: true, or false
// with kTruncated or kTooLarge and the chunk in the status. Image data cut short ends the
// look (the decoder finds it when its rows are read). A decoder that holds such chunks
// (WIC does) would allocate what a lying length claims.
bool png_chunks_within_limits(BitmapFile& file, ImageStatus* status);

// The orientation (1 to 8, as EXIF numbers them) in which a JPEG file's Exif block says its
// stored rows are to be shown; 1 (as stored) when it has none or it does not read.
int jpeg_orientation(BitmapFile& file);
// Whether the orientation swaps the stored width and height (5 to 8 do).
bool orientation_swaps_sides(int orientation);

// The rows turned from the given orientation to upright. Orientations 1 and 2 stream;
// the others hold the image (kMaxHeldImageBytes at most: null with kTooLarge past it).
std::unique_ptr<ImageRows> turn_upright(std::unique_ptr<ImageRows> rows, int orientation,
                                        ImageStatus* status);

// The rows as the file of a top-down 24-bit BMP, made as it is read: the reader and the
// scaler take it as any BMP, and its rows are decoded as they are asked for, in order. A
// read that would go back, or a row that does not decode, fails (as a file that cannot be
// read), and the rows' status says why: *view, when given, is set to the rows, which the
// file owns.
std::unique_ptr<BitmapFile> rows_as_bmp_file(std::unique_ptr<ImageRows> rows,
                                             const ImageRows** view);

// An image file opened for printing: its format by its contents, its headers checked, and
// its rows at hand as a Bitmap, upright.
class ImageFile {
 public:
  // Null with the status set when the file does not open or its headers do not pass. A
  // JPEG is decoded at a reduced scale when `width`, the dots across the print, is far
  // below its own.
  static std::unique_ptr<ImageFile> open(const std::string& path, int32_t width,
                                         ImageStatus* status);

  ImageFormat format() const { return format_; }
  Bitmap& bitmap() { return *bitmap_; }
  // Why rows stopped coming, once bitmap().failed(): the decoder's reason, or a read of the
  // file that failed.
  ImageStatus failure() const;

 private:
  ImageFormat format_ = ImageFormat::kUnknown;
  std::unique_ptr<Bitmap> bitmap_;
  const ImageRows* rows_ = nullptr;  // the decoder behind bitmap_'s file, for its status
};

}  // namespace zev::platform
