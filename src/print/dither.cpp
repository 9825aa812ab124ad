// SPDX-License-Identifier: MIT
// The ditherer: Floyd-Steinberg runs the rows in alternate directions (which keeps its
// patterns from drifting one way) and passes on all of each dot's error; Atkinson runs left
// to right and passes on 6/8 of it, which keeps light and dark areas clean; the threshold
// passes on nothing.
#include "print/dither.h"

#include <algorithm>
#include <cstring>

namespace zev {
namespace {

constexpr int32_t kOne = 16;  // a grey step, in the error's units
constexpr int32_t kWhite = 255 * kOne;
constexpr int32_t kMiddle = kWhite / 2;  // 127.5 steps: below it a dot is black
constexpr int32_t kMargin = 2;

}  // namespace

std::optional<Dither> dither_from_argument(int32_t argument) {
  const uint32_t bits = static_cast<uint32_t>(argument);
  const uint32_t method = bits & 0xFF;
  const uint32_t level = bits >> 8;  // the level plus one, or 0 for the default
  if (method > static_cast<uint32_t>(DitherMethod::kThreshold) || level > 101) return {};
  Dither dither;
  dither.method = static_cast<DitherMethod>(method);
  dither.level = level == 0 ? kDefaultDitherLevel : static_cast<int32_t>(level - 1);
  return dither;
}

std::string dither_refusal(int32_t argument) {
  return "the dither " + std::to_string(argument) +
         " is none of ZEV_DITHER_FLOYD_STEINBERG, _ATKINSON or _THRESHOLD, with a level of 0 "
         "to 100 at most";
}

uint8_t grey_of(const platform::Rgb& c) {
  return static_cast<uint8_t>((299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u);
}

Ditherer::Ditherer(int32_t width, Dither dither)
    : width_(width),
      dither_(dither),
      shift_((kDefaultDitherLevel - dither.level) * kWhite / 50),
      threshold_(dither.level * 255 / 100) {
  if (dither_.method != DitherMethod::kThreshold) {
    for (auto& row : errors_) row.assign(static_cast<size_t>(width) + 2 * kMargin, 0);
  }
}

void Ditherer::next_row(const platform::Rgb* colours, uint8_t* bits) {
  greys_.resize(static_cast<size_t>(width_));
  for (int32_t x = 0; x < width_; ++x) greys_[x] = grey_of(colours[x]);
  next_row(greys_.data(), bits);
}

void Ditherer::next_row(const uint8_t* greys, uint8_t* bits) {
  std::memset(bits, 0, static_cast<size_t>(width_ + 7) / 8);
  const auto set_black = [bits](int32_t x) {
    bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  if (dither_.method == DitherMethod::kThreshold) {
    for (int32_t x = 0; x < width_; ++x) {
      if (greys[x] <= threshold_) set_black(x);
    }
    return;
  }
  const bool backwards = dither_.method == DitherMethod::kFloydSteinberg && row_ % 2 == 1;
  const int32_t step = backwards ? -1 : 1;
  int32_t* now = errors_[0].data() + kMargin;
  int32_t* next = errors_[1].data() + kMargin;
  int32_t* after = errors_[2].data() + kMargin;
  for (int32_t i = 0; i < width_; ++i) {
    const int32_t x = backwards ? width_ - 1 - i : i;
    const int32_t value = std::clamp(greys[x] * kOne + shift_, 0, kWhite) + now[x];
    const bool black = value < kMiddle;
    if (black) set_black(x);
    const int32_t error = value - (black ? 0 : kWhite);
    if (dither_.method == DitherMethod::kFloydSteinberg) {
      // 7/16 ahead, 3/16 behind below, 5/16 below, and what is left ahead below, so that
      // the whole error goes on.
      const int32_t ahead = error * 7 / 16, behind = error * 3 / 16, below = error * 5 / 16;
      now[x + step] += ahead;
      next[x - step] += behind;
      next[x] += below;
      next[x + step] += error - ahead - behind - below;
    } else {
      const int32_t part = error / 8;
      now[x + 1] += part;
      now[x + 2] += part;
      next[x - 1] += part;
      next[x] += part;
      next[x + 1] += part;
      after[x] += part;
    }
  }
  // The rows move up: this one's errors are spent, the one after starts at 0.
  std::rotate(std::begin(errors_), std::begin(errors_) + 1, std::end(errors_));
  std::fill(errors_[2].begin(), errors_[2].end(), 0);
  ++row_;
}

}  // namespace zev
