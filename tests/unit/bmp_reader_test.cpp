// SPDX-License-Identifier: MIT
// The BMP reader: every layout decodes dot for dot, malformed files load as nothing, and
// files are found by UTF-16 paths.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image.h"
#include "support/bmp_writer.h"
#include "support/image_files.h"

namespace zev::test {
namespace {

using platform::Bitmap;
using platform::ImageFault;
using platform::Rgb;

// Each channel here is 0 or 255, so these colours survive narrow fields exactly: a 5-bit field
// stores 0 or 31, which widens back to 0 or 255. In-between levels are tested apart, in
// SixteenAndThirtyTwoBitChannelsWidenToFullRange.
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};

// gtest's own comparison templates would look for this operator in the namespace of Rgb, not in
// this one. That is why expect_image compares inside ASSERT_TRUE and prints the dots through str.
bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
std::string str(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A 13 x 3 test card in n colours: odd width (partial bytes, odd nibbles), rows that differ
// (so that a flipped image shows), and runs as well as single dots for the run-length coders.
Image card(int colours) {
  const Rgb all[] = {kBlack, kWhite, kRed, kGreen, kBlue, kYellow};
  Image dots;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 13; ++x) {
      // With 6 colours, row 0 runs through indices 0, 1, 2 and so on, row 1 is six dots of index 1
      // followed by 0, 1, 2, 3, 4, 5, 0, and row 2 starts at index 4. The argument must not exceed
      // the six entries of the array above.
      int k = y == 1 ? (x < 6 ? 1 : x % colours) : (x + 2 * y) % colours;
      dots.push_back(all[k]);
    }
  }
  return dots;
}

// Rows are compared top row first, whatever order the file stores them in, and dots must hold
// width x height entries. The sizes are asserted before anything is read, because the row buffer
// is sized from the expected width. A failed ASSERT leaves only this helper: the calling test goes
// on with its next statement.
void expect_image(Bitmap& image, int32_t width, int32_t height, const Image& dots) {
  ASSERT_EQ(image.width(), width);
  ASSERT_EQ(image.height(), height);
  std::vector<Rgb> row(width);
  for (int32_t y = 0; y < height; ++y) {
    image.read_row(y, row.data());
    for (int32_t x = 0; x < width; ++x) {
      ASSERT_TRUE(row[x] == dots[y * width + x]) << "dot " << x << "," << y << " is " << str(row[x])
                                                 << ", wanted " << str(dots[y * width + x]);
    }
  }
}

// colours is the argument for card() and has to fit the pixel format: 2 for 1 bit, 4 for 2 bits,
// and the full 6 from 4 bits up.
struct LayoutCase {
  const char* name;
  BmpLayout layout;
  int colours;
};

// The masks stand in the order red, green, blue, alpha. Stored low byte first, a dot is therefore
// alpha, red, green, blue in the file, so a reader that ignored the masks and took blue from the
// lowest byte would fail here.
const BmpLayout kBgra = {32,
                         BmpHeader::kV5,
                         BmpCompression::kBitFields,
                         false,
                         {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}};

