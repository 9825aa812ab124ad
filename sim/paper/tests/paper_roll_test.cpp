// SPDX-License-Identifier: MIT
// The roll itself: raster images dot for dot, the PNG written and read back, paper end, and
// bad sizes that must be refused or held without drawing past the canvas.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "paper_probe.h"
#include "png_paper.h"

namespace zev::sim {
namespace {

using test::ink_box;
using test::ink_count;
using test::Roll;

// A 3-byte-wide, 5-row image whose rows are all different and asymmetric.
const std::vector<uint8_t> kImage = {
    0x80, 0x00, 0x01,  // the two outermost dots
    0xF0, 0x0F, 0xAA,  //
    0x00, 0x00, 0x00,  // a blank row
    0x12, 0x34, 0x56,  //
    0xFF, 0xFF, 0xFF,  // a full row
};

bool image_dot(const std::vector<uint8_t>& img, int bytes_per_row, int x, int y) {
  return (img[static_cast<size_t>(y * bytes_per_row + x / 8)] >> (7 - x % 8)) & 1;
}

TEST(Raster, LandsDotForDotAtEachAlignment) {
  struct Case {
    Align align;
    int x0;  // where the 24-dot image must start
  };
  for (const Case c :
       {Case{Align::kLeft, 0}, Case{Align::kCenter, 180}, Case{Align::kRight, 360}}) {
    SCOPED_TRACE(static_cast<int>(c.align));
    PngPaper p;
    p.raster(kImage, 3, 5, c.align, 1, 1);
    ASSERT_EQ(p.height(), 5);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < PngPaper::kWidth; ++x) {
        const bool want = x >= c.x0 && x < c.x0 + 24 && image_dot(kImage, 3, x - c.x0, y);
        ASSERT_EQ(p.dot(x, y), want) << "dot " << x << "," << y;
      }
    }
  }
}

TEST(Raster, ScalesEachDotIntoABlock) {
  struct Case {
    int sx, sy;
  };
  for (const Case c : {Case{2, 1}, Case{1, 2}, Case{2, 2}}) {
    SCOPED_TRACE(std::to_string(c.sx) + "x" + std::to_string(c.sy));
    PngPaper p;
    p.raster(kImage, 3, 5, Align::kLeft, c.sx, c.sy);
    ASSERT_EQ(p.height(), 5 * c.sy);
    for (int y = 0; y < p.height(); ++y) {
      for (int x = 0; x < PngPaper::kWidth; ++x) {
        const bool want = x < 24 * c.sx && image_dot(kImage, 3, x / c.sx, y / c.sy);
        ASSERT_EQ(p.dot(x, y), want) << "dot " << x << "," << y;
      }
    }
  }
}

TEST(Raster, FollowsPrintedTextAndIsClippedToThePaper) {
  Roll r;
  TextStyle s;
  r.paper.text(U"logo:", s);
  // 60 bytes a row is 480 dots: the first 384 are printed, the rest noted and dropped.
  std::vector<uint8_t> wide(60 * 2, 0);
  for (int i = 0; i < 60; ++i)
    wide[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 2 ? 0xFF : 0x81);
  r.paper.raster(wide, 60, 2, Align::kCenter, 1, 1);
  const int top = PngPaper::kLineSpacing;  // the text line was printed first
  ASSERT_EQ(r.paper.height(), top + 2);
  EXPECT_FALSE(ink_box(r.paper, 0, top).empty());
  for (int x = 0; x < PngPaper::kWidth; ++x) {
    EXPECT_EQ(r.paper.dot(x, top), image_dot(wide, 60, x, 0)) << x;
  }
  EXPECT_EQ(ink_count(r.paper, top + 1, top + 2), 0);
  EXPECT_EQ(r.notes.size(), 1u);
}

TEST(Raster, BadSizesAreRefusedAndDrawNothing) {
  struct Case {
    const char* why;
    size_t bytes;
    int bytes_per_row, rows, sx, sy;
  };
  const Case cases[] = {
      {"no rows", 8, 8, 0, 1, 1},
      {"no columns", 8, 0, 8, 1, 1},
      {"negative size", 8, -1, -8, 1, 1},
      {"data shorter than its size", 10, 3, 4, 1, 1},
      {"scale zero", 15, 3, 5, 0, 1},
      {"scale absurd", 15, 3, 5, 1, 1000},
      {"taller than any image", 65535, 1, 65535, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Roll r;
    r.paper.raster(std::vector<uint8_t>(c.bytes, 0xFF), c.bytes_per_row, c.rows, Align::kLeft, c.sx,
                   c.sy);
    EXPECT_EQ(r.paper.height(), 0);
    EXPECT_EQ(r.notes.size(), 1u);
  }
  // The largest image the command can carry, at double height, is drawn whole.
  PngPaper p;
  p.raster(std::vector<uint8_t>(65535, 0x01), 1, 65535, Align::kLeft, 1, 2);
  EXPECT_EQ(p.height(), 2 * 65535);
  EXPECT_TRUE(p.dot(7, 2 * 65535 - 1));
}

// Reads a PNG back with libpng as 8-bit grey.
bool read_png(const std::string& path, int& w, int& h, std::vector<uint8_t>& grey) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_GRAY;
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  grey.assign(PNG_IMAGE_SIZE(img), 0);
  return png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr) != 0;
}

