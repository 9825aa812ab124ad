// SPDX-License-Identifier: MIT
// Opening an image file for printing: the format told by the first bytes, BMP to the
// library's reader, the other formats to the system's decoder, turned upright, and handed to
// the scaler as a BMP whose rows are decoded as they are read.
#include "platform/image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace zev::platform {
namespace {

bool starts_with(const uint8_t* head, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(head, magic, length) == 0;
}

}  // namespace

void ImageStatus::fail(ImageFault what, std::string why) {
  if (failed()) return;
  fault = what;
  message = std::move(why);
}

bool within_limits(uint64_t width, uint64_t height, ImageStatus* status) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width > static_cast<uint64_t>(kMaxBitmapWidth)) {
    status->fail(ImageFault::kTooLarge, "the image is " + size + " dots, wider than the " +
                                            std::to_string(kMaxBitmapWidth) + " dots read at most");
    return false;
  }
  if (height > kMaxBitmapDots || width * height > kMaxBitmapDots) {
    status->fail(ImageFault::kTooLarge, "the image is " + size + " dots, more than the " +
                                            std::to_string(kMaxBitmapDots) + " dots read at most");
    return false;
  }
  return true;
}

ImageFormat image_format(const uint8_t* head, size_t size) {
  if (starts_with(head, size, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::kPng;
  if (starts_with(head, size, "\xFF\xD8\xFF", 3)) return ImageFormat::kJpeg;
  if (starts_with(head, size, "GIF87a", 6) || starts_with(head, size, "GIF89a", 6)) {
    return ImageFormat::kGif;
  }
  if (starts_with(head, size, "BM", 2)) return ImageFormat::kBmp;
  return ImageFormat::kUnknown;
}

const char* format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "PNG";
    case ImageFormat::kJpeg:
      return "JPEG";
    case ImageFormat::kGif:
      return "GIF";
    case ImageFormat::kBmp:
      return "BMP";
    case ImageFormat::kUnknown:
      break;
  }
  return "unknown";
}

std::unique_ptr<ImageFile> ImageFile::open(const std::string& path, int32_t width,
                                           ImageStatus* status) try {
  std::unique_ptr<BitmapFile> file = open_image_file(path, status);
  if (!file) return nullptr;
  if (file->size() > kMaxBitmapFileBytes) {
    status->fail(ImageFault::kTooLarge, "the file has " + std::to_string(file->size()) +
                                            " bytes, more than the " +
                                            std::to_string(kMaxBitmapFileBytes) + " read at most");
    return nullptr;
  }
  uint8_t head[8] = {};
  const size_t known = static_cast<size_t>(std::min<uint64_t>(file->size(), sizeof head));
  if (!file->read(0, head, known)) {
    status->fail(ImageFault::kUnreadable, "a read of the file failed");
    return nullptr;
  }
  std::unique_ptr<ImageFile> image(new ImageFile);
  image->format_ = image_format(head, known);
  switch (image->format_) {
    case ImageFormat::kUnknown: {
      if (known == 0) {
        status->fail(ImageFault::kUnknownFormat, "the file is empty");
        return nullptr;
      }
      std::string begins;
      for (size_t i = 0; i < std::min<size_t>(known, 4); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", head[i]);
        begins += byte;
      }
      status->fail(ImageFault::kUnknownFormat,
                   "it is not a PNG, JPEG, GIF or BMP image (it begins with" + begins + ")");
      return nullptr;
    }
    case ImageFormat::kBmp:
      image->bitmap_ = open_bmp(std::move(file), status);
      break;
    default: {
      // A size beyond the limits is refused by the header, before a decoder allocates for it.
      uint64_t declared_width = 0, declared_height = 0;
      if (declared_size(image->format_, *file, &declared_width, &declared_height) &&
          !within_limits(declared_width, declared_height, status)) {
        return nullptr;
      }
      if (image->format_ == ImageFormat::kPng && !png_chunks_within_limits(*file, status)) {
        return nullptr;
      }
      // The print's width is across the upright image, which is down the stored one when
      // the orientation turns it a quarter.
      const int orientation = image->format_ == ImageFormat::kJpeg ? jpeg_orientation(*file) : 1;
      const DecodeSize least =
          orientation_swaps_sides(orientation) ? DecodeSize{0, width} : DecodeSize{width, 0};
      std::unique_ptr<ImageRows> rows =
          decode_image(image->format_, std::move(file), least, status);
      if (rows) rows = turn_upright(std::move(rows), orientation, status);
      if (!rows) return nullptr;
      image->bitmap_ = Bitmap::open(rows_as_bmp_file(std::move(rows), &image->rows_));
      if (!image->bitmap_) status->fail(ImageFault::kTooLarge, "there is not enough memory for it");
    }
  }
  return image->bitmap_ ? std::move(image) : nullptr;
} catch (const std::bad_alloc&) {
  status->fail(ImageFault::kTooLarge, "there is not enough memory for it");
  return nullptr;
}

ImageStatus ImageFile::failure() const {
  if (rows_ && rows_->status().failed()) return rows_->status();
  ImageStatus status;
  status.fail(ImageFault::kUnreadable, "a read of the file failed while its rows were read");
  return status;
}

}  // namespace zev::platform
