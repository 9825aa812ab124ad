// SPDX-License-Identifier: MIT
// JPEG through libjpeg, with files made by libjpeg in the test (so POSIX only): decoded at a
// reduced scale for the print, turned upright by its Exif orientation, and corrupt data,
// absurd progressions and coefficients beyond the decoder's memory refused.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <chrono>
#include <string>
#include <vector>

#include "platform/image.h"
#include "support/bmp_writer.h"
#include "support/image_files.h"

namespace zev::test {
namespace {

using platform::ImageFault;
using platform::Rgb;

class ImageJpeg : public ::testing::Test {
 protected:
  OpenedImage open(const std::vector<uint8_t>& bytes, int32_t width = 384) {
    return open_image(dir.write("photo.jpg", bytes), width);
  }
  OpenedImage decode(const std::vector<uint8_t>& bytes) {
    return read_whole_image(dir.write("photo.jpg", bytes));
  }

  TempDir dir;
};

// A photograph-like image: a gradient across and down, some texture.
Image photo(int32_t width, int32_t height) {
  Image dots(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      dots[static_cast<size_t>(y) * width + x] =
          Rgb{static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
              static_cast<uint8_t>((x * 7 + y * 3) % 256)};
    }
  }
  return dots;
}

TEST_F(ImageJpeg, DecodesAtTheFewestEighthsThePrintNeeds) {
  struct Case {
    int32_t width, height, print_width;
    int orientation;
    int32_t decoded_width, decoded_height;  // upright
    const char* why;
  } cases[] = {
      {2000, 1000, 384, 0, 500, 250, "2/8: 250 across would be too few"},
      {8000, 600, 384, 0, 1000, 75, "1/8 of a wide photograph"},
      {400, 300, 384, 0, 400, 300, "at full size when the print is not far below"},
      {2000, 1000, 100, 0, 250, 125, "a narrow print"},
      {1000, 4000, 384, 6, 500, 125, "turned a quarter: the stored height is across"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    OpenedImage opened = open(write_jpeg(c.width, c.height, {Rgb{90, 90, 90}},
                                         {.grey = true, .orientation = c.orientation}),
                              c.print_width);
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    EXPECT_EQ(opened.image->bitmap().width(), c.decoded_width);
    EXPECT_EQ(opened.image->bitmap().height(), c.decoded_height);
  }
}

TEST_F(ImageJpeg, EveryOrientationComesOutUpright) {
  // Upright: 3 x 2 blocks of 8 x 8 dots in six greys, so that every turn and mirror shows.
  constexpr int32_t kW = 24, kH = 16;
  const uint8_t greys[2][3] = {{0, 50, 100}, {150, 200, 250}};
  auto upright = [&](int32_t x, int32_t y) { return greys[y / 8][x / 8]; };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const bool swap = orientation >= 5;
    const int32_t sw = swap ? kH : kW, sh = swap ? kW : kH;  // stored
    // The stored dot (sx, sy) of each upright dot (x, y), as the orientation says.
    Image stored(static_cast<size_t>(sw) * sh);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        int32_t sx = x, sy = y;
        switch (orientation) {
          case 2:
            sx = sw - 1 - x;
            break;
          case 3:
            sx = sw - 1 - x, sy = sh - 1 - y;
            break;
          case 4:
            sy = sh - 1 - y;
            break;
          case 5:
            sx = y, sy = x;
            break;
          case 6:
            sx = y, sy = sh - 1 - x;
            break;
          case 7:
            sx = sw - 1 - y, sy = sh - 1 - x;
            break;
          case 8:
            sx = sw - 1 - y, sy = x;
            break;
        }
        const uint8_t g = upright(x, y);
        stored[static_cast<size_t>(sy) * sw + sx] = Rgb{g, g, g};
      }
    }
    OpenedImage opened = open(
        write_jpeg(sw, sh, stored, {.quality = 100, .grey = true, .orientation = orientation}));
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    platform::Bitmap& bitmap = opened.image->bitmap();
    ASSERT_EQ(bitmap.width(), kW);
    ASSERT_EQ(bitmap.height(), kH);
    std::vector<Rgb> row(kW);
    for (int32_t y = 0; y < kH; ++y) {
      bitmap.read_row(y, row.data());
      for (int32_t x = 0; x < kW; ++x) {
        ASSERT_NEAR(row[x].r, upright(x, y), 8) << "dot " << x << "," << y;
      }
    }
  }
}

