// SPDX-License-Identifier: MIT
// Decoding on POSIX: each format to its library (libpng, libjpeg-turbo, giflib), which pull
// the file through one buffered stream.
#include <algorithm>
#include <cstring>

#include "platform/posix/image_decoders.h"

namespace zev::platform {
namespace {

constexpr size_t kStreamBuffer = size_t{64} << 10;

}  // namespace

FileStream::FileStream(std::unique_ptr<BitmapFile> file)
    : file_(std::move(file)), buffer_(kStreamBuffer) {}

bool FileStream::refill() {
  if (taken_ < buffered_) return true;
  taken_ = buffered_ = 0;
  const uint64_t left = file_->size() - std::min(at_, file_->size());
  const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer_.size()));
  if (n == 0 || failed_) return false;
  if (!file_->read(at_, buffer_.data(), n)) {
    failed_ = true;
    return false;
  }
  buffered_ = n;
  at_ += n;
  return true;
}

const uint8_t* FileStream::next(size_t* count) {
  refill();
  *count = buffered_ - taken_;
  const uint8_t* p = buffer_.data() + taken_;
  taken_ = buffered_;
  return p;
}

size_t FileStream::read(uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count && refill()) {
    const size_t n = std::min(count - done, buffered_ - taken_);
    std::memcpy(out + done, buffer_.data() + taken_, n);
    taken_ += n;
    done += n;
  }
  return done;
}

void FileStream::skip(uint64_t count) {
  const uint64_t in_buffer = std::min<uint64_t>(count, buffered_ - taken_);
  taken_ += static_cast<size_t>(in_buffer);
  at_ = std::min(at_ + (count - in_buffer), file_->size());
}

std::string decoder_failure(const char* format, const std::string& words) {
  return std::string("the ") + format + " file breaks off or is damaged (" + words + ")";
}

std::unique_ptr<ImageRows> decode_image(ImageFormat format, std::unique_ptr<BitmapFile> file,
                                        DecodeSize least, ImageStatus* status) {
  switch (format) {
    case ImageFormat::kPng:
      return decode_png(std::move(file), status);
    case ImageFormat::kJpeg:
      return decode_jpeg(std::move(file), least, status);
    case ImageFormat::kGif:
      return decode_gif(std::move(file), status);
    default:
      status->fail(ImageFault::kUnknownFormat, "it is not a PNG, JPEG or GIF image");
      return nullptr;
  }
}

}  // namespace zev::platform
