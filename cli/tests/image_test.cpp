// SPDX-License-Identifier: MIT
// The tool's pictures: every format and layout decodes to the greys it holds (transparent
// parts white), damaged and hostile files give a message, scaling keeps the mean, and the
// dithering turns a grey into a matching share of black dots that the 1-bit BMP carries.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "decode.h"
#include "dither.h"
#include "pictures.h"
#include "support/bmp_writer.h"

namespace zev::cli::test {
namespace {

using zev::platform::Rgb;

// A picture with a left-to-right ramp and a dark block, so that flips and shifts show.
uint8_t pattern(int x, int y) {
  if (x >= 20 && x < 30 && y >= 5 && y < 15) return 0;
  return static_cast<uint8_t>(x * 255 / 63);
}

// The largest difference between the decoded greys and the pattern.
int worst(const GreyImage& image, const GreyAt& expected) {
  int worst = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      worst = std::max(worst, std::abs(int(image.at(x, y)) - int(expected(x, y))));
    }
  }
  return worst;
}

TEST(ImageDecode, EveryFormatGivesItsGreys) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* format;
    int tolerance;
  } cases[] = {
      {"PNG grey", png_bytes(64, 20, pattern), "PNG", 0},
      {"PNG grey and alpha, opaque", png_bytes(64, 20, pattern, [](int, int) { return 255; }),
       "PNG", 0},
      {"JPEG grey", jpeg_bytes(64, 20, pattern, 95, false, true), "JPEG", 12},
      {"JPEG colour", jpeg_bytes(64, 20, pattern, 95), "JPEG", 14},
      {"JPEG progressive", jpeg_bytes(64, 20, pattern, 95, true), "JPEG", 14},
      {"GIF", gif_bytes(64, 20, pattern), "GIF", 0},
      {"GIF interlaced", gif_bytes(64, 20, pattern, -1, true), "GIF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage d = decode_image(c.bytes, 0);
    ASSERT_EQ(d.error, ImageError::kNone) << d.message;
    EXPECT_EQ(d.format, c.format);
    ASSERT_EQ(d.image.width, 64);
    ASSERT_EQ(d.image.height, 20);
    EXPECT_LE(worst(d.image, pattern), c.tolerance);
  }
}

TEST(ImageDecode, EveryBmpLayoutGivesItsGreys) {
  using zev::test::BmpCompression;
  using zev::test::BmpHeader;
  using zev::test::BmpLayout;
  // Eight greys fit every colour table; the run-length rows have runs and single dots.
  const auto grey8 = [](int x, int y) { return static_cast<uint8_t>(((x / 8 + y / 4) % 8) * 36); };
  zev::test::Image dots;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint8_t g = grey8(x, y);
      dots.push_back({g, g, g});
    }
  }
  const BmpLayout layouts[] = {
      {8, BmpHeader::kCore},
      {4, BmpHeader::kInfo},
      {8, BmpHeader::kInfo, BmpCompression::kRle8},
      {4, BmpHeader::kInfo, BmpCompression::kRle4},
      {24, BmpHeader::kInfo, BmpCompression::kRgb, true},
      {16, BmpHeader::kInfo},
      {16, BmpHeader::kV3, BmpCompression::kBitFields, false, {0xF800, 0x07E0, 0x001F, 0}},
      {32, BmpHeader::kInfo},
      {32, BmpHeader::kV5, BmpCompression::kBitFields, false, {0xFF0000, 0xFF00, 0xFF, 0}},
      {32, BmpHeader::kInfo, BmpCompression::kBitFields, true, {0xFF, 0xFF00, 0xFF0000, 0}},
  };
  for (const BmpLayout& layout : layouts) {
    SCOPED_TRACE("bits " + std::to_string(layout.bits) + ", header " +
                 std::to_string(int(layout.header)) + ", compression " +
                 std::to_string(int(layout.compression)));
    const DecodedImage d = decode_image(zev::test::write_bmp(64, 20, dots, layout), 0);
    ASSERT_EQ(d.error, ImageError::kNone) << d.message;
    ASSERT_EQ(d.image.width, 64);
    ASSERT_EQ(d.image.height, 20);
    // 16-bit dots keep five or six bits of each channel.
    EXPECT_LE(worst(d.image, grey8), layout.bits == 16 ? 5 : 0);
  }
  // A two-colour BMP, as the tool itself writes them.
  const zev::test::Image bw = {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}};
  const DecodedImage d = decode_image(zev::test::write_bmp(2, 2, bw, {1}), 0);
  ASSERT_EQ(d.error, ImageError::kNone) << d.message;
  EXPECT_EQ(d.image.dots, (std::vector<uint8_t>{0, 255, 255, 0}));
}

