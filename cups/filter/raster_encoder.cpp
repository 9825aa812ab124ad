// SPDX-License-Identifier: MIT
// ESC @, GS ( K (print density), ESC a, GS v 0 and ESC J, made from the rows of a page.
#include "raster_encoder.h"

#include <algorithm>
#include <cstring>

namespace zev::cups {
namespace {
constexpr uint32_t kHeadSize = 8;  // GS v 0 m xL xH yL yH
constexpr uint32_t kMaxFeed = 255;
}  // namespace

RasterEncoder::RasterEncoder(Sink sink) : sink_(std::move(sink)) {}

uint32_t RasterEncoder::band_rows(uint32_t row_bytes) {
  // Rows wider than a command holds (none on these printers) go one a command.
  return std::max<uint32_t>(1, (kMaxCommandBytes - kHeadSize) / std::max<uint32_t>(1, row_bytes));
}

void RasterEncoder::emit(std::initializer_list<uint8_t> bytes) {
  sink_(std::data(bytes), bytes.size());
}

void RasterEncoder::begin_job(std::optional<int32_t> density) {
  emit({0x1B, 0x40});
  if (density) {
    const int32_t level = std::clamp(*density, -kDensitySteps, kDensitySteps);
    // GS ( K, function 49: the print density, as a signed byte.
    emit({0x1D, 0x28, 0x4B, 0x02, 0x00, 0x31, static_cast<uint8_t>(level)});
  }
}

void RasterEncoder::begin_page(uint32_t width, bool centred) {
  row_bytes_ = (width + 7) / 8;
  band_limit_ = band_rows(row_bytes_);
  band_.assign(kHeadSize + size_t{band_limit_} * row_bytes_, 0);
  band_rows_ = 0;
  white_rows_ = 0;
  emit({0x1B, 0x61, static_cast<uint8_t>(centred ? 1 : 0)});
}

void RasterEncoder::add_row(const uint8_t* dots) {
  const bool white = std::all_of(dots, dots + row_bytes_, [](uint8_t b) { return b == 0; });
  if (white) {
    ++white_rows_;
    return;
  }
  // The white before this row goes out now that it is not the page's end: a long run as a
  // feed, a short one (the space between lines of text) inside the band.
  if (white_rows_ >= kFeedGapRows) {
    flush_band();
    feed(white_rows_);
  } else {
    put_rows(nullptr, white_rows_);
  }
  white_rows_ = 0;
  put_rows(dots, 1);
}

void RasterEncoder::put_rows(const uint8_t* dots, uint32_t rows) {
  for (uint32_t i = 0; i < rows; ++i) {
    uint8_t* at = band_.data() + kHeadSize + size_t{band_rows_} * row_bytes_;
    if (dots) {
      std::memcpy(at, dots, row_bytes_);
    } else {
      std::memset(at, 0, row_bytes_);
    }
    if (++band_rows_ == band_limit_) flush_band();
  }
}

void RasterEncoder::flush_band() {
  if (band_rows_ == 0) return;
  const uint8_t head[kHeadSize] = {0x1D,
                                   0x76,
                                   0x30,
                                   0x00,
                                   static_cast<uint8_t>(row_bytes_ & 0xFF),
                                   static_cast<uint8_t>(row_bytes_ >> 8),
                                   static_cast<uint8_t>(band_rows_ & 0xFF),
                                   static_cast<uint8_t>(band_rows_ >> 8)};
  std::memcpy(band_.data(), head, kHeadSize);
  sink_(band_.data(), kHeadSize + size_t{band_rows_} * row_bytes_);
  band_rows_ = 0;
}

void RasterEncoder::end_page() {
  flush_band();
  white_rows_ = 0;
}

void RasterEncoder::feed(uint32_t dots) {
  while (dots > 0) {
    const uint32_t step = std::min(dots, kMaxFeed);
    emit({0x1B, 0x4A, static_cast<uint8_t>(step)});
    dots -= step;
  }
}

}  // namespace zev::cups
