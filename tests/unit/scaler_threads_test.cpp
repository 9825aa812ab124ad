// SPDX-License-Identifier: MIT
// The scaler sharing a large image with a helper thread: every row, and whether a source row
// could not be read, exactly as on one thread, whatever the layout, the sizes and where the
// file fails, and with the buffers of one image kept for the next. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/platform.h"
#include "support/bmp_writer.h"

namespace zev::test {
namespace {

using platform::Bitmap;
using platform::Rgb;
using platform::ScaledImage;

// A file image in memory whose reads fail from a given offset on, as a file cut short while
// it is read.
class CutFile final : public platform::BitmapFile {
 public:
  CutFile(std::vector<uint8_t> bytes, uint64_t fails_from)
      : bytes_(std::move(bytes)), fails_from_(fails_from) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, uint8_t* out, size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (offset + count > fails_from_) return false;
    std::memcpy(out, bytes_.data() + offset, count);
    read_ += count;
    return true;
  }
  // The bytes read so far, by every reader.
  uint64_t bytes_read() const { return read_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t fails_from_;
  std::atomic<uint64_t> read_{0};
};

// Every source shared, and the helper's stripes all left to it, so that it surely makes them.
constexpr platform::ScaleSharing kLeftToHelper{0, true};

std::unique_ptr<Bitmap> open(const std::vector<uint8_t>& file, uint64_t fails_from = UINT64_MAX,
                             std::pmr::memory_resource* memory = nullptr) {
  return Bitmap::open(std::make_unique<CutFile>(file, fails_from), memory);
}

// Scales two readers of one file, on one thread and shared with the helper, row by row: the
// same colours, and no row failed. The shared one's buffers come from memory when given.
void expect_same_rows(std::unique_ptr<Bitmap> alone, std::unique_ptr<Bitmap> shared, int32_t width,
                      int32_t height, platform::HelperThread& helper,
                      std::pmr::memory_resource* memory = nullptr) {
  ASSERT_NE(alone, nullptr);
  ASSERT_NE(shared, nullptr);
  ScaledImage one(*alone, width, height);
  ScaledImage two(*shared, width, height, &helper, kLeftToHelper, memory);
  ASSERT_FALSE(one.shared());
  ASSERT_TRUE(two.shared());
  for (int32_t y = 0; y < height; ++y) {
    const Rgb* a = one.next_row();
    const Rgb* b = two.next_row();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(std::memcmp(a, b, sizeof(Rgb) * static_cast<size_t>(width)), 0) << "row " << y;
    ASSERT_FALSE(two.failed()) << "row " << y;
  }
  EXPECT_EQ(two.next_row(), nullptr);
}

TEST(ScalerThreads, SharedStripesGiveTheRowsOfOneThread) {
  const struct {
    const char* why;
    BmpLayout layout;
    int32_t width, height, to_width, to_height;
  } cases[] = {
      {"24 bits, bottom-up, to the print width", {24}, 1100, 900, 384, 314},
      {"24 bits, top-down",
       {24, BmpHeader::kInfo, BmpCompression::kRgb, true},
       1100,
       900,
       384,
       314},
      {"32 bits", {32}, 800, 700, 384, 336},
      {"1 bit", {1}, 3000, 3000, 384, 384},
      {"8 bits, indexed", {8}, 1500, 1200, 300, 240},
      {"RLE8: blocks expanded by each reader on its own",
       {8, BmpHeader::kInfo, BmpCompression::kRle8},
       1400,
       1200,
       384,
       329},
      {"enlarged in height: source rows shared by many output rows", {24}, 1500, 500, 384, 1500},
      {"one output row per source row", {24}, 1400, 700, 384, 700},
  };
  std::mt19937 random(2612);
  platform::HelperThread helper;  // one helper for every case, as a printer keeps one
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<uint8_t> file =
        write_bmp(c.width, c.height, random_image(c.width, c.height, c.layout, random), c.layout);
    expect_same_rows(open(file), open(file), c.to_width, c.to_height, helper);
  }
}

// A file that fails part way (reads beyond an offset refused; stored top row first, so the
// rows below a point fail), whether the failing rows fall to this thread's stripes or the
// helper's: no row that differs from the whole file's is handed out before failed() says so,
// failed() holds from then on, and the rows before the failure are handed out as they are.
TEST(ScalerThreads, AFileThatFailsIsNeverPassedOffAsRead) {
  std::mt19937 random(1226);
  const int32_t width = 1100, height = 900, to_width = 384, to_height = 314;
  const BmpLayout layout{24, BmpHeader::kInfo, BmpCompression::kRgb, true};
  const std::vector<uint8_t> file =
      write_bmp(width, height, random_image(width, height, layout, random), layout);
  auto whole = open(file);
  ScaledImage reference(*whole, to_width, to_height);
  std::vector<Rgb> rows(static_cast<size_t>(to_width) * to_height);
  for (int32_t y = 0; y < to_height; ++y) {
    std::copy_n(reference.next_row(), to_width, rows.begin() + y * to_width);
  }
  platform::HelperThread helper;
  for (const double at : {0.05, 0.3, 0.5, 0.77, 0.96}) {
    SCOPED_TRACE(at);
    const uint64_t fails_from = static_cast<uint64_t>(static_cast<double>(file.size()) * at);
    // The first output row that needs a byte the file refuses (the headers take 54 bytes).
    const int32_t first_bad = static_cast<int32_t>((fails_from - 54) / (width * 3) *
                                                   static_cast<uint64_t>(to_height) / height);
    auto cut = open(file, fails_from);
    ScaledImage scaled(*cut, to_width, to_height, &helper, kLeftToHelper);
    ASSERT_TRUE(scaled.shared());
    bool failed = false;
    for (int32_t y = 0; y < to_height; ++y) {
      const Rgb* row = scaled.next_row();
      ASSERT_NE(row, nullptr);
      if (failed) {
        ASSERT_TRUE(scaled.failed()) << "row " << y << ": failed() held";
        continue;
      }
      failed = scaled.failed();
      const bool same = std::memcmp(row, rows.data() + y * to_width, sizeof(Rgb) * to_width) == 0;
      ASSERT_TRUE(same || failed) << "row " << y << " passed off as read";
      // The reader reads about 256 KiB of rows at once, so a failure can show as far ahead.
      const int32_t ahead = (256 << 10) / (width * 3) * to_height / height + 2;
      if (y < first_bad - ahead) {
        ASSERT_FALSE(failed) << "row " << y << ", long before the cut";
      }
    }
    EXPECT_TRUE(failed);
  }
}

// A file on disk, read by the helper through the system's file (pread on POSIX, an opening of
// its own with its own position on Windows) while this thread reads it too.
TEST(ScalerThreads, AFileOnDiskIsReadByBothThreadsAtOnce) {
  std::mt19937 random(3001);
  TempDir dir;
  const std::vector<uint8_t> file =
      write_bmp(1100, 900, random_image(1100, 900, {24}, random), {24});
  const std::u16string path = utf16(dir.write("photo.bmp", file));
  platform::HelperThread helper;
  expect_same_rows(platform::load_bitmap(path.c_str()), platform::load_bitmap(path.c_str()), 384,
                   314, helper);
}

// One image after another with the same kept memory, as a printer prints them: the second
// takes the first one's buffers, and no sum or row of the first shows in its rows, in any
// layout; the memory kept stays within its bound whatever is freed into it.
TEST(ScalerThreads, KeptBuffersServeTheNextImageUnchanged) {
  std::mt19937 random(4242);
  platform::HelperThread helper;
  platform::KeptMemory memory;
  const struct {
    BmpLayout layout;
    int32_t width, height;
  } images[] = {{{24}, 1400, 1000}, {{1}, 3000, 3000}, {{24}, 1400, 1000}, {{8}, 1400, 1000}};
  for (const auto& image : images) {
    SCOPED_TRACE(image.layout.bits);
    const std::vector<uint8_t> file =
        write_bmp(image.width, image.height,
                  random_image(image.width, image.height, image.layout, random), image.layout);
    const uint64_t reused = memory.reused();
    expect_same_rows(open(file), open(file, UINT64_MAX, &memory), 384,
                     image.height * 384 / image.width, helper, &memory);
    EXPECT_GT(memory.kept_bytes(), 0u);
    if (image.layout.bits == 24 && reused > 0) {
      EXPECT_GT(memory.reused(), reused + 6) << "the first 24-bit image's buffers taken again";
    }
  }
  ASSERT_GT(memory.reused(), 0u);

  const size_t most = platform::KeptMemory::kKeptBytes;
  const size_t before = memory.kept_bytes();
  std::pmr::vector<uint8_t>(most + 1, &memory);
  EXPECT_EQ(memory.kept_bytes(), before) << "a buffer beyond the bound goes back at once";
  for (int i = 0; i < 6; ++i) std::pmr::vector<uint8_t>(most / 3, &memory);
  {
    std::vector<std::pmr::vector<uint8_t>> held;
    for (int i = 0; i < 6; ++i) held.emplace_back(most / 3 + static_cast<size_t>(i), &memory);
  }
  EXPECT_LE(memory.kept_bytes(), most);
  EXPECT_GT(memory.kept_bytes(), most / 2) << "the newest buffers kept";
}

// Each thread reads the rows of its own stripes and no further: the file's dot data is read
// about once in all, bottom-up or top-down (a row that two stripes share is read by both).
TEST(ScalerThreads, EachThreadReadsOnlyTheRowsOfItsStripes) {
  std::mt19937 random(5150);
  platform::HelperThread helper;
  for (const bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    const BmpLayout layout{24, BmpHeader::kInfo, BmpCompression::kRgb, top_down};
    const std::vector<uint8_t> file =
        write_bmp(2000, 1500, random_image(2000, 1500, layout, random), layout);
    auto opened = std::make_unique<CutFile>(file, UINT64_MAX);
    const CutFile& counted = *opened;
    auto image = Bitmap::open(std::move(opened));
    ASSERT_NE(image, nullptr);
    const uint64_t before = counted.bytes_read();  // the headers
    ScaledImage scaled(*image, 384, 288, &helper, kLeftToHelper);
    ASSERT_TRUE(scaled.shared());
    int32_t rows = 0;
    while (scaled.next_row()) ++rows;
    ASSERT_EQ(rows, 288);
    const uint64_t read = counted.bytes_read() - before, data = image->stored_bytes();
    EXPECT_GE(read, data);
    EXPECT_LT(read, data + data / 50) << "read " << read << " bytes of " << data;
  }
}

TEST(ScalerThreads, SmallImagesAndOwnSizeStayOnOneThread) {
  std::mt19937 random(7);
  platform::HelperThread helper;
  const Image dots = random_image(1500, 1100, {24}, random);
  const std::vector<uint8_t> file = write_bmp(1500, 1100, dots, {24});
  auto image = open(file);
  EXPECT_TRUE(ScaledImage(*image, 384, 281, &helper).shared()) << "4.7 MiB: shared";
  EXPECT_FALSE(ScaledImage(*image, 1500, 1100, &helper, kLeftToHelper).shared()) << "own size";
  EXPECT_FALSE(ScaledImage(*image, 384, 281).shared()) << "no helper given";
  EXPECT_FALSE(ScaledImage(*image, 384, 1, &helper, kLeftToHelper).shared()) << "a single stripe";
  auto smaller = open(write_bmp(1000, 1000, random_image(1000, 1000, {24}, random), {24}));
  EXPECT_FALSE(ScaledImage(*smaller, 384, 384, &helper).shared()) << "2.9 MiB, below the share";
}

}  // namespace
}  // namespace zev::test
