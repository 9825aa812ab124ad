// SPDX-License-Identifier: MIT
// Turns gray rows into the printer's black and white dots, one row at a time. The filter's
// only ditherer: when the library prints images with a ditherer of its own, this calls it.
#pragma once

#include <cstdint>
#include <vector>

namespace zev::cups {

enum class DitherMethod {
  kFloydSteinberg,  // error diffusion to four neighbours: smooth gray levels
  kAtkinson,        // three quarters of the error to six neighbours: crisper, lighter
  kThreshold,       // no diffusion: a dot is black below half brightness
};

// Dithers a page row by row, carrying each row's error into the rows below, so that it holds
// only the error of the next two rows, never the page.
class RowDitherer {
 public:
  RowDitherer(DitherMethod method, uint32_t width);

  // gray: `width` bytes, 0 black to 255 white. dots: (width + 7) / 8 bytes, eight dots a byte,
  // the leftmost in the most significant bit, 1 for a black dot.
  void dither(const uint8_t* gray, uint8_t* dots);

 private:
  DitherMethod method_;
  uint32_t width_;
  // The error carried into this row, the next and the one after it, with two guard cells
  // each side so that the diffusion needs no edge tests.
  std::vector<int32_t> current_;
  std::vector<int32_t> next_;
  std::vector<int32_t> after_;
};

}  // namespace zev::cups
