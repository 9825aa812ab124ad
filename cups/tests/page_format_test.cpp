// SPDX-License-Identifier: MIT
// The page headers the filter prints and those it refuses, the settings it reads from them,
// and rows of each pixel layout as gray.
#include "page_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace zev::cups {
namespace {

cups_page_header2_t header(cups_cspace_t space, unsigned bits, unsigned width, unsigned head) {
  cups_page_header2_t h = {};
  h.cupsColorSpace = space;
  h.cupsBitsPerColor = bits;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsWidth = width;
  h.cupsHeight = 10;
  h.cupsBytesPerLine = space == CUPS_CSPACE_RGB ? width * 3 : (width * bits + 7) / 8;
  h.cupsInteger[0] = head;
  h.HWResolution[0] = h.HWResolution[1] = 203;
  return h;
}

TEST(PageFormat, RefusesPagesItCannotRead) {
  struct Case {
    cups_page_header2_t h;
    const char* why;
  };
  std::vector<Case> cases = {
      {header(CUPS_CSPACE_CMYK, 8, 384, 384), "CMYK"},
      {header(CUPS_CSPACE_K, 16, 384, 384), "16 bits a colour"},
      {header(CUPS_CSPACE_RGB, 1, 384, 384), "1-bit RGB"},
      {header(CUPS_CSPACE_K, 8, 0, 384), "no width"},
  };
  cups_page_header2_t short_rows = header(CUPS_CSPACE_K, 8, 384, 384);
  short_rows.cupsBytesPerLine = 383;
  cases.push_back({short_rows, "rows shorter than the width"});
  cups_page_header2_t banded = header(CUPS_CSPACE_K, 8, 384, 384);
  banded.cupsColorOrder = CUPS_ORDER_BANDED;
  cases.push_back({banded, "banded colour order"});
  for (const Case& c : cases) {
    const PageFormatResult r = page_format(c.h);
    EXPECT_FALSE(r.format) << c.why;
    EXPECT_FALSE(r.error.empty()) << c.why;
  }
}

TEST(PageFormat, TakesWidthDitheringDensityAndFeedFromTheHeader) {
  cups_page_header2_t gray = header(CUPS_CSPACE_K, 8, 384, 384);
  gray.cupsInteger[1] = 13;
  gray.cupsInteger[2] = 1;
  gray.AdvanceMedia = CUPS_ADVANCE_JOB;
  gray.AdvanceDistance = 28;  // 10 mm
  PageFormat f = *page_format(gray).format;
  EXPECT_TRUE(f.dither);
  EXPECT_EQ(f.method, ZEV_DITHER_ATKINSON);
  EXPECT_EQ(f.density, 6);
  EXPECT_EQ(f.feed_dots, 78u);
  EXPECT_FALSE(f.feed_each_page);
  EXPECT_EQ(f.width, 384u);
  EXPECT_FALSE(f.centred);

  cups_page_header2_t halftoned = header(CUPS_CSPACE_W, 1, 300, 384);
  halftoned.cupsInteger[1] = 1;
  halftoned.AdvanceMedia = CUPS_ADVANCE_PAGE;
  halftoned.AdvanceDistance = 28;
  f = *page_format(halftoned).format;
  EXPECT_FALSE(f.dither) << "CUPS halftoned a 1-bit page already";
  EXPECT_EQ(f.density, -6);
  EXPECT_TRUE(f.feed_each_page);
  EXPECT_TRUE(f.centred) << "narrower than the head";

  cups_page_header2_t wide = header(CUPS_CSPACE_RGB, 8, 600, 384);
  wide.cupsInteger[1] = 14;
  f = *page_format(wide).format;
  EXPECT_EQ(f.width, 384u);
  EXPECT_EQ(f.first_dot, 108u) << "a page wider than the head prints its middle";
  EXPECT_FALSE(f.density) << "a density choice out of range leaves the printer's own";
  EXPECT_EQ(f.feed_dots, 0u);

  f = *page_format(header(CUPS_CSPACE_K, 1, 1000, 0)).format;
  EXPECT_EQ(f.width, kMaxPrintWidth) << "without the model's width, the widest head";
}

TEST(PageFormat, RowsBecomeGrayZeroBlack) {
  struct Case {
    cups_page_header2_t h;
    std::vector<uint8_t> line;
    std::vector<uint8_t> gray;
    const char* why;
  };
  const Case cases[] = {
      {header(CUPS_CSPACE_K, 8, 4, 4), {0, 255, 100, 200}, {255, 0, 155, 55}, "8-bit black ink"},
      {header(CUPS_CSPACE_SW, 8, 3, 3), {0, 255, 100}, {0, 255, 100}, "8-bit white light"},
      {header(CUPS_CSPACE_K, 1, 10, 10),
       {0xA0, 0x40},
       {0, 255, 0, 255, 255, 255, 255, 255, 255, 0},
       "1-bit, 1 black"},
      {header(CUPS_CSPACE_W, 1, 3, 3), {0x40}, {0, 255, 0}, "1-bit, 1 white"},
      {header(CUPS_CSPACE_RGB, 8, 2, 2), {255, 0, 0, 255, 255, 255}, {76, 255}, "red's luma"},
      {header(CUPS_CSPACE_K, 8, 6, 2), {9, 9, 0, 255, 9, 9}, {255, 0}, "the middle of a wide row"},
  };
  for (const Case& c : cases) {
    const PageFormat f = *page_format(c.h).format;
    std::vector<uint8_t> gray(f.width);
    gray_row(f, c.line.data(), gray.data());
    EXPECT_EQ(gray, c.gray) << c.why;
  }
}

}  // namespace
}  // namespace zev::cups
