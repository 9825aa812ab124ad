// SPDX-License-Identifier: MIT
// Image files opened for printing, on every system's decoders: formats told by content, the
// same dots from every layout of PNG, GIF and BMP, transparency on white, a GIF's first frame
// on its screen, and hostile files each refused quickly with its own fault and reason.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "platform/image.h"
#include "support/bmp_writer.h"
#include "support/image_files.h"
#include "support/peak_memory.h"

namespace zev::test {
namespace {

using platform::ImageFault;
using platform::ImageFile;
using platform::ImageFormat;
using platform::ImageStatus;
using platform::Rgb;

// A 13 x 5 card in four colours and white: odd width, rows that differ.
constexpr Rgb kCardColours[] = {
    {0, 0, 0}, {255, 255, 255}, {200, 30, 40}, {20, 160, 60}, {30, 60, 220}};
// Each colour covers two dots and each row starts three colours further on, so row 0 begins 0 0 1
// 1 2 2 and row 1 begins 3 3 4 4 0 0. The rows start at 0, 3, 1, 4 and 2, all different, so a
// swapped, repeated or flipped row shows up as wrong dots.
std::vector<uint8_t> card_indices() {
  std::vector<uint8_t> out;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x) out.push_back(static_cast<uint8_t>((x / 2 + y * 3) % 5));
  }
  return out;
}
// Built from the same indices that the GIF cases store, so the card as colours and the card as
// palette indices can't drift apart.
Image card_dots() {
  Image dots;
  for (uint8_t i : card_indices()) dots.push_back(kCardColours[i]);
  return dots;
}
RgbaImage opaque(const Image& dots) {
  RgbaImage out;
  for (const Rgb& c : dots) out.push_back({c.r, c.g, c.b, 255});
  return out;
}
// The grey cases expect the red channel alone, not a weighted brightness: {20, 160, 60} becomes
// {20, 20, 20}.
Image greys_of(const Image& dots) {
  Image out;
  for (const Rgb& c : dots) out.push_back({c.r, c.r, c.r});
  return out;
}

// gtest builds a new fixture for each test, so every test has its own directory, while the cases
// inside one test may write to the same name again.
class ImageDecode : public ::testing::Test {
 protected:
  // The bytes go through a real file, so the path and its name take part in the opening too.
  OpenedImage open(const std::vector<uint8_t>& bytes, const std::string& name = "image",
                   int32_t width = 384) {
    return open_image(dir.write(name, bytes), width);
  }
  // Every row of the opened image.
  static Image rows(ImageFile& image) {
    // Rows are read from the top down, once each, into one array without gaps: dot (x, y) lies at
    // y * width + x.
    platform::Bitmap& bitmap = image.bitmap();
    Image dots(static_cast<size_t>(bitmap.width()) * bitmap.height());
    for (int32_t y = 0; y < bitmap.height(); ++y) {
      bitmap.read_row(y, dots.data() + static_cast<size_t>(y) * bitmap.width());
    }
    // Checked after the last row, because a fault can come up in any of them. It is EXPECT and not
    // ASSERT because a gtest ASSERT can't be used in a function that returns a value.
    EXPECT_FALSE(bitmap.failed());
    return dots;
  }
  // An ASSERT here leaves only this helper; the calling test goes on with its next case.
  static void expect_dots(ImageFile& image, int32_t width, int32_t height, const Image& dots) {
    // The size has to be right before dots are compared: the loop runs over the expected dots and
    // indexes the read ones, so a smaller image would be read past its end.
    ASSERT_EQ(image.bitmap().width(), width);
    ASSERT_EQ(image.bitmap().height(), height);
    const Image got = rows(image);
    for (size_t i = 0; i < dots.size(); ++i) {
      ASSERT_TRUE(same_colour(got[i], dots[i]))
          << "dot " << i % width << "," << i / width << " is " << colour_text(got[i]) << ", wanted "
          << colour_text(dots[i]);
    }
  }

  TempDir dir;
};

