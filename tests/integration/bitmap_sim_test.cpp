// SPDX-License-Identifier: MIT
// Bitmap printing end to end: BMP files printed through the library onto the virtual
// printer's paper, at their own width and scaled to the full 384 dots.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/bmp_writer.h"
#include "support/paper_printer.h"
#include "zev.h"

namespace zev::test {
namespace {

using platform::Rgb;

// A 100 x 40 pattern: a one-dot frame, a diagonal and a filled block, so that flips, shifts
// and bit order all show.
bool ink(int x, int y) {
  return x == 0 || y == 0 || x == 99 || y == 39 || x == y * 2 ||
         (x >= 70 && x < 90 && y >= 10 && y < 20);
}

bool wait_for_lines(sim::VirtualPrinter& printer, size_t rasters) {
  return printer.wait_until(
      [&] {
        size_t n = 0;
        for (const std::string& line : printer.log_lines()) n += line.rfind("GS v 0", 0) == 0;
        return n >= rasters;
      },
      std::chrono::seconds(10));
}

TEST(BitmapThroughVirtualPrinter, OwnWidthDotForDotThenScaledToFullWidth) {
  PaperPrinter on_paper("COM9");
  sim::VirtualPrinter& printer = *on_paper.printer;
#if defined(ZEV_HAVE_PAPER)
  const sim::PngPaper& paper = on_paper.paper;
#endif

  TempDir dir;
  Image pattern;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) pattern.push_back(ink(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
  }
  const std::u16string logo = utf16(dir.write("logo.bmp", write_bmp(100, 40, pattern, {1})));
  const std::u16string photo =
      utf16(dir.write("photo.bmp", write_bmp(800, 200, solid(800, 200, Rgb{20, 20, 20}), {24})));

  ASSERT_EQ(PrinterOpen(u"COM9:", 1000), ZEV_OK);
  EXPECT_EQ(PrintBitmap(logo.c_str(), -2, 1, 50), ZEV_OK);
  EXPECT_EQ(PrintBitmap(photo.c_str(), -1, 0, 50), ZEV_OK);
  EXPECT_EQ(PrintBitmap(u"/nonexistent/zev.bmp", -1, 0, 50), ZEV_ERR_BITMAP_LOAD);
  ASSERT_TRUE(wait_for_lines(printer, 2));
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  printer.stop();

  std::vector<std::string> rasters;
  for (const std::string& line : printer.log_lines()) {
    if (line.rfind("GS v 0", 0) == 0) rasters.push_back(line);
  }
  ASSERT_EQ(rasters.size(), 2u);
  EXPECT_EQ(rasters[0].substr(0, 14), "GS v 0 13 x 40");
  EXPECT_EQ(rasters[1].substr(0, 14), "GS v 0 48 x 96");

#if defined(ZEV_HAVE_PAPER)
  // The logo, centred: its 104-dot raster (13 bytes) starts at (384 - 104) / 2.
  ASSERT_GE(paper.height(), 40 + 96);
  const int x0 = (384 - 104) / 2;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 384; ++x) {
      const bool want = x >= x0 && x < x0 + 100 && ink(x - x0, y);
      ASSERT_EQ(paper.dot(x, y), want) << "logo dot " << x << "," << y;
    }
  }
  // The dark photograph, shrunk to 384 x 96, prints solid right below.
  for (int y = 40; y < 40 + 96; ++y) {
    for (int x = 0; x < 384; ++x) ASSERT_TRUE(paper.dot(x, y)) << "photo dot " << x << "," << y;
  }
  for (int y = 40 + 96; y < paper.height(); ++y) {
    for (int x = 0; x < 384; ++x)
      ASSERT_FALSE(paper.dot(x, y)) << "nothing below " << x << "," << y;
  }
#endif
}

}  // namespace
}  // namespace zev::test