class PngFile : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = ::testing::TempDir() + "paper_png_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = base_ + ".png";
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string base_, path_;
};

TEST_F(PngFile, ReadsBackAsPrinted) {
  PngPaper p;
  TextStyle s;
  s.reverse = true;
  p.text(U"PNG", s);
  p.line_feed(Align::kCenter);
  p.raster(kImage, 3, 5, Align::kRight, 2, 2);
  ASSERT_TRUE(p.write_png(path_));
  int w = 0, h = 0;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(read_png(path_, w, h, grey));
  ASSERT_EQ(w, 384);
  ASSERT_EQ(h, p.height());
  EXPECT_EQ(grey, p.grey());
  EXPECT_GT(ink_count(p), 0);
  // Writing again replaces the file with the longer roll.
  p.feed_dots(10, Align::kLeft);
  ASSERT_TRUE(p.write_png(path_));
  ASSERT_TRUE(read_png(path_, w, h, grey));
  EXPECT_EQ(h, p.height());
}

TEST_F(PngFile, AnEmptyRollIsOneWhiteRow) {
  PngPaper p;
  ASSERT_TRUE(p.write_png(path_));
  int w = 0, h = 0;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(read_png(path_, w, h, grey));
  EXPECT_EQ(w, 384);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(grey, std::vector<uint8_t>(384, 255));
}

TEST_F(PngFile, AFailedWriteSaysSoAndKeepsTheLastPicture) {
  Roll r;
  r.paper.feed_dots(3, Align::kLeft);
  EXPECT_FALSE(r.paper.write_png(base_ + "/missing/dir/receipt.png"));
  EXPECT_EQ(r.notes.size(), 1u);
  EXPECT_FALSE(r.paper.write_png(::testing::TempDir()));  // a directory
  EXPECT_EQ(r.notes.size(), 2u);
  // A good write leaves no temporary file behind.
  ASSERT_TRUE(r.paper.write_png(path_));
  EXPECT_NE(::access((path_ + ".part").c_str(), F_OK), 0);
  // When the new picture cannot be written, the last one stays as it was.
  r.paper.feed_dots(5, Align::kLeft);
  ASSERT_EQ(::mkdir((path_ + ".part").c_str(), 0700), 0);
  EXPECT_FALSE(r.paper.write_png(path_));
  ::rmdir((path_ + ".part").c_str());
  int w = 0, h = 0;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(read_png(path_, w, h, grey));
  EXPECT_EQ(h, 3);
  // A device is left alone.
  EXPECT_FALSE(r.paper.write_png("/dev/null"));
}

TEST(Pages, PagePatternsTakeOneNumber) {
  struct Case {
    const char* pattern;
    int page;
    const char* path;  // null: refused
  };
  const Case cases[] = {
      {"receipt-%03d.png", 7, "receipt-007.png"},
      {"receipt.png", 7, "receipt.png"},
      {"page%d.png", 12, "page12.png"},
      {"100%%-%02d.png", 3, "100%-03.png"},
      {"%4d", 5, "   5"},
      {"%s.png", 1, nullptr},
      {"%d-%d.png", 1, nullptr},
      {"tail%", 1, nullptr},
      {"%n", 1, nullptr},
  };
  for (const Case& c : cases) {
    const auto path = PngPaper::page_path(c.pattern, c.page);
    if (c.path == nullptr)
      EXPECT_FALSE(path.has_value()) << c.pattern;
    else
      EXPECT_EQ(path.value_or("(refused)"), c.path) << c.pattern;
  }
}