TEST_F(ImageDecode, EveryLosslessLayoutGivesTheSameDots) {
  const Image card = card_dots();
  // Must keep the order of kCardColours, since the GIF cases store the numbers from
  // card_indices().
  std::vector<Rgb> palette(std::begin(kCardColours), std::end(kCardColours));
  // The odd width of 13 makes rows end unevenly: at 4 bits a row takes six and a half bytes, and
  // at 24 bits its 39 bytes are padded to 40 in a BMP. Five colours need at least 4 bits among the
  // palette depths that PNG has.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    ImageFormat format;
    Image expected;
  } cases[] = {
      {"PNG RGBA", write_png(13, 5, opaque(card)), ImageFormat::kPng, card},
      {"PNG RGB", write_png(13, 5, opaque(card), {PngColour::kRgb}), ImageFormat::kPng, card},
      {"PNG RGB 16 bits", write_png(13, 5, opaque(card), {PngColour::kRgb, 16}), ImageFormat::kPng,
       card},
      {"PNG palette 8 bits", write_png(13, 5, opaque(card), {PngColour::kPalette, 8}),
       ImageFormat::kPng, card},
      {"PNG palette 4 bits", write_png(13, 5, opaque(card), {PngColour::kPalette, 4}),
       ImageFormat::kPng, card},
      {"PNG RGBA interlaced", write_png(13, 5, opaque(card), {PngColour::kRgba, 8, true}),
       ImageFormat::kPng, card},
      {"PNG palette interlaced", write_png(13, 5, opaque(card), {PngColour::kPalette, 8, true}),
       ImageFormat::kPng, card},
      {"PNG grey", write_png(13, 5, opaque(card), {PngColour::kGrey}), ImageFormat::kPng,
       greys_of(card)},
      {"PNG grey and alpha 16 bits", write_png(13, 5, opaque(card), {PngColour::kGreyAlpha, 16}),
       ImageFormat::kPng, greys_of(card)},
      {"GIF", write_gif(13, 5, card_indices(), palette), ImageFormat::kGif, card},
      {"GIF interlaced", write_gif(13, 5, card_indices(), palette, {0, 0, 0, 0, true}),
       ImageFormat::kGif, card},
      {"BMP 24 bits", write_bmp(13, 5, card, {24}), ImageFormat::kBmp, card},
      {"BMP RLE8", write_bmp(13, 5, card, {8, BmpHeader::kInfo, BmpCompression::kRle8}),
       ImageFormat::kBmp, card},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name says nothing: the contents tell the format.
    OpenedImage opened = open(c.file, "picture.txt");
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    EXPECT_EQ(opened.image->format(), c.format);
    expect_dots(*opened.image, 13, 5, c.expected);
  }
}

