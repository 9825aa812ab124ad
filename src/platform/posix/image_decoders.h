// SPDX-License-Identifier: MIT
// The POSIX image decoders behind decode_image (libpng, libjpeg, giflib), and the stream
// through which they pull a file from its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image.h"

namespace zev::platform {

// A file read from its start on through a buffer, as the decoders ask for it.
class FileStream {
 public:
  explicit FileStream(std::unique_ptr<BitmapFile> file);
  // The next bytes of the file, *count of them (0 at its end, or when a read failed).
  const uint8_t* next(size_t* count);
  // Up to count bytes into out; how many there were.
  size_t read(uint8_t* out, size_t count);
  // Passes over count bytes (no further than the end).
  void skip(uint64_t count);
  // True once a read of the file failed (not at its end: it could not be read).
  bool failed() const { return failed_; }
  BitmapFile& file() { return *file_; }

 private:
  bool refill();  // false at the end of the file or after a failed read

  std::unique_ptr<BitmapFile> file_;
  uint64_t at_ = 0;  // the file offset of the next read
  std::vector<uint8_t> buffer_;
  size_t buffered_ = 0;  // bytes of buffer_ at hand from `taken_` on
  size_t taken_ = 0;
  bool failed_ = false;
};

std::unique_ptr<ImageRows> decode_png(std::unique_ptr<BitmapFile> file, ImageStatus* status);
std::unique_ptr<ImageRows> decode_jpeg(std::unique_ptr<BitmapFile> file, DecodeSize least,
                                       ImageStatus* status);
std::unique_ptr<ImageRows> decode_gif(std::unique_ptr<BitmapFile> file, ImageStatus* status);

// The reason of a failure: "the FORMAT file does not decode: " and the decoder's words.
std::string decoder_failure(const char* format, const std::string& words);

}  // namespace zev::platform
