// SPDX-License-Identifier: MIT
// The ditherer: gray levels keep their darkness on paper, the extremes stay pure, and the
// dots are packed as the printer takes them.
#include "dither.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace zev::cups {
namespace {

// The share of black dots in a square of one gray level.
double coverage(DitherMethod method, uint8_t level, uint32_t size = 96) {
  RowDitherer ditherer(method, size);
  std::vector<uint8_t> gray(size, level);
  std::vector<uint8_t> dots((size + 7) / 8);
  uint64_t black = 0;
  for (uint32_t y = 0; y < size; ++y) {
    ditherer.dither(gray.data(), dots.data());
    for (uint8_t b : dots) black += std::popcount(b);
  }
  return static_cast<double>(black) / (size * size);
}

TEST(RowDitherer, GrayLevelsKeepTheirDarkness) {
  for (uint8_t level : {32, 64, 128, 192, 224}) {
    const double expected = (255.0 - level) / 255.0;
    EXPECT_NEAR(coverage(DitherMethod::kFloydSteinberg, level), expected, 0.03) << int{level};
  }
  // Atkinson passes on three quarters of the error: mid-tones keep their darkness, the
  // light and dark ends are pushed out to white and black.
  EXPECT_NEAR(coverage(DitherMethod::kAtkinson, 128), 0.5, 0.05);
  EXPECT_LT(coverage(DitherMethod::kAtkinson, 224), coverage(DitherMethod::kFloydSteinberg, 224));
  EXPECT_EQ(coverage(DitherMethod::kThreshold, 127), 1.0);
  EXPECT_EQ(coverage(DitherMethod::kThreshold, 128), 0.0);
}

TEST(RowDitherer, WhiteAndBlackStayPure) {
  for (DitherMethod m :
       {DitherMethod::kFloydSteinberg, DitherMethod::kAtkinson, DitherMethod::kThreshold}) {
    EXPECT_EQ(coverage(m, 255), 0.0);
    EXPECT_EQ(coverage(m, 0), 1.0);
  }
}

TEST(RowDitherer, PacksTheLeftmostDotInTheTopBitAndPadsWithWhite) {
  RowDitherer ditherer(DitherMethod::kThreshold, 10);
  const uint8_t gray[10] = {0, 255, 255, 255, 255, 255, 255, 0, 0, 255};
  uint8_t dots[2] = {0xAA, 0xAA};
  ditherer.dither(gray, dots);
  EXPECT_EQ(dots[0], 0x81);
  EXPECT_EQ(dots[1], 0x80) << "the two dots past the width are white";
}

}  // namespace
}  // namespace zev::cups