TEST_F(ImageDecode, TransparencyLiesOnWhite) {
  // Opaque black, fully transparent black, half transparent black and red.
  const RgbaImage dots = {{0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 128}, {255, 0, 0, 128}};
  // Each channel is colour * alpha / 255 + 255 - alpha. At alpha 128, black gives 0 + 127 = 127,
  // and red keeps 255 in its first channel while the other two become 127.
  const Image on_white = {{0, 0, 0}, {255, 255, 255}, {127, 127, 127}, {255, 127, 127}};
  // In the grey case the half transparent red dot is expected white, because its grey is its red
  // channel, 255, and that on white stays 255. In the GIF case the transparent index has the
  // colour {9, 9, 9}, which must not show in the result.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    Image expected;
  } cases[] = {
      {"PNG RGBA", write_png(4, 1, dots), on_white},
      {"PNG palette with tRNS", write_png(4, 1, dots, {PngColour::kPalette, 2}), on_white},
      {"PNG grey and alpha",
       write_png(4, 1, dots, {PngColour::kGreyAlpha}),
       {{0, 0, 0}, {255, 255, 255}, {127, 127, 127}, {255, 255, 255}}},
      {"GIF transparent index",
       write_gif(4, 1, {0, 1, 2, 1}, {{0, 0, 0}, {9, 9, 9}, {255, 0, 0}}, {.transparent = 1}),
       {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {255, 255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedImage opened = open(c.file);
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    expect_dots(*opened.image, 4, 1, c.expected);
  }
}

TEST_F(ImageDecode, AGifIsItsFirstFrameOnItsScreen) {
  // A 2 x 2 black frame at (3, 1) on a 6 x 4 screen; the frames behind it are red.
  const std::vector<uint8_t> gif =
      write_gif(2, 2, {0, 0, 0, 0}, {{0, 0, 0}, {255, 0, 0}}, {6, 4, 3, 1, false, -1, 50});
  OpenedImage opened = open(gif);
  ASSERT_NE(opened.image, nullptr) << opened.status.message;
  // All 24 dots of the screen start white, since what the frame leaves uncovered prints as paper.
  // The frame then blackens dots 9, 10, 15 and 16, counted row by row.
  Image expected(24, Rgb{255, 255, 255});
  for (int y : {1, 2}) {
    for (int x : {3, 4}) expected[y * 6 + x] = Rgb{0, 0, 0};
  }
  expect_dots(*opened.image, 6, 4, expected);
}

TEST_F(ImageDecode, TheKeptTurnedJpegComesOutUpright) {
  // turned.jpg is stored 40 x 20 with its top-left quarter black, and says (Exif
  // orientation 6) that it is to be turned a quarter clockwise.
  OpenedImage opened = open(kept_image("turned.jpg"));
  ASSERT_NE(opened.image, nullptr) << opened.status.message;
  // The size is asserted first because the lookup below has the upright width of 20 built in.
  ASSERT_EQ(opened.image->bitmap().width(), 20);
  ASSERT_EQ(opened.image->bitmap().height(), 40);
  const Image dots = rows(*opened.image);
  auto at = [&](int x, int y) { return static_cast<int>(dots[static_cast<size_t>(y) * 20 + x].r); };
  // A quarter turn clockwise takes stored (x, y) to (19 - y, x), so the black quarter lands at x
  // 10 to 19, y 0 to 19. The dots touch all four quarters: a turn the other way would blacken (5,
  // 30), and a mirrored one (5, 5).
  for (auto [x, y, black] :
       {std::tuple{15, 5, true}, {12, 17, true}, {5, 5, false}, {15, 30, false}, {5, 30, false}}) {
    SCOPED_TRACE("dot " + std::to_string(x) + "," + std::to_string(y));
    if (black) {
      // The bounds leave room for the small errors of JPEG compression, so black and white need
      // not be exact.
      EXPECT_LT(at(x, y), 40);
    } else {
      EXPECT_GT(at(x, y), 215);
    }
  }
}

TEST_F(ImageDecode, WhatIsNoImageIsRefusedWithItsReason) {
  const std::vector<uint8_t> png = write_png(13, 5, opaque(card_dots()));
  const std::vector<uint8_t> gif =
      write_gif(13, 5, card_indices(), {std::begin(kCardColours), std::end(kCardColours)});
  const std::vector<uint8_t> bmp = write_bmp(13, 5, card_dots(), {24});
  // Keeps the first bytes of the file; keep must not exceed its size.
  auto cut = [](const std::vector<uint8_t>& file, size_t keep) {
    return std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(keep));
  };
  // A PNG whose header says five rows and whose data holds three.
  std::vector<uint8_t> short_png = png_header(13, 5);
  {
    // The whole data chunk is lifted from a proper three-row PNG, checksum included, so the
    // missing rows are the fault to be found and not a damaged chunk.
    const std::vector<uint8_t> three = write_png(13, 3, opaque(card_dots()));
    const size_t at = 8 + 25;  // the data chunk, behind the signature and the header chunk
    // A PNG chunk stores its length as four bytes, highest first. The 12 added below are the
    // length field, the type and the checksum, which the length does not count.
    const size_t length =
        size_t{three[at]} << 24 | three[at + 1] << 16 | three[at + 2] << 8 | three[at + 3];
    short_png.insert(short_png.end(), three.begin() + at, three.begin() + at + 12 + length);
    add_png_chunk(short_png, "IEND", {});
  }
  // A run-length BMP of 67108864 dots in one row: 1 080 bytes.
  std::vector<uint8_t> wide_rle =
      write_bmp(4, 1, solid(4, 1, kBlack), {8, BmpHeader::kInfo, BmpCompression::kRle8});
  // Offset 18 is the width in a BMP header. One row of 67108864 dots stays under the limit of
  // 268435456 dots in all, so only the limit on width can refuse it.
  put_u32(wide_rle, 18, 67108864);
  // A GIF whose screen is 65535 x 65535, around a frame of one dot.
  const std::vector<uint8_t> gif_bomb = write_gif(1, 1, {0}, {{0, 0, 0}}, {65535, 65535});
  // The size cases separate the two limits. 20000 x 20000 is narrow enough but makes 400000000
  // dots, and the GIF's 65535 is just under the 65536 allowed, so its area must be what refuses
  // it. The GIF without a frame is cut behind its 13 bytes of header and its colour table of 256 *
  // 3 bytes.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    ImageFault fault;
    const char* says;  // a part of the message
  } cases[] = {
      {"empty file", {}, ImageFault::kUnknownFormat, "empty"},
      {"wrong magic",
       {'%', 'P', 'D', 'F', '-', '1', '.', '4'},
       ImageFault::kUnknownFormat,
       "25 50 44 46"},
      {"PNG magic cut", cut(png, 5), ImageFault::kUnknownFormat, "not a PNG"},
      {"PNG cut in its header", cut(png, 20), ImageFault::kTruncated, "PNG"},
      {"PNG cut in its data", cut(png, png.size() - 40), ImageFault::kTruncated, "PNG"},
      {"PNG with rows missing", short_png, ImageFault::kTruncated, "PNG"},
      {"PNG claiming 100000 x 100000", png_header(100000, 100000), ImageFault::kTooLarge,
       "wider than the 65536"},
      {"PNG claiming 20000 x 20000", png_header(20000, 20000), ImageFault::kTooLarge,
       "more than the 268435456"},
      {"JPEG cut", cut(kept_image("photo.jpg"), kept_image("photo.jpg").size() * 2 / 3),
       ImageFault::kTruncated, "JPEG"},
      {"GIF cut in its data", cut(gif, gif.size() - 30), ImageFault::kTruncated, "GIF"},
      {"GIF without a frame", cut(gif, 13 + 768), ImageFault::kTruncated, "GIF"},
      {"GIF bomb", gif_bomb, ImageFault::kTooLarge, "more than the 268435456"},
      {"BMP cut in its dots", cut(bmp, bmp.size() - 20), ImageFault::kTruncated, "last row"},
      {"BMP of an unknown compression",
       [&] {
         std::vector<uint8_t> f = bmp;
         // Offset 30 is the compression field of the BMP header.
         put_u32(f, 30, 9);
         return f;
       }(),
       ImageFault::kNotLoadable, "compression 9"},
      {"BMP of 67108864 dots in a row", wide_rle, ImageFault::kTooLarge, "wider than the 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock also covers writing the file, so the limit of one second below holds for writing,
    // opening and reading every row together.
    const auto start = std::chrono::steady_clock::now();
    OpenedImage opened = open(c.file);
    // Some decoders find a break in the data only at the row it is in.
    bool rows_failed = false;
    if (opened.image) {
      platform::Bitmap& bitmap = opened.image->bitmap();
      std::vector<Rgb> row(static_cast<size_t>(bitmap.width()));
      // The loop does not stop at a broken row, so read_row() is also called for the rows after a
      // failure. One row buffer serves them all, as only the outcome matters here.
      for (int32_t y = 0; y < bitmap.height(); ++y) bitmap.read_row(y, row.data());
      rows_failed = bitmap.failed();
      // An image that opened and then failed gives its reason through failure(); taking it over
      // lets both kinds of refusal pass the same checks below.
      if (rows_failed) opened.status = opened.image->failure();
    }
    EXPECT_TRUE(!opened.image || rows_failed) << "it decoded";
    EXPECT_EQ(opened.status.fault, c.fault);
    EXPECT_NE(opened.status.message.find(c.says), std::string::npos) << opened.status.message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

// Three things are checked for each file: the fault, the time, and how far the memory peak rises
// while it is read.
TEST_F(ImageDecode, PngChunksThePrintDoesNotUseAreSkippedUnheld) {
  const RgbaImage dots = opaque(card_dots());
  const std::vector<uint8_t> plain = write_png(13, 5, dots);
  const size_t past_header = 8 + 25;  // the signature and the header chunk
  // The card with a chunk before its image data, or after it (before the end chunk).
  auto with_chunk = [&](const char* type, size_t size, bool after_data) {
    std::vector<uint8_t> chunk;
    add_png_chunk(chunk, type, std::vector<uint8_t>(size, 'x'));
    std::vector<uint8_t> png = plain;
    // The last 12 bytes are the empty end chunk, so inserting in front of them puts the new chunk
    // between the image data and the end.
    png.insert(after_data ? png.end() - 12 : png.begin() + past_header, chunk.begin(), chunk.end());
    return png;
  };
  // A text chunk that claims 1 952 776 229 bytes in a file of 45: libpng would allocate
  // and clear that much before it found the file short. And the same claim after the data,
  // where a decoder that reads the chunks behind the image (WIC does) would meet it.
  const std::vector<uint8_t> claim = {0x74, 0x65, 0x00, 0x25, 't', 'E', 'X', 't', 'd'};
  std::vector<uint8_t> lying = png_header(24, 16);
  lying.insert(lying.end(), claim.begin(), claim.end());
  std::vector<uint8_t> lying_after = plain;
  // The claimed length runs over the end chunk and far past the end of the file, although the
  // image data before it is complete.
  lying_after.insert(lying_after.end() - 12, claim.begin(), claim.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    ImageFault fault;  // kNone: the card decodes
  } cases[] = {
      {"16 MiB of text before the data", with_chunk("tEXt", 16u << 20, false), ImageFault::kNone},
      {"16 MiB of international text after the data", with_chunk("iTXt", 16u << 20, true),
       ImageFault::kNone},
      {"16 MiB of an unknown chunk", with_chunk("vpAg", 16u << 20, false), ImageFault::kNone},
      {"a colour profile of 16 MiB", with_chunk("iCCP", 16u << 20, false), ImageFault::kNone},
      {"a text chunk claiming 1.9 GB", lying, ImageFault::kTruncated},
      {"a text chunk after the data claiming 1.9 GB", lying_after, ImageFault::kTruncated},
      {"a text chunk of more than 64 MiB", with_chunk("zTXt", (64u << 20) + 1, false),
       ImageFault::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before the clock starts, so the time for putting up to 64 MiB on disk does not
    // count.
    const std::string path = dir.write("chunks.png", c.file);
    OpenedImage opened;
    const auto start = std::chrono::steady_clock::now();
    const long growth = peak_growth([&] { opened = read_whole_image(path, 384); });
    // A negative growth means that the read has not happened, so it is done here; the fault and
    // the time are then still checked, and only the memory check is left out.
    if (growth < 0) opened = read_whole_image(path, 384);  // no figure here, and not yet run
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(opened.status.fault, c.fault) << opened.status.message;
    if (growth >= 0) {
      // 4 MiB is a quarter of the smallest big chunk above, so a decoder that held such a chunk
      // whole would go over it.
      EXPECT_LT(growth, 4L << 20);
    }
    if (c.fault == ImageFault::kNone) {
      ASSERT_NE(opened.image, nullptr);
      // Opened afresh and outside the measurement, so the array of dots collected for the
      // comparison adds nothing to the growth.
      OpenedImage again = open_image(path);
      ASSERT_NE(again.image, nullptr) << again.status.message;
      expect_dots(*again.image, 13, 5, card_dots());
    }
  }
}

TEST_F(ImageDecode, FilesThatCannotBeReadSayWhy) {
  OpenedImage missing;
  missing.image = ImageFile::open(dir.path() + "/missing.png", 384, &missing.status);
  EXPECT_EQ(missing.image, nullptr);
  EXPECT_EQ(missing.status.fault, ImageFault::kMissing);
  EXPECT_EQ(missing.status.message, "no such file");

  OpenedImage directory;
  // The fault is the same on every system, but the wording is checked only where the POSIX part
  // below is built.
  directory.image = ImageFile::open(dir.path(), 384, &directory.status);
  EXPECT_EQ(directory.image, nullptr);
  EXPECT_EQ(directory.status.fault, ImageFault::kUnreadable);
#if !defined(_WIN32)
  EXPECT_EQ(directory.status.message, "it is a directory");
  const std::string fifo = dir.path() + "/fifo.png";
  // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
  // and hang the test, so the file's kind has to be found out without such a wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  OpenedImage pipe;
  pipe.image = ImageFile::open(fifo, 384, &pipe.status);
  EXPECT_EQ(pipe.image, nullptr);
  EXPECT_EQ(pipe.status.fault, ImageFault::kUnreadable);
  EXPECT_EQ(pipe.status.message, "it is not a regular file");
  if (::geteuid() != 0) {  // root reads any file
    // A proper PNG of one dot, so that the missing permission is the only ground for refusing it.
    const std::string locked = dir.write("locked.png", write_png(1, 1, {{}}));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    OpenedImage refused;
    refused.image = ImageFile::open(locked, 384, &refused.status);
    EXPECT_EQ(refused.status.fault, ImageFault::kUnreadable);
    EXPECT_NE(refused.status.message.find("Permission denied"), std::string::npos);
  }
#endif
}

}  // namespace
}  // namespace zev::test