TEST_F(PngFile, ACutDrawsADashedLineAndStartsANewPage) {
  Roll r;
  r.paper.text(U"one", {});
  r.paper.cut(false);
  EXPECT_EQ(r.paper.pages_cut(), 1);
  EXPECT_EQ(r.paper.height(), 0) << "the next page starts empty";
  const int h = r.paper.last_page_height();
  ASSERT_GT(h, PngPaper::kLineSpacing);
  const std::vector<uint8_t> last = r.paper.last_page_grey();
  auto ink_in_last_rows = [&](int x0, int x1) {
    int n = 0;
    for (int y = h - 2; y < h; ++y)
      for (int x = x0; x < x1; ++x) n += last[static_cast<size_t>(y) * 384 + x] == 0;
    return n;
  };
  // Dashes of 8 dots every 12 across the whole width.
  EXPECT_EQ(ink_in_last_rows(0, 384), 2 * 8 * 32);
  // A partial cut leaves the middle uncut.
  r.paper.text(U"two", {});
  r.paper.cut(true);
  const std::vector<uint8_t> partial = r.paper.last_page_grey();
  const int ph = r.paper.last_page_height();
  int middle = 0;
  for (int x = 176; x < 208; ++x) middle += partial[static_cast<size_t>(ph - 1) * 384 + x] == 0;
  EXPECT_EQ(middle, 0);
  // A pulse right after a cut marks the foot of the page just cut.
  const std::vector<uint8_t> before = r.paper.last_page_grey();
  r.paper.mark(Mark::kDrawerPulse);
  EXPECT_NE(r.paper.last_page_grey(), before);
  EXPECT_EQ(r.paper.height(), 0);
}

TEST_F(PngFile, APatternWritesEachPageAndAPlainPathTheLatest) {
  PngPaper p;
  const std::string pattern = base_ + "-%02d.png";
  p.text(U"first", {});
  p.line_feed(Align::kLeft);
  p.cut(false);
  p.line_feed(Align::kLeft);  // paper fed out after the cut leaves the new page blank
  ASSERT_TRUE(p.write_png(pattern)) << "right after the cut: the page just cut, as page 1";
  p.text(U"second", {});
  p.line_feed(Align::kLeft);
  p.feed_dots(100, Align::kLeft);
  ASSERT_TRUE(p.write_png(pattern)) << "the page in progress, as page 2";
  ASSERT_TRUE(p.write_png(path_));
  int w = 0, h1 = 0, h2 = 0, latest = 0;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(read_png(base_ + "-01.png", w, h1, grey));
  ASSERT_TRUE(read_png(base_ + "-02.png", w, h2, grey));
  ASSERT_TRUE(read_png(path_, w, latest, grey));
  EXPECT_EQ(h1, p.last_page_height());
  EXPECT_EQ(h2, p.height());
  EXPECT_EQ(latest, p.height());
  EXPECT_NE(h1, h2);
  std::remove((base_ + "-01.png").c_str());
  std::remove((base_ + "-02.png").c_str());
  // A pattern with a bad conversion writes nothing.
  EXPECT_FALSE(p.write_png(base_ + "-%s.png"));
}

TEST(PaperEnd, StopsDrawingUntilPaperIsBack) {
  Roll r;
  PngPaper& p = r.paper;
  TextStyle s;
  p.text(U"before", s);
  p.line_feed(Align::kLeft);
  const int printed = p.height();
  const int ink = ink_count(p);
  p.set_paper_end(true);
  EXPECT_TRUE(p.paper_end());
  LinearBarcode code;
  code.data = "{B123";
  Symbol2D qr;
  qr.data = "lost";
  p.text(U"lost", s);
  p.line_feed(Align::kLeft);
  p.feed_dots(100, Align::kLeft);
  p.form_feed(Align::kLeft);
  p.raster(kImage, 3, 5, Align::kLeft, 1, 1);
  p.barcode(code, Align::kLeft);
  p.symbol(qr, Align::kLeft);
  EXPECT_EQ(p.height(), printed);
  EXPECT_EQ(ink_count(p), ink);
  p.set_paper_end(false);
  p.text(U"after", s);
  p.line_feed(Align::kLeft);
  EXPECT_EQ(p.height(), printed + PngPaper::kLineSpacing);
  EXPECT_FALSE(ink_box(p, printed).empty());
}

TEST(Roll, StopsGrowingWhenFull) {
  Roll r;
  PngPaper& p = r.paper;
  // Feeds are held to the tallest item; enough of them fill the roll.
  p.feed_dots(1 << 30, Align::kLeft);
  EXPECT_EQ(p.height(), PngPaper::kMaxItemDots);
  for (int i = 0; i < 10; ++i) p.feed_dots(PngPaper::kMaxItemDots, Align::kLeft);
  EXPECT_EQ(p.height(), PngPaper::kMaxRollDots);
  const size_t notes = r.notes.size();
  TextStyle s;
  p.text(U"no room", s);
  p.line_feed(Align::kLeft);
  p.raster(kImage, 3, 5, Align::kLeft, 1, 1);
  EXPECT_EQ(p.height(), PngPaper::kMaxRollDots);
  EXPECT_EQ(ink_count(p, PngPaper::kMaxRollDots - 64), 0);
  EXPECT_EQ(r.notes.size(), notes);  // the full roll was said once, not again for every item
  EXPECT_FALSE(p.dot(0, PngPaper::kMaxRollDots));
}

}  // namespace
}  // namespace zev::sim
