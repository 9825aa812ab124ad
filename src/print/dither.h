// SPDX-License-Identifier: MIT
// Dithering: turning rows of colours into the printer's black dots, by error diffusion
// (Floyd-Steinberg or Atkinson) or a plain threshold, one row at a time. Integer arithmetic
// throughout, so that every build and processor makes the same dots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace zev {

enum class DitherMethod : int32_t { kFloydSteinberg = 0, kAtkinson = 1, kThreshold = 2 };

// `level` is 0 to 100. With the threshold, a dot whose grey is at or below level% of white
// prints black (50: the middle). With error diffusion it shifts the greys: 50 leaves them as
// they are, each step below lightens and each above darkens by 2% of the grey scale (0 all
// white, 100 all black).
struct Dither {
  DitherMethod method = DitherMethod::kFloydSteinberg;
  int32_t level = 50;
};

constexpr int32_t kDefaultDitherLevel = 50;

// The dither argument of the image operation and the public ditherer (ZEV_DITHER_... in
// zev.h): its low byte is the method (0 Floyd-Steinberg, 1 Atkinson, 2 threshold), the next
// byte the level plus one, 0 there meaning the default 50; nothing above. Empty for any other
// argument (an unknown method, a level above 100, other bits set), which is refused.
std::optional<Dither> dither_from_argument(int32_t argument);
// Why an argument that dither_from_argument refuses is none, in words.
std::string dither_refusal(int32_t argument);

// The grey of a colour as the eye weighs it (ITU-R BT.601), 0 black to 255 white.
uint8_t grey_of(const platform::Rgb& colour);

class Ditherer {
 public:
  Ditherer(int32_t width, Dither dither);

  // The dots of the next row of `width` greys (0 black to 255 white) into bits: eight to a
  // byte, the leftmost in the most significant bit, 1 for black; the bits past the width
  // are 0.
  void next_row(const uint8_t* greys, uint8_t* bits);
  // The same for a row of colours, each taken as its grey (grey_of).
  void next_row(const platform::Rgb* colours, uint8_t* bits);

 private:
  int32_t width_;
  Dither dither_;
  int32_t shift_;      // the level's shift of the greys, in sixteenths of a grey step
  int32_t threshold_;  // the threshold's grey
  int64_t row_ = 0;
  std::vector<uint8_t> greys_;  // a row of colours as greys
  // The error carried to this row, the next and the one after, in sixteenths of a grey
  // step, with two dots of margin on each side.
  std::vector<int32_t> errors_[3];
};

}  // namespace zev