// Two tests walk this table: one decodes each layout whole, the other cuts it at each length that
// must fail. A new entry has to suit both, so its data must end either in row padding or, for
// run-length data, in the two-byte end-of-bitmap mark.
const LayoutCase kLayouts[] = {
    {"1 bit, info", {1}, 2},
    {"2 bits, info", {2}, 4},
    {"4 bits, info", {4}, 6},
    {"8 bits, info", {8}, 6},
    {"8 bits, short colour table", {8, BmpHeader::kInfo, BmpCompression::kRgb, false, {}, 6}, 6},
    {"24 bits, info", {24}, 6},
    {"16 bits 5-5-5", {16}, 6},
    {"32 bits x-8-8-8", {32}, 6},
    {"1 bit, core", {1, BmpHeader::kCore}, 2},
    {"4 bits, core", {4, BmpHeader::kCore}, 6},
    {"8 bits, core", {8, BmpHeader::kCore}, 6},
    {"24 bits, core", {24, BmpHeader::kCore}, 6},
    {"16 bits 5-6-5 fields behind info",
     {16, BmpHeader::kInfo, BmpCompression::kBitFields, false, {0xF800, 0x07E0, 0x001F}},
     6},
    {"16 bits 4-4-4-4 alpha fields behind info",
     {16,
      BmpHeader::kInfo,
      BmpCompression::kAlphaBitFields,
      false,
      {0x0F00, 0x00F0, 0x000F, 0xF000}},
     6},
    {"16 bits 5-6-5 in V2 header",
     {16, BmpHeader::kV2, BmpCompression::kBitFields, false, {0xF800, 0x07E0, 0x001F}},
     6},
    {"32 bits 10-10-10 in V3 header",
     {32, BmpHeader::kV3, BmpCompression::kBitFields, false, {0x3FF00000, 0x000FFC00, 0x3FF}},
     6},
    {"32 bits fields in V4 header",
     {32, BmpHeader::kV4, BmpCompression::kBitFields, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
     6},
    {"32 bits reversed fields in V5 header", kBgra, 6},
    {"24 bits, V5, top-down", {24, BmpHeader::kV5, BmpCompression::kRgb, true}, 6},
    {"8 bits, V4, top-down", {8, BmpHeader::kV4, BmpCompression::kRgb, true}, 6},
    {"1 bit, top-down", {1, BmpHeader::kInfo, BmpCompression::kRgb, true}, 2},
    {"16 bits fields, top-down",
     {16, BmpHeader::kInfo, BmpCompression::kBitFields, true, {0xF800, 0x07E0, 0x001F}},
     6},
    {"RLE8, info", {8, BmpHeader::kInfo, BmpCompression::kRle8}, 6},
    {"RLE8, V5", {8, BmpHeader::kV5, BmpCompression::kRle8}, 6},
    {"RLE4, info", {4, BmpHeader::kInfo, BmpCompression::kRle4}, 6},
    {"RLE4, V4", {4, BmpHeader::kV4, BmpCompression::kRle4}, 6},
};

// The dots given to the writer are also the expected result. The null check must come first, since
// expect_image takes the image by reference.
TEST(BmpReader, EveryLayoutDecodesDotForDot) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    Image dots = card(c.colours);
    auto image = Bitmap::decode(write_bmp(13, 3, dots, c.layout));
    ASSERT_NE(image, nullptr);
    expect_image(*image, 13, 3, dots);
  }
}

TEST(BmpReader, EveryTruncationLoadsAsNothing) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = write_bmp(13, 3, card(c.colours), c.layout);
    // Run-length data is complete once the last row's end-of-line is in; only the end-of-
    // bitmap mark may be missing then.
    bool rle = c.layout.compression == BmpCompression::kRle8 ||
               c.layout.compression == BmpCompression::kRle4;
    // Uncompressed data is complete without the last row's padding.
    const size_t row = (13 * c.layout.bits + 7) / 8, stride = (13 * c.layout.bits + 31) / 32 * 4;
    size_t complete = file.size() - (rle ? 2 : stride - row);
    for (size_t n = 0; n < complete; ++n) {
      std::vector<uint8_t> cut(file.begin(), file.begin() + n);
      ASSERT_EQ(Bitmap::decode(cut), nullptr) << "prefix of " << n << " of " << file.size();
      // Once its first two bytes say BMP, the reason is that it ends early.
      platform::ImageStatus status;
      platform::open_bmp(platform::memory_file(cut), &status);
      ASSERT_EQ(status.fault, n < 2 ? ImageFault::kNotLoadable : ImageFault::kTruncated)
          << "prefix of " << n << ": " << status.message;
    }
  }
}

