// The area-averaging scaler: own size copies dot for dot, shrinking averages the covered
// area (so thin lines survive as grey), enlarging repeats dots and blends only at seams.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/bitmap.h"
#include "support/bmp_writer.h"

namespace zev::test {
namespace {
// The largest single allocation since it was last reset (see operator new below).
std::atomic<size_t> g_largest_allocation{0};
}  // namespace
}  // namespace zev::test

// Every allocation of this test program is recorded by its size, so that a test can see what
// the scaler allocates. The thread sanitizer's runtime brings operators of its own; there the
// record is not kept.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEV_TSAN_OWNS_NEW 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZEV_TSAN_OWNS_NEW 1
#endif
#if !defined(ZEV_TSAN_OWNS_NEW)
void* operator new(std::size_t size) {
  size_t largest = zev::test::g_largest_allocation.load();
  while (size > largest && !zev::test::g_largest_allocation.compare_exchange_weak(largest, size)) {
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// g++ takes the replaced operators for the built-in ones and warns of a mismatch that is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace zev::test {
namespace {

using platform::Bitmap;
using platform::Rgb;
using platform::ScaledImage;

// All rows of the image scaled to width x height, as grey levels (red channel) or colours.
std::vector<std::vector<Rgb>> scale(const Bitmap& image, int32_t width, int32_t height) {
  ScaledImage scaled(image, width, height);
  std::vector<std::vector<Rgb>> rows;
  while (const Rgb* row = scaled.next_row()) rows.emplace_back(row, row + width);
  EXPECT_EQ(rows.size(), static_cast<size_t>(height));
  return rows;
}

Image greys(const std::vector<uint8_t>& levels) {
  Image dots;
  for (uint8_t v : levels) dots.push_back(Rgb{v, v, v});
  return dots;
}

std::vector<int> red(const std::vector<Rgb>& row) {
  std::vector<int> out;
  for (const Rgb& c : row) out.push_back(c.r);
  return out;
}

TEST(BitmapScaler, OwnSizeIsCopiedDotForDot) {
  Image dots;
  for (int i = 0; i < 7 * 5; ++i) {
    dots.push_back(Rgb{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                       static_cast<uint8_t>(i * 31)});
  }
  auto image = Bitmap::decode(write_bmp(7, 5, dots, {24}));
  ASSERT_NE(image, nullptr);
  auto rows = scale(*image, 7, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const Rgb& want = dots[y * 7 + x];
      EXPECT_TRUE(rows[y][x].r == want.r && rows[y][x].g == want.g && rows[y][x].b == want.b)
          << x << "," << y;
    }
  }
}

TEST(BitmapScaler, ShrinkingAveragesTheCoveredArea) {
  struct Case {
    const char* name;
    int32_t width, height;
    std::vector<uint8_t> source;  // grey levels, top row first
    int32_t to_width, to_height;
    std::vector<int> expected;  // all output rows, concatenated
  } cases[] = {
      {"2 x 2 blocks", 4, 2, {0, 100, 200, 200, 40, 60, 255, 255}, 2, 1, {50, 227}},
      // Each output dot covers 1.5 source dots: 0 and half of 90; half of 90 and 210.
      {"non-integer ratio", 3, 1, {0, 90, 210}, 2, 1, {30, 170}},
      {"columns", 1, 4, {0, 255, 255, 255}, 1, 2, {127, 255}},
      // The mean is rounded down (toward black).
      {"rounding", 2, 1, {0, 1}, 1, 1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Bitmap::decode(write_bmp(c.width, c.height, greys(c.source), {24}));
    ASSERT_NE(image, nullptr);
    std::vector<int> got;
    for (const auto& row : scale(*image, c.to_width, c.to_height)) {
      for (int v : red(row)) got.push_back(v);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(BitmapScaler, EnlargingRepeatsDotsAndBlendsAtTheSeam) {
  // Two dots to five: the first covers outputs 0, 1 and half of 2.
  auto image = Bitmap::decode(write_bmp(2, 1, greys({0, 200}), {24}));
  ASSERT_NE(image, nullptr);
  auto rows = scale(*image, 5, 3);
  for (const auto& row : rows) EXPECT_EQ(red(row), (std::vector<int>{0, 0, 100, 200, 200}));
}

TEST(BitmapScaler, AThinLineSurvivesAnyShrinkAsItsShareOfDarkness) {
  // A one-dot black line on white, shrunk to 384 dots: its darkness is spread over one or
  // two output dots and none of it is lost, whatever the ratio and wherever the line is.
  for (int32_t width : {768, 1000, 2999, 4000}) {
    for (int32_t line : {0, 1, 37, width / 2 + 1, width - 1}) {
      SCOPED_TRACE(std::to_string(width) + " wide, line at " + std::to_string(line));
      Image dots = solid(width, 1, Rgb{255, 255, 255});
      dots[line] = Rgb{0, 0, 0};
      auto image = Bitmap::decode(write_bmp(width, 1, dots, {24}));
      ASSERT_NE(image, nullptr);
      std::vector<int> row = red(scale(*image, 384, 1)[0]);
      int darkness = 0, touched = 0;
      for (int v : row) {
        darkness += 255 - v;
        touched += v < 255;
      }
      // 255 x 384 / width, give or take the rounding down of each touched dot.
      const double share = 255.0 * 384 / width;
      EXPECT_GE(touched, 1);
      EXPECT_LE(touched, 2);
      EXPECT_GE(darkness, share - 0.01);
      EXPECT_LE(darkness, share + touched);
    }
  }
}

TEST(BitmapScaler, AnImageThatShrinksToNoRowHoldsNothing) {
  // A few bytes of run-length data that claim 2^25 dots in a single row: at 384 dots the
  // image has no row, and the scaler makes no buffer the width of the source for it.
  std::vector<uint8_t> file =
      write_bmp(4, 1, solid(4, 1, Rgb{0, 0, 0}), {8, BmpHeader::kInfo, BmpCompression::kRle8});
  put_u32(file, 18, uint32_t{1} << 25);
#if defined(ZEV_TSAN_OWNS_NEW)
  GTEST_SKIP() << "allocations are not recorded under the thread sanitizer";
#endif
  auto image = Bitmap::decode(file);
  ASSERT_NE(image, nullptr);
  g_largest_allocation = 0;
  ScaledImage scaled(*image, 384, 0);
  EXPECT_EQ(scaled.next_row(), nullptr);
  EXPECT_LT(g_largest_allocation.load(), size_t{1} << 16);
}

}  // namespace
}  // namespace zev::test
