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

// An image with its size, and the turns and mirrors that Exif orientations are made of.
struct Sized {
  int32_t width, height;
  Image dots;
  Rgb at(int32_t x, int32_t y) const { return dots[static_cast<size_t>(y) * width + x]; }
};
Sized turned_clockwise(const Sized& in) {  // a quarter turn: the left column becomes the top row
  Sized out{in.height, in.width, Image(in.dots.size())};
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      out.dots[static_cast<size_t>(y) * out.width + x] = in.at(y, in.height - 1 - x);
    }
  }
  return out;
}
Sized mirrored(const Sized& in) {  // left and right swapped
  Sized out = in;
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      out.dots[static_cast<size_t>(y) * in.width + x] = in.at(in.width - 1 - x, y);
    }
  }
  return out;
}

TEST_F(ImageJpeg, EveryOrientationComesOutUpright) {
  // Upright: 3 x 2 blocks of 8 x 8 dots in six greys, so that every turn and mirror shows.
  // Each orientation's file stores it as the turns and mirrors that undo what Exif says
  // shows it upright (2: mirror, 3: half turn, 4: mirror upside down, 5: mirror and three
  // quarters, 6: a quarter clockwise, 7: mirror and a quarter, 8: three quarters).
  Sized upright{24, 16, Image(24 * 16)};
  const uint8_t greys[2][3] = {{0, 50, 100}, {150, 200, 250}};
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      const uint8_t g = greys[y / 8][x / 8];
      upright.dots[static_cast<size_t>(y) * 24 + x] = Rgb{g, g, g};
    }
  }
  auto cw = [](Sized s, int quarters) {
    for (int i = 0; i < quarters; ++i) s = turned_clockwise(s);
    return s;
  };
  const Sized stored[9] = {{},
                           upright,
                           mirrored(upright),
                           cw(upright, 2),
                           mirrored(cw(upright, 2)),
                           cw(mirrored(upright), 3),
                           cw(upright, 3),
                           cw(mirrored(upright), 1),
                           cw(upright, 1)};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const Sized& s = stored[orientation];
    OpenedImage opened = open(write_jpeg(
        s.width, s.height, s.dots, {.quality = 100, .grey = true, .orientation = orientation}));
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    platform::Bitmap& bitmap = opened.image->bitmap();
    ASSERT_EQ(bitmap.width(), 24);
    ASSERT_EQ(bitmap.height(), 16);
    std::vector<Rgb> row(24);
    for (int32_t y = 0; y < 16; ++y) {
      bitmap.read_row(y, row.data());
      for (int32_t x = 0; x < 24; ++x) {
        ASSERT_NEAR(row[x].r, upright.at(x, y).r, 8) << "dot " << x << "," << y;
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