// A field value v widens to v x 255 / (largest field value), rounded to nearest: 16 of 31 gives
// 131.6 and so 132, 1 of 31 gives 8, 32 of 63 gives 129.5 and so 130, and 1 and 2 of 3 give 85 and
// 170. A channel whose mask is 0 reads as 0.
TEST(BmpReader, SixteenAndThirtyTwoBitChannelsWidenToFullRange) {
  // One dot with raw value v under masks; the widened channels.
  struct Case {
    const char* name;
    uint16_t bits;
    std::array<uint32_t, 4> masks;
    uint32_t raw;
    Rgb expected;
  } cases[] = {
      {"5-5-5 mid values", 16, {0x7C00, 0x03E0, 0x001F}, 16u << 10 | 1u << 5 | 31, {132, 8, 255}},
      {"5-6-5 mid green", 16, {0xF800, 0x07E0, 0x001F}, 32u << 5, {0, 130, 0}},
      {"1-bit red field", 16, {0x8000, 0x0001, 0}, 0x8001, {255, 255, 0}},
      {"32-bit 2-bit fields",
       32,
       {0xC0000000, 0x3, 0x30},
       0x40000000u | 0x2 | 0x30,
       {85, 170, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout layout{c.bits, BmpHeader::kInfo, BmpCompression::kBitFields, false, c.masks};
    std::vector<uint8_t> file = write_bmp(1, 1, solid(1, 1, kBlack), layout);
    // The single row ends the file, so its four bytes are the last four. A 16-bit dot sits in the
    // lower two of them, which the low half of the value fills, leaving zeros in the padding.
    put_u32(file, file.size() - 4, c.raw);  // the one dot (a 16-bit dot is padded to 4)
    if (c.bits == 16) put_u32(file, file.size() - 4, c.raw & 0xFFFF);
    auto image = Bitmap::decode(file);
    ASSERT_NE(image, nullptr);
    expect_image(*image, 1, 1, {c.expected});
  }
}

// An 8-bit run-length file of the given width and height around hand-made data, with the
// colour table 0 black, 1 red, 2 green.
std::vector<uint8_t> rle8(int32_t width, int32_t height, const std::vector<uint8_t>& data) {
  // width x height must be at least 3, or at() throws. The red and green dots serve only to get
  // those colours into the table; the picture they belong to is thrown away below.
  BmpLayout layout{8, BmpHeader::kInfo, BmpCompression::kRle8, false, {}, 3};
  Image dots = solid(width, height, kBlack);
  dots.at(1) = kRed;
  dots.at(2) = kGreen;
  std::vector<uint8_t> file = write_bmp(width, height, dots, layout);
  // Bytes 10 and 11 are the low half of the pixel offset, which is enough for headers and a table
  // this short. Everything from there on is replaced by the hand-made data, while the header keeps
  // the sizes written for the discarded picture.
  size_t offset = file[10] | file[11] << 8;
  file.resize(offset);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

TEST(BmpReader, RunLengthSkipsLeaveIndexZeroAndLongRunsAreCut) {
  // 4 x 3, bottom row first. Bottom: a run of 9 red dots, cut at the edge. Middle: one
  // dot of index 0, then a delta (2, 1) from (1, 1) to (3, 2) skips the rest of it; there a
  // green dot, and end-of-bitmap leaves the top row's first three dots unwritten.
  auto image = Bitmap::decode(rle8(4, 3, {9, 1, 0, 0, 1, 0, 0, 2, 2, 1, 1, 2, 0, 1}));
  ASSERT_NE(image, nullptr);
  expect_image(*image, 4, 3,
               {kBlack, kBlack, kBlack, kGreen,  // top
                kBlack, kBlack, kBlack, kBlack,  // middle
                kRed, kRed, kRed, kRed});        // bottom
}

TEST(BmpReader, RunsPastTheRightEdgeCostNothingPerDot) {
  // A 16 x 16 picture whose top row carries 32 MiB of runs of 255 dots past the right edge.
  // Cut at the edge, they cost time by their bytes, not by the dots they claim: well under
  // a second of CPU where walking them dot by dot took seconds.
  for (bool four_bit : {false, true}) {
    SCOPED_TRACE(four_bit ? "RLE4" : "RLE8");
    std::vector<uint8_t> data;
    for (int y = 0; y < 16; ++y) {
      // Each row is one run of 16 dots. In the 4-bit form the value byte holds two indices, so red
      // is 0x11 where the 8-bit form has 1.
      data.insert(data.end(), {16, static_cast<uint8_t>(y < 15 ? 0 : four_bit ? 0x11 : 1)});
      // Rows are stored bottom first, so y == 15 is the top row. The filler reads as about 16.8
      // million pairs {255, 255}, which claim over 4 billion dots. Index 255 (15 in the 4-bit
      // form) lies outside the table of three, so a filler dot written into the picture would
      // spoil the red row.
      if (y == 15) data.resize(data.size() + (size_t{32} << 20), 255);
      data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    std::vector<uint8_t> file = rle8(16, 16, data);
    // Turns the 8-bit file into a 4-bit one by changing the bit count at offset 28 and the
    // compression at offset 30. The colour table stays, so index 1 is red in both forms.
    if (four_bit) put_u16(file, 28, 4), put_u32(file, 30, 2);
    const std::clock_t start = std::clock();
    // The move offers the 32 MiB buffer to decode, so that copying it need not count in the
    // measured time.
    auto image = Bitmap::decode(std::move(file));
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_NE(image, nullptr);
    Image dots = solid(16, 16, kBlack);
    std::fill(dots.begin(), dots.begin() + 16, kRed);
    expect_image(*image, 16, 16, dots);
    EXPECT_LT(seconds, 0.5);
  }
}

TEST(BmpReader, ColourIndexPastTheTableReadsBlack) {
  BmpLayout layout{8, BmpHeader::kInfo, BmpCompression::kRgb, false, {}, 2};
  std::vector<uint8_t> file = write_bmp(2, 1, {kWhite, kRed}, layout);
  // The row is two index bytes and two of padding, so the third byte from the end is the second
  // dot. It was red before the patch, so black can only come from the new index.
  file[file.size() - 3] = 200;  // second dot: index 200 in a table of 2
  auto image = Bitmap::decode(file);
  ASSERT_NE(image, nullptr);
  expect_image(*image, 2, 1, {kWhite, kBlack});
}

TEST(BmpReader, ToleratedSloppiness) {
  std::vector<uint8_t> good = write_bmp(13, 3, card(6), {24});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"file size field wrong", good},
      {"last row's padding missing", {good.begin(), good.end() - 1}},
      {"trailing bytes", good},
      {"pixel offset zero, no colour table", good},
  };
  // The patches address the cases by position, so their order matters. With the pixel offset set
  // to 0, the dots have to be found directly behind the headers, at 14 + 40 = 54.
  put_u32(cases[0].file, 2, 12345678);
  cases[2].file.resize(good.size() + 100, 0xAB);
  put_u32(cases[3].file, 10, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Bitmap::decode(c.file);
    ASSERT_NE(image, nullptr);
    expect_image(*image, 13, 3, card(6));
  }
}

TEST(BmpReader, MalformedFilesLoadAsNothing) {
  const std::vector<uint8_t> rgb = write_bmp(13, 3, card(6), {24});
  const std::vector<uint8_t> pal = write_bmp(13, 3, card(6), {8});
  const std::vector<uint8_t> fields = write_bmp(
      13, 3, card(6),
      {16, BmpHeader::kInfo, BmpCompression::kBitFields, false, {0xF800, 0x07E0, 0x001F}});
  struct Case {
    const char* name;
    std::vector<uint8_t> base;
    size_t at;  // where to patch
    int size;   // 2 or 4 bytes, 0: no patch
    uint32_t value;
    platform::ImageFault fault;  // the reason given
  } cases[] = {
      {"not BM", rgb, 0, 2, 0x4142, ImageFault::kNotLoadable},
      {"header size 20", rgb, 14, 4, 20, ImageFault::kNotLoadable},
      {"header size 64 (OS/2)", rgb, 14, 4, 64, ImageFault::kNotLoadable},
      {"header size larger than the file", rgb, 14, 4, 124000, ImageFault::kNotLoadable},
      {"width 0", rgb, 18, 4, 0, ImageFault::kNotLoadable},
      {"width negative", rgb, 18, 4, static_cast<uint32_t>(-13), ImageFault::kNotLoadable},
      {"height 0", rgb, 22, 4, 0, ImageFault::kNotLoadable},
      {"height INT_MIN", rgb, 22, 4, 0x80000000u, ImageFault::kTooLarge},
      {"too many dots for the reader", rgb, 22, 4, 30000000,
       ImageFault::kTooLarge},  // 13 x 30 000 000 > 2^28
      {"huge width, height 1", rgb, 18, 4, 0x7FFFFFFF, ImageFault::kTooLarge},
      {"bits 3", rgb, 28, 2, 3, ImageFault::kNotLoadable},
      {"bits 0", rgb, 28, 2, 0, ImageFault::kNotLoadable},
      {"bits 64", rgb, 28, 2, 64, ImageFault::kNotLoadable},
      {"JPEG", rgb, 30, 4, 4, ImageFault::kNotLoadable},
      {"PNG", rgb, 30, 4, 5, ImageFault::kNotLoadable},
      {"unknown compression", rgb, 30, 4, 0xFFFFFFFF, ImageFault::kNotLoadable},
      {"bit fields with 24 bits", rgb, 30, 4, 3, ImageFault::kNotLoadable},
      {"RLE8 with 24 bits", rgb, 30, 4, 1, ImageFault::kNotLoadable},
      {"RLE4 with 8 bits", pal, 30, 4, 2, ImageFault::kNotLoadable},
      {"pixel offset inside the headers", rgb, 10, 4, 20, ImageFault::kNotLoadable},
      {"pixel offset past the end", rgb, 10, 4, 100000, ImageFault::kTruncated},
      {"pixel offset huge", rgb, 10, 4, 0xFFFFFFFF, ImageFault::kTruncated},
      {"dots past the end (height lies)", rgb, 22, 4, 4, ImageFault::kTruncated},
      {"dots past the end (width lies)", rgb, 18, 4, 14, ImageFault::kTruncated},
      {"no room for the colour table before the dots", pal, 10, 4, 54, ImageFault::kNotLoadable},
      {"bit fields: masks cut off by the pixel offset", fields, 10, 4, 54,
       ImageFault::kNotLoadable},
  };
  ASSERT_NE(Bitmap::decode(rgb), nullptr);
  ASSERT_NE(Bitmap::decode(pal), nullptr);
  ASSERT_NE(Bitmap::decode(fields), nullptr);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size == 2) put_u16(c.base, c.at, static_cast<uint16_t>(c.value));
    if (c.size == 4) put_u32(c.base, c.at, c.value);
    EXPECT_EQ(Bitmap::decode(c.base), nullptr);
    platform::ImageStatus status;
    EXPECT_EQ(platform::open_bmp(platform::memory_file(c.base), &status), nullptr);
    EXPECT_EQ(status.fault, c.fault) << status.message;
  }
}

