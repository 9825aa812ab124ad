// SPDX-License-Identifier: MIT
// The area-averaging scaler: own size copies dot for dot, shrinking averages the covered
// area (so thin lines survive as grey), enlarging repeats dots and blends only at seams; and
// every vector form of its loops gives the portable form's sums to the last bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/bitmap.h"
#include "platform/scaler_kernels.h"
#include "support/bmp_writer.h"
#include "support/sanitized.h"

#if defined(ZEV_SANITIZED)
// From the sanitizer runtime (declared here: not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zev::test {
namespace {

using platform::Bitmap;
using platform::Rgb;
using platform::ScaledImage;
using platform::ScalerKernels;
using platform::VectorLevel;

// The bytes the heap holds for the program: the sanitizer's count under a sanitizer (its
// allocator is its own), glibc's otherwise; -1 where neither is at hand.
long heap_in_use() {
#if defined(ZEV_SANITIZED)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
#else
  return -1;
#endif
}

// All rows of the image scaled to width x height, as grey levels (red channel) or colours.
std::vector<std::vector<Rgb>> scale(Bitmap& image, int32_t width, int32_t height) {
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

// The image (its dots as written) scaled to to_width x to_height, dot for dot the slow
// reference's, and no row more.
void expect_scaled_as_reference(Bitmap& image, const Image& dots, int32_t width, int32_t height,
                                int32_t to_width, int32_t to_height) {
  SCOPED_TRACE("to " + std::to_string(to_width) + " x " + std::to_string(to_height));
  const Image want = reference_scale(dots, width, height, to_width, to_height);
  ScaledImage scaled(image, to_width, to_height);
  for (int32_t y = 0; y < to_height; ++y) {
    const Rgb* got = scaled.next_row();
    ASSERT_NE(got, nullptr);
    for (int32_t x = 0; x < to_width; ++x) {
      const Rgb& w = want[static_cast<size_t>(y) * to_width + x];
      ASSERT_TRUE(got[x].r == w.r && got[x].g == w.g && got[x].b == w.b) << "dot " << x << "," << y;
    }
  }
  EXPECT_EQ(scaled.next_row(), nullptr);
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

// Every layout with its own fast path (or none), in the orders and sizes that matter.
const struct {
  const char* name;
  BmpLayout layout;
} kRandomLayouts[] = {
    {"1 bit", {1}},
    {"1 bit, top-down", {1, BmpHeader::kInfo, BmpCompression::kRgb, true}},
    {"2 bits", {2}},
    {"4 bits", {4}},
    {"8 bits", {8}},
    {"RLE4", {4, BmpHeader::kInfo, BmpCompression::kRle4}},
    {"RLE8", {8, BmpHeader::kInfo, BmpCompression::kRle8}},
    {"16 bits 5-5-5", {16}},
    {"16 bits 5-6-5 fields",
     {16, BmpHeader::kInfo, BmpCompression::kBitFields, false, {0xF800, 0x07E0, 0x001F}}},
    {"24 bits", {24}},
    {"24 bits, top-down", {24, BmpHeader::kInfo, BmpCompression::kRgb, true}},
    {"32 bits x-8-8-8", {32}},
    {"32 bits reversed fields",
     {32, BmpHeader::kV5, BmpCompression::kBitFields, false, {0xFF00, 0xFF0000, 0xFF000000}}},
    {"32 bits 10-10-10 fields",
     {32, BmpHeader::kV3, BmpCompression::kBitFields, false, {0x3FF00000, 0x000FFC00, 0x3FF}}},
};

TEST(BitmapScaler, EveryLayoutMatchesASlowReferenceOnRandomImages) {
  // Random images of every layout: read row by row they are the image written, and scaled
  // (shrunk, enlarged, stretched one way and squeezed the other, to a dot, at own size) they
  // are dot for dot the reference's. Two images of random size, a tall one, and one large
  // enough to span several of the reader's blocks of about 128 KiB (scaled two ways only).
  std::mt19937 random(20240601);
  for (const auto& c : kRandomLayouts) {
    const bool rle = c.layout.compression == BmpCompression::kRle4 ||
                     c.layout.compression == BmpCompression::kRle8;
    const int32_t block_dots = (128 << 10) * (rle ? 1 : 8 / std::min<int>(c.layout.bits, 8)) /
                               (rle || c.layout.bits <= 8 ? 1 : c.layout.bits / 8);
    for (int round = 0; round < 4; ++round) {
      int32_t width = 1 + static_cast<int32_t>(random() % 300);
      int32_t height = 1 + static_cast<int32_t>(random() % 200);
      if (round == 2) width = 37, height = 1300;
      if (round == 3) width = 1007, height = 3 * block_dots / width + 1;
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(width) + " x " +
                   std::to_string(height));
      const Image dots = random_image(width, height, c.layout, random);
      auto image = Bitmap::decode(write_bmp(width, height, dots, c.layout));
      ASSERT_NE(image, nullptr);
      std::vector<Rgb> row(width);
      for (int32_t y = 0; y < height; ++y) {
        image->read_row(y, row.data());
        ASSERT_EQ(red(row), red({dots.begin() + y * width, dots.begin() + (y + 1) * width}))
            << "row " << y;
      }
      const int32_t print_height = static_cast<int32_t>(int64_t{height} * 384 / width);
      std::vector<std::pair<int32_t, int32_t>> sizes = {
          {384, std::clamp(print_height, 1, 2000)},
          {1 + width / 3, 1 + height / 2},
      };
      if (round < 3) {
        sizes.insert(sizes.end(), {{std::min(2 * width + 1, 500), std::min(2 * height + 1, 500)},
                                   {1 + width / 2, std::min(3 * height / 2 + 1, 1000)},
                                   {width, height},
                                   {1, 1}});
      }
      for (const auto& [to_width, to_height] : sizes) {
        expect_scaled_as_reference(*image, dots, width, height, to_width, to_height);
      }
    }
  }
}

TEST(BitmapScaler, LoadingAndScalingHoldAFewRowsWhateverTheFileSize) {
  // A 9 MB photograph and a 4000 x 3000 run-length image (12 million dots from a small
  // file), loaded from their files and scaled to 384 dots: while they are in use, the heap
  // holds blocks of rows, nothing near the size of the file or of the image.
  if (heap_in_use() < 0) GTEST_SKIP() << "no count of the heap here";
  TempDir dir;
  struct Case {
    const char* name;
    int32_t width, height;
    BmpLayout layout;
  } cases[] = {
      {"24 bits", 3000, 1000, {24}},
      {"RLE8", 4000, 3000, {8, BmpHeader::kInfo, BmpCompression::kRle8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(
        "big.bmp",
        write_bmp(c.width, c.height, solid(c.width, c.height, Rgb{90, 90, 90}), c.layout));
    const long before = heap_in_use();
    auto image = platform::load_bitmap(utf16(path).c_str());
    ASSERT_NE(image, nullptr);
    ScaledImage scaled(*image, 384, c.height * 384 / c.width);
    const Rgb* last = nullptr;
    while (const Rgb* row = scaled.next_row()) last = row;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last[383].r, 90);
    EXPECT_LT(heap_in_use() - before, 1L << 20);
  }
}

TEST(BitmapScaler, AnImageThatShrinksToNoRowHoldsNothing) {
  // A few bytes of run-length data that claim the widest row the reader takes: at 384 dots
  // the image has no row, and the scaler makes no buffer the width of the source for it.
  if (heap_in_use() < 0) GTEST_SKIP() << "no count of the heap here";
  std::vector<uint8_t> file =
      write_bmp(4, 1, solid(4, 1, Rgb{0, 0, 0}), {8, BmpHeader::kInfo, BmpCompression::kRle8});
  put_u32(file, 18, platform::kMaxBitmapWidth);
  auto image = Bitmap::decode(file);
  ASSERT_NE(image, nullptr);
  const long before = heap_in_use();
  ScaledImage scaled(*image, 384, 0);
  EXPECT_EQ(scaled.next_row(), nullptr);
  EXPECT_LT(heap_in_use() - before, 1L << 16);
}

// The vector forms this processor runs, each beside the portable form.
std::vector<VectorLevel> vector_levels() {
  std::vector<VectorLevel> levels = platform::usable_vector_levels();
  levels.erase(std::remove(levels.begin(), levels.end(), VectorLevel::kPortable), levels.end());
  return levels;
}

template <class T>
std::vector<T> random_values(std::mt19937& random, size_t n, uint64_t most) {
  std::vector<T> values(n);
  for (T& v : values) v = static_cast<T>(std::uniform_int_distribution<uint64_t>(0, most)(random));
  return values;
}

TEST(ScalerKernels, EveryVectorFormGivesThePortableSumsOnRandomRows) {
  // Rows of odd lengths (a vector's worth and more, plus one, minus one), every loop of the
  // table with small and wide weights, fresh and running counts; the sums across with spans
  // from one column to hundreds, and sums up to the largest a lane can hold, so that the
  // vector forms' runs in 32-bit lanes end early and their wide path is taken.
  const ScalerKernels& portable = *platform::scaler_kernels_of(VectorLevel::kPortable);
  const std::vector<VectorLevel> levels = vector_levels();
  if (levels.empty()) GTEST_SKIP() << "no vector form runs here";
  std::mt19937 random(7331);
  const size_t lengths[] = {1, 3, 7, 15, 17, 31, 33, 63, 65, 101, 1001};
  const uint32_t weights[] = {1, 255, 288, 65535, 65536, 1u << 20};
  for (VectorLevel level : levels) {
    SCOPED_TRACE(platform::vector_level_name(level));
    const ScalerKernels& vector = *platform::scaler_kernels_of(level);
    for (size_t n : lengths) {
      SCOPED_TRACE("length " + std::to_string(n));
      const auto values = random_values<uint8_t>(random, 17 * n, 255);
      for (uint32_t w : weights) {
        SCOPED_TRACE("weight " + std::to_string(w));
        auto sums = random_values<uint32_t>(random, n, 1u << 24), next = sums;
        auto got = sums, got_next = next;
        portable.weigh(sums.data(), values.data(), n, w);
        vector.weigh(got.data(), values.data(), n, w);
        EXPECT_EQ(got, sums) << "weigh";
        portable.weigh_twice(sums.data(), next.data(), values.data(), n, w, w / 2 + 1);
        vector.weigh_twice(got.data(), got_next.data(), values.data(), n, w, w / 2 + 1);
        EXPECT_EQ(got, sums) << "weigh_twice";
        EXPECT_EQ(got_next, next) << "weigh_twice's next row";
        const auto counts = random_values<uint16_t>(random, n, 257 * 255);
        const auto bit_counts = random_values<uint8_t>(random, n, 255);
        portable.add_counted(sums.data(), counts.data(), n, w);
        vector.add_counted(got.data(), counts.data(), n, w);
        portable.add_counted_bytes(sums.data(), bit_counts.data(), n, w);
        vector.add_counted_bytes(got.data(), bit_counts.data(), n, w);
        EXPECT_EQ(got, sums) << "add_counted";
      }
      for (int32_t rows : {1, 2, 3, 5, 8, 11, 16, 17}) {
        for (bool fresh : {true, false}) {
          SCOPED_TRACE(std::to_string(rows) + (fresh ? " fresh rows" : " rows added"));
          auto counts = random_values<uint16_t>(random, n, 255), got = counts;
          portable.count(counts.data(), values.data(), static_cast<ptrdiff_t>(n), rows, n, fresh);
          vector.count(got.data(), values.data(), static_cast<ptrdiff_t>(n), rows, n, fresh);
          EXPECT_EQ(got, counts) << "count";
          auto words = random_values<uint64_t>(random, n / 8 + 1, 0x0101010101010101),
               words_got = words;
          portable.count_bits(words.data(), values.data(), static_cast<ptrdiff_t>(n), rows,
                              n / 8 + 1, fresh);
          vector.count_bits(words_got.data(), values.data(), static_cast<ptrdiff_t>(n), rows,
                            n / 8 + 1, fresh);
          EXPECT_EQ(words_got, words) << "count_bits";
        }
      }
      std::vector<uint8_t> spread(8 * n), spread_got(8 * n);
      portable.spread_bits(spread.data(), values.data(), n);
      vector.spread_bits(spread_got.data(), values.data(), n);
      EXPECT_EQ(spread_got, spread) << "spread_bits";
    }

    const uint32_t spans_wide[] = {1, 2, 3, 4, 5, 9, 10, 11, 17, 33, 300};
    const uint32_t largest[] = {255 * 3000, UINT32_MAX / 40, UINT32_MAX / 3, UINT32_MAX};
    for (uint32_t channels : {1u, 3u, 4u}) {
      for (uint32_t most : largest) {
        SCOPED_TRACE(std::to_string(channels) + " sums a dot, each at most " +
                     std::to_string(most));
        // Spans of every width in turn, side by side, sharing their edge columns as output
        // columns do, over 5001 columns (an odd count).
        const uint32_t columns = 5001;
        std::vector<ScaledImage::Span> spans;
        for (uint32_t first = 0, i = 0; first < columns; ++i) {
          const uint32_t count = std::min(spans_wide[i % std::size(spans_wide)], columns - first);
          spans.push_back(ScaledImage::Span{first, count, 1 + static_cast<uint32_t>(random() % 700),
                                            1 + static_cast<uint32_t>(random() % 700)});
          first += count - (count > 1 && random() % 2 ? 1 : 0);
        }
        const auto sums = random_values<uint32_t>(random, size_t{columns} * channels, most);
        const size_t taken = channels == 1 ? 1 : 3;
        const uint64_t inner_weight = 700;
        auto totals = random_values<uint64_t>(random, spans.size() * taken, 1u << 30);
        auto got = totals;
        const int at = platform::across_index(channels);
        portable.add_across[at](spans.data(), spans.size(), sums.data(), inner_weight, most,
                                totals.data());
        vector.add_across[at](spans.data(), spans.size(), sums.data(), inner_weight, most,
                              got.data());
        EXPECT_EQ(got, totals) << "add_across";
      }
    }
  }
}

// Makes the scaler use one form for as long as it lives, then the best again.
class UsingVectorLevel {
 public:
  explicit UsingVectorLevel(VectorLevel level) : ok_(platform::select_vector_level(level)) {}
  ~UsingVectorLevel() { platform::select_vector_level(platform::usable_vector_levels().back()); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(ScalerKernels, EveryFormScalesRandomImagesAsTheReference) {
  // Each form the processor runs, chosen in turn for the whole scaler: random images in the
  // layouts with their own paths (1 bit, 24 and 32 bits, and colours read as such), of odd
  // sizes, shrunk, enlarged and stretched, dot for dot the slow reference's.
  std::mt19937 random(1117);
  const BmpLayout layouts[] = {{1}, {24}, {32}, {8}};
  const std::pair<int32_t, int32_t> sizes[] = {{601, 37}, {37, 211}, {1001, 5}};
  for (VectorLevel level : platform::usable_vector_levels()) {
    SCOPED_TRACE(platform::vector_level_name(level));
    UsingVectorLevel using_level(level);
    ASSERT_TRUE(using_level.ok());
    for (const BmpLayout& layout : layouts) {
      for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(layout.bits) + " bits, " + std::to_string(width) + " x " +
                     std::to_string(height));
        const Image dots = random_image(width, height, layout, random);
        auto image = Bitmap::decode(write_bmp(width, height, dots, layout));
        ASSERT_NE(image, nullptr);
        const std::pair<int32_t, int32_t> targets[] = {
            {97, 13}, {width / 3 + 1, height * 2 + 1}, {width * 2 - 1, height / 2 + 1}};
        for (const auto& [to_width, to_height] : targets) {
          expect_scaled_as_reference(*image, dots, width, height, to_width, to_height);
        }
      }
    }
  }
}

TEST(ScalerKernels, TheChoiceIsTheBestFormTheProcessorRuns) {
  // The portable form is always there and chosen last of all; a form this build or this
  // processor lacks cannot be chosen, and choosing it changes nothing.
  const std::vector<VectorLevel> levels = platform::usable_vector_levels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), VectorLevel::kPortable);
  EXPECT_EQ(&platform::scaler_kernels(), platform::scaler_kernels_of(levels.back()));
#if defined(__x86_64__)
  // Every x64 processor has SSE2.
  EXPECT_NE(std::find(levels.begin(), levels.end(), VectorLevel::kSse2), levels.end());
#endif
  for (VectorLevel level :
       {VectorLevel::kPortable, VectorLevel::kSse2, VectorLevel::kAvx2, VectorLevel::kNeon}) {
    const bool usable = std::find(levels.begin(), levels.end(), level) != levels.end();
    SCOPED_TRACE(platform::vector_level_name(level));
    EXPECT_EQ(platform::scaler_kernels_of(level) != nullptr, usable);
    {
      UsingVectorLevel using_level(level);
      EXPECT_EQ(using_level.ok(), usable);
      EXPECT_EQ(&platform::scaler_kernels(),
                platform::scaler_kernels_of(usable ? level : levels.back()));
    }
    EXPECT_EQ(&platform::scaler_kernels(), platform::scaler_kernels_of(levels.back()));
  }
}

}  // namespace
}  // namespace zev::test
