// SPDX-License-Identifier: MIT
// Fuzzes the library's decoders of PNG, JPEG and GIF files (told apart by their first bytes;
// BMP has a target of its own): any bytes give rows or a fault with its reason, never a
// crash, an over-read or more memory than the limits allow.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/image.h"

namespace {

// Rows read of an image that decodes: enough to reach every decoder's row code, few enough
// to keep each input quick (the limits on whole images are tested elsewhere).
constexpr int32_t kMaxFuzzRows = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zev::platform;
  const ImageFormat format = image_format(data, size);
  if (format == ImageFormat::kUnknown || format == ImageFormat::kBmp) return 0;
  // The look through a PNG's chunks that opening a file makes first, for its own faults; the
  // decoder then takes the bytes whatever it found, as it must cope with them alone.
  if (format == ImageFormat::kPng) {
    ImageStatus chunks;
    std::unique_ptr<BitmapFile> file = memory_file(std::vector<uint8_t>(data, data + size));
    if (!png_chunks_within_limits(*file, &chunks) && chunks.message.empty()) std::abort();
  }
  ImageStatus status;
  // A JPEG may decode at a reduced scale: the print's least width from the first byte.
  const DecodeSize least{size ? (data[0] % 4) * 128 : 0, 0};
  std::unique_ptr<ImageRows> rows =
      decode_image(format, memory_file(std::vector<uint8_t>(data, data + size)), least, &status);
  if (!rows) {
    if (!status.failed() || status.message.empty()) std::abort();
    return 0;
  }
  if (rows->width() <= 0 || rows->height() <= 0) std::abort();
  std::vector<Rgb> row(static_cast<size_t>(rows->width()));
  for (int32_t y = 0; y < rows->height() && y < kMaxFuzzRows; ++y) {
    if (!rows->read_row(row.data())) {
      if (!rows->status().failed() || rows->status().message.empty()) std::abort();
      break;
    }
  }
  return 0;
}