TEST_F(ImageJpeg, BrokenDataFailsInsteadOfPrintingGrey) {
  const std::vector<uint8_t> baseline = write_jpeg(256, 256, photo(256, 256));
  const std::vector<uint8_t> progressive =
      write_jpeg(256, 256, photo(256, 256), {.progressive = true});
  auto cut = [](std::vector<uint8_t> file, bool end_marker) {
    file.resize(file.size() * 2 / 3);
    if (end_marker) file.insert(file.end(), {0xFF, 0xD9});
    return file;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* says;
  } cases[] = {
      {"baseline cut", cut(baseline, false), "Premature end of JPEG file"},
      {"baseline cut and closed with an end marker", cut(baseline, true),
       "premature end of data segment"},
      {"progressive cut", cut(progressive, false), "Premature end of JPEG file"},
      {"progressive cut and closed with an end marker", cut(progressive, true),
       "premature end of data segment"},
      {"cut in its headers", std::vector<uint8_t>(baseline.begin(), baseline.begin() + 100),
       "JPEG"},
  };
  ASSERT_EQ(decode(baseline).status.fault, ImageFault::kNone);
  ASSERT_EQ(decode(progressive).status.fault, ImageFault::kNone);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenedImage decoded = decode(c.file);
    EXPECT_EQ(decoded.status.fault, ImageFault::kTruncated);
    EXPECT_NE(decoded.status.message.find(c.says), std::string::npos) << decoded.status.message;
  }
}

TEST_F(ImageJpeg, ProgressionsBeyondASaneEncoderAreRefusedQuickly) {
  struct Case {
    int scans;
    bool refused;
  } cases[] = {{64, false}, {100, false}, {101, true}, {500, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) + " scans");
    const std::vector<uint8_t> file = write_jpeg(64, 64, photo(64, 64), {.scans = c.scans});
    const auto start = std::chrono::steady_clock::now();
    const OpenedImage decoded = decode(file);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    if (!c.refused) {
      EXPECT_EQ(decoded.status.fault, ImageFault::kNone) << decoded.status.message;
      continue;
    }
    EXPECT_EQ(decoded.status.fault, ImageFault::kTooLarge);
    EXPECT_NE(decoded.status.message.find("more than the 100 scans"), std::string::npos)
        << decoded.status.message;
  }
}

TEST_F(ImageJpeg, CoefficientsBeyondTheDecodersMemoryAreRefused) {
  // A progressive image keeps all its coefficients until the last scan: 2 bytes a dot of
  // grey, 72 MB at 6000 x 6000, over the 64 MiB a decoder may take. A 12-megapixel colour
  // photograph (36 MB of them) decodes.
  const OpenedImage large =
      open(write_jpeg(6000, 6000, {Rgb{128, 128, 128}}, {.grey = true, .progressive = true}));
  EXPECT_EQ(large.image, nullptr);
  EXPECT_EQ(large.status.fault, ImageFault::kTooLarge);
  EXPECT_NE(large.status.message.find("more than the 67108864 bytes"), std::string::npos)
      << large.status.message;
  const OpenedImage photo12 =
      open(write_jpeg(4000, 3000, {Rgb{128, 100, 70}}, {.progressive = true}));
  EXPECT_NE(photo12.image, nullptr) << photo12.status.message;
}

}  // namespace
}  // namespace zev::test

#endif  // !defined(_WIN32)