TEST(ImageDecode, TransparentPartsAreWhite) {
  // Black everywhere, the left half transparent: only the right half stays black.
  const auto black = [](int, int) { return uint8_t{0}; };
  const auto right_half = [](int x, int) { return uint8_t(x < 8 ? 0 : 255); };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"PNG alpha", png_bytes(16, 4, black, right_half)},
      {"GIF transparent colour", gif_bytes(
                                     16, 4, [](int x, int) { return uint8_t(x < 8 ? 7 : 0); }, 7)},
  };
  // A BMP with an alpha bit field, its alpha bytes set by hand.
  std::vector<uint8_t> bmp = zev::test::write_bmp(16, 4, zev::test::solid(16, 4, Rgb{0, 0, 0}),
                                                  {32,
                                                   zev::test::BmpHeader::kV4,
                                                   zev::test::BmpCompression::kBitFields,
                                                   true,
                                                   {0xFF0000, 0xFF00, 0xFF, 0xFF000000}});
  const uint32_t offset = bmp[10] | bmp[11] << 8;
  for (int i = 0; i < 16 * 4; ++i) bmp[offset + 4 * i + 3] = right_half(i % 16, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage d = decode_image(c.bytes, 0);
    ASSERT_EQ(d.error, ImageError::kNone) << d.message;
    EXPECT_EQ(worst(d.image, [](int x, int) { return uint8_t(x < 8 ? 255 : 0); }), 0);
  }
  const DecodedImage d = decode_image(bmp, 0);
  ASSERT_EQ(d.error, ImageError::kNone) << d.message;
  EXPECT_EQ(worst(d.image, [](int x, int) { return uint8_t(x < 8 ? 255 : 0); }), 0);
}

TEST(ImageDecode, AJpegShrinksWhileItDecodesButNotBelowTheWidthAsked) {
  const std::vector<uint8_t> photo = jpeg_bytes(1600, 400, pattern);
  EXPECT_EQ(decode_image(photo, 0).image.width, 1600);
  EXPECT_EQ(decode_image(photo, 384).image.width, 400);  // 1/4: 1/8 would be 200
  EXPECT_EQ(decode_image(photo, 100).image.width, 200);  // 1/8 at most
}

TEST(ImageDecode, DamagedAndHostileFilesGiveAMessage) {
  const std::vector<uint8_t> png = png_bytes(64, 20, pattern);
  const std::vector<uint8_t> jpeg = jpeg_bytes(64, 20, pattern);
  const std::vector<uint8_t> gif = gif_bytes(64, 20, pattern);
  const std::vector<uint8_t> bmp =
      zev::test::write_bmp(64, 20, zev::test::solid(64, 20, Rgb{9, 9, 9}), {24});
  const auto cut = [](std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  const auto patched = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<long>(at));
    return bytes;
  };
  // A BMP that claims 60000 x 60000 dots: refused before anything of that size is made.
  const std::vector<uint8_t> huge_bmp = patched(bmp, 18, {0x60, 0xEA, 0, 0, 0x60, 0xEA, 0, 0});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ImageError error;
  } cases[] = {
      {"empty", {}, ImageError::kUnknownFormat},
      {"text", {'h', 'e', 'l', 'l', 'o'}, ImageError::kUnknownFormat},
      {"PNG signature only", cut(png, 8), ImageError::kDamaged},
      {"PNG cut in its data", cut(png, png.size() - 20), ImageError::kDamaged},
      {"JPEG cut in half", cut(jpeg, jpeg.size() / 2), ImageError::kDamaged},
      {"JPEG header only", cut(jpeg, 20), ImageError::kDamaged},
      {"GIF cut in its data", cut(gif, gif.size() / 2), ImageError::kDamaged},
      {"GIF without a picture", cut(gif, 13 + 768), ImageError::kDamaged},
      {"BMP cut in its dots", cut(bmp, bmp.size() - 10), ImageError::kDamaged},
      {"BMP of 0 dots across", patched(bmp, 18, {0, 0, 0, 0}), ImageError::kDamaged},
      {"BMP of 60000 x 60000 dots", huge_bmp, ImageError::kTooLarge},
      {"BMP of 12 bits per dot", patched(bmp, 28, {12, 0}), ImageError::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage d = decode_image(c.bytes, 0);
    EXPECT_EQ(d.error, c.error) << d.message;
    EXPECT_FALSE(d.message.empty());
    EXPECT_TRUE(d.image.dots.empty());
  }
}

