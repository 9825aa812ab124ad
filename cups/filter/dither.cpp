// SPDX-License-Identifier: MIT
// Floyd-Steinberg and Atkinson error diffusion, and a plain threshold, over one row at a time.
#include "dither.h"

#include <algorithm>
#include <cstring>

namespace zev::cups {
namespace {
constexpr int32_t kGuard = 2;
constexpr int32_t kMiddle = 128;  // a value below this, error included, becomes a black dot
}  // namespace

RowDitherer::RowDitherer(DitherMethod method, uint32_t width)
    : method_(method),
      width_(width),
      current_(width + 2 * kGuard),
      next_(width + 2 * kGuard),
      after_(width + 2 * kGuard) {}

void RowDitherer::dither(const uint8_t* gray, uint8_t* dots) {
  std::memset(dots, 0, (width_ + 7) / 8);
  // This row's own error is what the rows above left in `next_`; the row below starts from
  // what they left in `after_`; the row after that from nothing. The three rows rotate.
  std::swap(current_, next_);
  std::swap(next_, after_);
  std::fill(after_.begin(), after_.end(), 0);
  int32_t* here = current_.data() + kGuard;
  int32_t* below = next_.data() + kGuard;
  int32_t* two_below = after_.data() + kGuard;
  for (int64_t x = 0; x < int64_t{width_}; ++x) {
    const int32_t value = method_ == DitherMethod::kThreshold ? gray[x] : gray[x] + here[x];
    const bool black = value < kMiddle;
    if (black) dots[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    if (method_ == DitherMethod::kThreshold) continue;
    const int32_t e = value - (black ? 0 : 255);
    if (method_ == DitherMethod::kFloydSteinberg) {
      here[x + 1] += e * 7 / 16;
      below[x - 1] += e * 3 / 16;
      below[x] += e * 5 / 16;
      below[x + 1] += e / 16;
    } else {
      const int32_t part = e / 8;
      here[x + 1] += part;
      here[x + 2] += part;
      below[x - 1] += part;
      below[x] += part;
      below[x + 1] += part;
      two_below[x] += part;
    }
  }
  // The guard cells take what would run off the edges; it is dropped.
  std::fill(next_.begin(), next_.begin() + kGuard, 0);
  std::fill(next_.end() - kGuard, next_.end(), 0);
}

}  // namespace zev::cups
