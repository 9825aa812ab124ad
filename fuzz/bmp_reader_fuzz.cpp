// SPDX-License-Identifier: MIT
// Fuzzes the BMP reader and what printing does with its result: decode, read every row,
// scale to the print widths and build the raster. Nothing may crash, over-read or hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "print/raster.h"

namespace {

// Keeps each input quick: run-length files can claim up to the reader's dot limit from a
// few bytes, which is tested elsewhere; here larger images are only decoded.
constexpr uint64_t kMaxFuzzDots = uint64_t{1} << 20;
constexpr int64_t kMaxFuzzRows = 4096;

void print_at(zev::platform::Bitmap& image, int32_t w) {
  const int64_t h = int64_t{image.height()} * w / image.width();
  if (h == 0 || h > kMaxFuzzRows) return;  // no row: printing refuses it
  zev::platform::ScaledImage scaled(image, w, static_cast<int32_t>(h));
  const uint32_t row_bytes = static_cast<uint32_t>(w + 7) / 8;
  std::vector<uint8_t> raster(8 + size_t{row_bytes} * static_cast<size_t>(h));
  const uint32_t count = zev::build_raster_rows(scaled, w, static_cast<int32_t>(h), 50, 0,
                                                static_cast<uint32_t>(h), raster.data());
  if (count != raster.size() || raster[0] != 0x1D || scaled.next_row()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = zev::platform::Bitmap::decode(std::vector<uint8_t>(data, data + size));
  if (!image) return 0;
  const int32_t width = image->width(), height = image->height();
  if (width <= 0 || height <= 0) __builtin_trap();
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxFuzzDots) return 0;
  std::vector<zev::platform::Rgb> row(static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) image->read_row(y, row.data());
  print_at(*image, width < 384 ? width : 384);
  print_at(*image, 384);
  return 0;
}
