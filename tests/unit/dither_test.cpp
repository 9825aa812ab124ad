// SPDX-License-Identifier: MIT
// The ditherer's argument and rows: the method and level an argument holds, dots packed as
// the raster wants them, and error diffusion that keeps a grey's share of black on every row
// count and width (the densities of whole images are the image printing tests').
#include "print/dither.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zev.h"

namespace zev::test {
namespace {

using platform::Rgb;

TEST(Dither, TheArgumentHoldsTheMethodAndTheLevel) {
  struct Case {
    int32_t argument;
    bool taken;
    DitherMethod method;
    int32_t level;
    const char* why;
  } cases[] = {
      {0, true, DitherMethod::kFloydSteinberg, 50, "the default"},
      {ZEV_DITHER_ATKINSON, true, DitherMethod::kAtkinson, 50, "Atkinson"},
      {ZEV_DITHER_THRESHOLD, true, DitherMethod::kThreshold, 50, "the threshold in the middle"},
      {2 | 1 << 8, true, DitherMethod::kThreshold, 0, "level 0"},
      {ZEV_DITHER_THRESHOLD_AT(60), true, DitherMethod::kThreshold, 60, "level 60"},
      {ZEV_DITHER_LEVEL(ZEV_DITHER_ATKINSON, 100), true, DitherMethod::kAtkinson, 100, "level 100"},
      {ZEV_DITHER_LEVEL(ZEV_DITHER_FLOYD_STEINBERG, 0), true, DitherMethod::kFloydSteinberg, 0,
       "Floyd-Steinberg at level 0"},
      {ZEV_DITHER_THRESHOLD_AT(101), false, {}, 0, "a level above 100"},
      {2 | 200 << 8, false, {}, 0, "a level far above 100"},
      {3, false, {}, 0, "an unknown method"},
      {1 << 16, false, {}, 0, "bits above the level"},
      {-1, false, {}, 0, "all bits set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<Dither> d = dither_from_argument(c.argument);
    ASSERT_EQ(d.has_value(), c.taken);
    if (!d) {
      EXPECT_EQ(dither_refusal(c.argument).rfind("the dither " + std::to_string(c.argument), 0),
                0u);
      continue;
    }
    EXPECT_EQ(d->method, c.method);
    EXPECT_EQ(d->level, c.level);
  }
}

TEST(Dither, RowsArePackedMostSignificantBitFirstAndZeroPastTheWidth) {
  // Black, white, black, black, then six white: 1011 0000 00.. on every method.
  const std::vector<Rgb> row = {{0, 0, 0},       {255, 255, 255}, {0, 0, 0},       {0, 0, 0},
                                {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
                                {255, 255, 255}, {255, 255, 255}};
  for (DitherMethod method :
       {DitherMethod::kFloydSteinberg, DitherMethod::kAtkinson, DitherMethod::kThreshold}) {
    SCOPED_TRACE(static_cast<int>(method));
    Ditherer ditherer(10, {method, 50});
    uint8_t bits[2] = {0xFF, 0xFF};
    ditherer.next_row(row.data(), bits);
    EXPECT_EQ(bits[0], 0xB0);
    EXPECT_EQ(bits[1], 0x00);
  }
  // A black row of 10 leaves the last byte's low six bits clear.
  Ditherer ditherer(10, {DitherMethod::kThreshold, 50});
  const std::vector<Rgb> black(10, Rgb{0, 0, 0});
  uint8_t bits[2] = {};
  ditherer.next_row(black.data(), bits);
  EXPECT_EQ(bits[1], 0xC0);
}

TEST(Dither, FloydSteinbergKeepsAGreysShareOnNarrowAndWideRows) {
  // The error that reaches the edges is not lost to it: a single column and a wide band of
  // mid-grey print half their dots, row after row.
  for (int32_t width : {1, 7, 384}) {
    SCOPED_TRACE(width);
    Ditherer ditherer(width, {});
    const std::vector<Rgb> grey(static_cast<size_t>(width), Rgb{128, 128, 128});
    std::vector<uint8_t> bits(static_cast<size_t>(width + 7) / 8);
    int black = 0;
    const int rows = 400;
    for (int y = 0; y < rows; ++y) {
      ditherer.next_row(grey.data(), bits.data());
      for (int32_t x = 0; x < width; ++x) black += bits[x / 8] >> (7 - x % 8) & 1;
    }
    EXPECT_NEAR(static_cast<double>(black) / (rows * width), 1 - 128 / 255.0, 0.02);
  }
}

}  // namespace
}  // namespace zev::test