TEST(BmpReader, MalformedRunLengthDataLoadsAsNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"no data at all", {}},
      {"ends inside a run", {4, 1, 0, 0, 4}},
      {"ends inside a delta", {0, 2, 1}},
      {"absolute run longer than the data", {0, 200, 1, 1, 1}},
      {"rows missing, no end of bitmap", {4, 1, 0, 0}},
  };
  // The well-formed counterpart: two runs of 4 dots, each with its end of line, then the
  // end-of-bitmap mark. The broken cases lack a run's index byte, a delta's second byte, 197 of
  // 200 announced literal indices, or the second row.
  ASSERT_NE(Bitmap::decode(rle8(4, 2, {4, 1, 0, 0, 4, 2, 0, 0, 0, 1})), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bitmap::decode(rle8(4, 2, c.data)), nullptr);
  }
  std::vector<uint8_t> top_down = rle8(4, 2, {4, 1, 0, 0, 4, 2, 0, 0, 0, 1});
  // The data is the same as in the file that loaded above; only the sign of the height differs.
  put_u32(top_down, 22, static_cast<uint32_t>(-2));
  EXPECT_EQ(Bitmap::decode(top_down), nullptr) << "run-length data is never top-down";
}

TEST(BmpReader, SizeLimitsHoldBeforeAnythingIsAllocated) {
  // A few bytes of run-length data can claim any size: just an end-of-bitmap mark. Beyond
  // the limits the reason names the limit.
  struct Case {
    uint32_t width, height;
    const char* refusal;  // null: it loads
  } cases[] = {
      {16384, 16384, nullptr},                          // 2^28 dots, the most
      {16384, 16385, "more than the 268435456 dots"},   // a row more
      {65536, 4096, nullptr},                           // the widest rows
      {65537, 1, "wider than the 65536 dots"},          // a dot wider
      {67108864, 1, "wider than the 65536 dots"},       // 2^26 dots in one row
      {1, 0x7FFFFFFF, "more than the 268435456 dots"},  // the tallest the format holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::vector<uint8_t> file = rle8(4, 1, {0, 1});
    put_u32(file, 18, c.width);
    put_u32(file, 22, c.height);
    platform::ImageStatus status;
    auto image = platform::open_bmp(platform::memory_file(file), &status);
    if (!c.refusal) {
      ASSERT_NE(image, nullptr) << status.message;
      EXPECT_EQ(image->width(), static_cast<int32_t>(c.width));
      EXPECT_EQ(image->height(), static_cast<int32_t>(c.height));
      continue;
    }
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(status.fault, ImageFault::kTooLarge);
    EXPECT_NE(status.message.find(c.refusal), std::string::npos) << status.message;
    EXPECT_EQ(Bitmap::decode(file), nullptr);
  }
}