TEST(ImageDecode, RunLengthDataPastTheEdgeIsSkippedAtOnce) {
  // 16 x 16 dots, then 8 million runs of 255 dots each past the right edge of row 0.
  std::vector<uint8_t> bmp =
      zev::test::write_bmp(16, 16, zev::test::solid(16, 16, Rgb{0, 0, 0}),
                           {8, zev::test::BmpHeader::kInfo, zev::test::BmpCompression::kRle8});
  const uint32_t offset = bmp[10] | bmp[11] << 8;
  bmp.resize(offset);
  for (int i = 0; i < (8 << 20); ++i) {
    bmp.push_back(255);
    bmp.push_back(0);
  }
  const auto start = std::chrono::steady_clock::now();
  const DecodedImage d = decode_image(bmp, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(d.error, ImageError::kDamaged) << "the data ends before the picture";
}

TEST(ImageDecode, LimitsBoundThePicture) {
  ImageLimits limits;
  limits.max_dots = 1000;
  const DecodedImage d = decode_image(png_bytes(64, 20, pattern), 0, limits);
  EXPECT_EQ(d.error, ImageError::kTooLarge);
  EXPECT_NE(d.message.find("64 x 20"), std::string::npos) << d.message;
}

TEST(ImageFile, MissingUnreadableAndNotAPicture) {
  zev::test::TempDir dir;
  const std::string picture = dir.write("ok.png", png_bytes(4, 4, pattern));
  EXPECT_EQ(load_image(picture, 0).error, ImageError::kNone);
  EXPECT_EQ(load_image(dir.path() + "/none.png", 0).error, ImageError::kMissing);
  EXPECT_EQ(load_image(dir.path() + "/none/x.png", 0).error, ImageError::kMissing);
  EXPECT_EQ(load_image(dir.path(), 0).error, ImageError::kUnreadable);  // a directory
  EXPECT_EQ(load_image("/dev/null", 0).error, ImageError::kUnreadable);
  EXPECT_EQ(load_image(dir.write("notes.png", {'n', 'o'}), 0).error, ImageError::kUnknownFormat);
}

// The share of black dots in a block of the dot image.
double density(const DotImage& dots, int x0, int y0, int w, int h) {
  int black = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) black += dots.black(x, y);
  }
  return double(black) / (w * h);
}

TEST(Dither, GreysBecomeTheirShareOfBlackDots) {
  // Four bands of grey, 96 dots each, 200 rows.
  const uint8_t greys[] = {32, 96, 160, 224};
  GreyImage image;
  image.width = 384;
  image.height = 200;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 384; ++x) image.dots.push_back(greys[x / 96]);
  }
  for (Dither dither : {Dither::kFloydSteinberg, Dither::kAtkinson}) {
    const DotImage dots = make_dots(image, 384, dither, 50);
    ASSERT_EQ(dots.height, 200);
    for (int band = 0; band < 4; ++band) {
      SCOPED_TRACE("band " + std::to_string(band) +
                   (dither == Dither::kAtkinson ? " atkinson" : ""));
      const double expected = 1.0 - greys[band] / 255.0;
      const double measured = density(dots, band * 96 + 8, 8, 80, 184);
      if (dither == Dither::kFloydSteinberg) {
        EXPECT_NEAR(measured, expected, 0.02);
      } else if (band == 1 || band == 2) {
        // Atkinson passes on only 6/8 of the error: the middle greys come near, darker darks
        // and lighter lights are its look (a light grey of 224 prints white).
        EXPECT_NEAR(measured, expected, 0.1);
      }
      // A mix of dots everywhere, no solid patches: every 8 x 8 block of a middle band has both.
      if (band == 1 || band == 2) {
        for (int y = 8; y + 8 <= 192; y += 8) {
          const double d = density(dots, band * 96 + 16, y, 8, 8);
          EXPECT_GT(d, 0.0);
          EXPECT_LT(d, 1.0);
        }
      }
    }
  }
  const DotImage threshold = make_dots(image, 384, Dither::kThreshold, 50);
  EXPECT_EQ(density(threshold, 0, 0, 192, 200), 1.0);  // 32 and 96 are at or below 127
  EXPECT_EQ(density(threshold, 192, 0, 192, 200), 0.0);
}