TEST(BmpReader, LoadsByUtf16PathAndRefusesWhatIsNotAFile) {
  TempDir dir;
  std::vector<uint8_t> file = write_bmp(13, 3, card(6), {24});
  struct Case {
    const char* name;
    std::string file_name;  // UTF-8
  } cases[] = {
      {"plain", "logo.bmp"},
      {"accents and CJK", "L\xC3\xB6go \xE6\x97\xA5\xE6\x9C\xAC.bmp"},
      {"beyond the BMP (surrogate pair)", "\xF0\x9F\x96\xA8.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.file_name, file);
    auto image = platform::load_bitmap(utf16(dir.path() + "/" + c.file_name).c_str());
    ASSERT_NE(image, nullptr);
    expect_image(*image, 13, 3, card(6));
  }

  // These two files do exist, so they are refused for their content and not for a missing name.
  dir.write("empty.bmp", {});
  dir.write("text.bmp", {'h', 'e', 'l', 'l', 'o'});
  // A surrogate without its partner is not valid UTF-16. It is appended after the conversion
  // because utf16() starts from UTF-8, which has no valid form for it.
  const std::u16string lone_high = utf16(dir.path() + "/") + u"\xD83D.bmp";
  const std::u16string lone_low = utf16(dir.path() + "/") + u"\xDC00.bmp";
  std::vector<std::u16string> refused = {
      utf16(dir.path() + "/missing.bmp"),
      utf16(dir.path()),
      u"",
      utf16(dir.path() + "/empty.bmp"),
      utf16(dir.path() + "/text.bmp"),
      lone_high,
      lone_low,
  };
#if !defined(_WIN32)
  // A FIFO could hold the reader forever (Windows has none in its file system).
  const std::string fifo = dir.path() + "/fifo.bmp";
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
  // plainly would hang this test instead of failing it. Mode 0600 lets the owner read it, so
  // permissions are not what gets it refused.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  refused.push_back(utf16(fifo));
#endif
  for (const std::u16string& path : refused) {
    EXPECT_EQ(platform::load_bitmap(path.c_str()), nullptr);
  }
  // Null is tested apart from the list, since a std::u16string cannot be made from a null pointer.
  EXPECT_EQ(platform::load_bitmap(nullptr), nullptr);
}

}  // namespace
}  // namespace zev::test