TEST(Dither, TheLevelDarkensOrLightens) {
  GreyImage grey{64, 64, std::vector<uint8_t>(64 * 64, 128)};
  EXPECT_EQ(density(make_dots(grey, 64, Dither::kFloydSteinberg, 0), 0, 0, 64, 64), 0.0);
  EXPECT_EQ(density(make_dots(grey, 64, Dither::kFloydSteinberg, 100), 0, 0, 64, 64), 1.0);
  const double normal = density(make_dots(grey, 64, Dither::kFloydSteinberg, 50), 0, 0, 64, 64);
  const double darker = density(make_dots(grey, 64, Dither::kFloydSteinberg, 70), 0, 0, 64, 64);
  EXPECT_NEAR(darker - normal, 0.4, 0.03) << "20 steps of 2% each";
  // The threshold: at or below level% of white is black, as the library's own rule.
  EXPECT_EQ(density(make_dots(grey, 64, Dither::kThreshold, 50), 0, 0, 64, 64), 0.0);
  EXPECT_EQ(density(make_dots(grey, 64, Dither::kThreshold, 51), 0, 0, 64, 64), 1.0);
}

TEST(Dither, ScalingKeepsTheGreysAndTheShape) {
  // A 1000 x 500 picture, white with a black square in its left quarter, shrunk to 384 and
  // stretched from 100 to 384 across.
  const auto square = [](int x, int y, int size) {
    return x < size / 4 && y < size / 4 ? uint8_t{0} : uint8_t{255};
  };
  for (int width : {1000, 100}) {
    SCOPED_TRACE(width);
    GreyImage image{width, width / 2, {}};
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < width; ++x) image.dots.push_back(square(x, y, width));
    }
    EXPECT_EQ(scaled_height(image, 384), 192u);
    const DotImage dots = make_dots(image, 384, Dither::kThreshold, 50);
    EXPECT_EQ(density(dots, 0, 0, 94, 94), 1.0);     // the square
    EXPECT_EQ(density(dots, 98, 0, 286, 192), 0.0);  // the white right of it
    EXPECT_EQ(density(dots, 0, 98, 384, 94), 0.0);   // and below it
  }
  EXPECT_EQ(scaled_height(GreyImage{5000, 1, {}}, 384), 1u) << "at least one row";
}

TEST(Dither, TheBmpCarriesTheDotsAsTheyAre) {
  DotImage dots;
  dots.width = 13;
  dots.height = 3;
  dots.bits.assign(dots.bytes_per_row() * 3, 0);
  const auto black = [](int x, int y) { return (x + y) % 3 == 0; };
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 13; ++x) {
      if (black(x, y)) dots.bits[y * dots.bytes_per_row() + x / 8] |= 0x80 >> (x % 8);
    }
  }
  const std::vector<uint8_t> bmp = write_bmp_1bit(dots);
  EXPECT_EQ(bmp[28], 1) << "1 bit per dot";
  const DecodedImage d = decode_image(bmp, 0);
  ASSERT_EQ(d.error, ImageError::kNone) << d.message;
  ASSERT_EQ(d.image.width, 13);
  ASSERT_EQ(d.image.height, 3);
  EXPECT_EQ(worst(d.image, [&](int x, int y) { return uint8_t(black(x, y) ? 0 : 255); }), 0);
}

}  // namespace
}  // namespace zev::cli::test
