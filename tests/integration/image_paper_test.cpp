// SPDX-License-Identifier: MIT
// Images on a handle, end to end: PNG, JPEG and GIF files through zev_print_image to the
// virtual printer over a pseudo-terminal, looked at on its paper (the logo's shapes, the
// photograph's greys as dot mixes of their density, the GIF's first frame, transparency on
// white); photographs of 8000 x 6000 dots printed in the memory of the print; and bad images,
// each refused quickly with its result and words, nothing sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/bmp_writer.h"
#include "support/image_files.h"
#include "support/paper_printer.h"
#include "support/peak_memory.h"
#include "zev.h"

namespace zev::test {
namespace {

using platform::Rgb;
using Clock = std::chrono::steady_clock;

std::vector<std::string> rasters(const sim::VirtualPrinter& printer) {
  std::vector<std::string> found;
  for (const std::string& line : printer.log_lines()) {
    if (line.rfind("GS v 0", 0) == 0) found.push_back(line);
  }
  return found;
}

// A virtual printer with paper behind a port name, and a handle open on it.
class ImagePaperTest : public ::testing::Test {
 protected:
  ImagePaperTest() {
    EXPECT_EQ(zev_open("IMG7:", 3000, &handle), ZEV_OK) << zev_error_message(nullptr);
  }
  ~ImagePaperTest() override {
    if (handle) zev_close(handle);
  }
  // Closes the handle once the printer has taken everything (a status check is answered only
  // then), and stops the printer: its log and paper are whole.
  void finish() {
    EXPECT_EQ(zev_status(handle, nullptr, nullptr), ZEV_OK);
    EXPECT_EQ(zev_close(handle), ZEV_OK);
    handle = nullptr;
    printer.stop();
  }
  std::string file(const std::vector<uint8_t>& bytes, const std::string& name) {
    return dir.write(name, bytes);
  }
  PaperPrinter on_paper{"IMG7"};
  sim::VirtualPrinter& printer = *on_paper.printer;
#if defined(ZEV_HAVE_PAPER)
  double ink(int x0, int y0, int x1, int y1) const { return on_paper.ink(x0, y0, x1, y1); }
  const sim::PngPaper& paper = on_paper.paper;
#endif
  zev_printer* handle = nullptr;
  TempDir dir;
};

TEST_F(ImagePaperTest, ALogoAPhotographAGifAndTransparencyPrintAsTheyLook) {
  // A PNG whose left half is transparent black and whose right half opaque black.
  RgbaImage halves;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 64; ++x)
      halves.push_back({0, 0, 0, static_cast<uint8_t>(x < 32 ? 0 : 255)});
  }
  const std::string logo = file(kept_image("logo.png"), "logo.png");
  const std::string photo = file(kept_image("photo.jpg"), "photo.jpg");
  const std::string gif = file(kept_image("frames.gif"), "frames.gif");
  const std::string clear = file(write_png(64, 20, halves), "halves.png");
  ASSERT_EQ(zev_print_image(handle, logo.c_str(), ZEV_BITMAP_OWN_WIDTH, ZEV_ALIGN_CENTER,
                            ZEV_DITHER_FLOYD_STEINBERG),
            ZEV_OK)
      << zev_error_message(handle);
  ASSERT_EQ(zev_print_image(handle, photo.c_str(), ZEV_BITMAP_OWN_WIDTH, ZEV_ALIGN_LEFT,
                            ZEV_DITHER_FLOYD_STEINBERG),
            ZEV_OK)
      << zev_error_message(handle);
  ASSERT_EQ(zev_print_image(handle, gif.c_str(), 0, ZEV_ALIGN_LEFT, ZEV_DITHER_THRESHOLD), ZEV_OK)
      << zev_error_message(handle);
  ASSERT_EQ(zev_print_image(handle, clear.c_str(), ZEV_BITMAP_OWN_WIDTH, ZEV_ALIGN_RIGHT,
                            ZEV_DITHER_ATKINSON),
            ZEV_OK)
      << zev_error_message(handle);
  finish();

  // The logo at its 120 x 60 dots, the photograph at its 320 x 240, the GIF of 40 x 30 at
  // the print width (384 x 288), the halves at 64 x 20.
  EXPECT_EQ(rasters(printer),
            (std::vector<std::string>{
                "GS v 0 15 x 60 (120 x 60 dots)", "GS v 0 40 x 240 (320 x 240 dots)",
                "GS v 0 48 x 288 (384 x 288 dots)", "GS v 0 8 x 20 (64 x 20 dots)"}));
#if defined(ZEV_HAVE_PAPER)
  ASSERT_EQ(paper.height(), 60 + 240 + 288 + 20);
  // The logo, centred (its 120 dots from 132): the disc and the bar black, the transparent
  // ground white, the half-transparent square a mix of about half.
  const int logo_x = (384 - 120) / 2;
  EXPECT_EQ(ink(logo_x + 22, 22, logo_x + 38, 38), 1.0) << "the disc";
  EXPECT_EQ(ink(logo_x + 62, 26, logo_x + 118, 34), 1.0) << "the bar";
  EXPECT_EQ(ink(logo_x + 60, 40, logo_x + 120, 60), 0.0) << "the transparent ground";
  EXPECT_EQ(ink(logo_x, 0, logo_x + 8, 8), 0.0) << "the transparent ground";
  EXPECT_NEAR(ink(logo_x + 97, 2, logo_x + 113, 18), 0.5, 0.06) << "the half-transparent square";
  EXPECT_EQ(ink(0, 0, logo_x, 60), 0.0) << "nothing left of the logo";
  // The photograph's stripes of grey 32, 96, 160 and 224, away from their edges: each the
  // share of black its grey asks for.
  const int greys[] = {32, 96, 160, 224};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(ink(80 * i + 8, 60 + 8, 80 * i + 72, 60 + 112), 1 - greys[i] / 255.0, 0.03)
        << "the stripe of grey " << greys[i];
  }
  // The GIF's first frame, 9.6 times larger: black, with its white band (rows 10 to 19) and
  // its transparent corner (10 x 10) white; its second frame, all black, is not printed.
  const int gif_y = 60 + 240;
  EXPECT_EQ(ink(0, gif_y, 96, gif_y + 96), 0.0) << "the transparent corner";
  EXPECT_EQ(ink(100, gif_y, 384, gif_y + 95), 1.0);
  EXPECT_EQ(ink(0, gif_y + 97, 384, gif_y + 191), 0.0) << "the white band";
  EXPECT_EQ(ink(0, gif_y + 193, 384, gif_y + 288), 1.0);
  // The halves, right-aligned: the transparent half white, the opaque half black.
  const int halves_y = gif_y + 288;
  EXPECT_EQ(ink(320, halves_y, 352, halves_y + 20), 0.0) << "transparent";
  EXPECT_EQ(ink(352, halves_y, 384, halves_y + 20), 1.0) << "opaque";
#endif
}

TEST_F(ImagePaperTest, PhotographsOf8000By6000DotsPrintInTheMemoryOfThePrint) {
  // A 48-megapixel JPEG (decoded at an eighth of its size) and a run-length BMP of as many
  // dots (streamed through the scaler a row at a time), both mid-grey, printed at 384 dots:
  // the process grows by a few MiB, not by the 144 MB that either decoded whole would take.
  // (The 24-bit 48-megapixel BMP's figure is bench/image_bench's.)
  if (!peak_memory_measurable()) GTEST_SKIP() << "no peak memory figure here";
  const std::string jpeg = file(write_jpeg(8000, 6000, {Rgb{128, 128, 128}}), "photo.jpg");
  const std::string bmp = file(write_bmp(8000, 6000, solid(8000, 6000, Rgb{128, 128, 128}),
                                         {8, BmpHeader::kInfo, BmpCompression::kRle8}),
                               "photo.bmp");
  for (const std::string& path : {jpeg, bmp}) {
    SCOPED_TRACE(path);
    int32_t result = -1;
    const long growth = peak_growth([&] {
      result = zev_print_image(handle, path.c_str(), 0, ZEV_ALIGN_LEFT, ZEV_DITHER_FLOYD_STEINBERG);
    });
    ASSERT_EQ(result, ZEV_OK) << zev_error_message(handle);
    EXPECT_GT(growth, 0);
    EXPECT_LT(growth, 8L << 20) << growth << " bytes";
  }
  finish();
  EXPECT_EQ(rasters(printer), (std::vector<std::string>{"GS v 0 48 x 288 (384 x 288 dots)",
                                                        "GS v 0 48 x 288 (384 x 288 dots)"}));
#if defined(ZEV_HAVE_PAPER)
  EXPECT_NEAR(ink(0, 0, 384, 288), 0.5, 0.02) << "the grey of the JPEG";
  EXPECT_NEAR(ink(0, 288, 384, 576), 0.5, 0.02) << "the grey of the BMP";
#endif
}

TEST_F(ImagePaperTest, BadImagesAreRefusedQuicklyWithTheirResultAndWordsAndSendNothing) {
  const std::vector<uint8_t> png = write_png(64, 64, RgbaImage(64 * 64, Rgba{90, 90, 90, 255}));
  const std::vector<uint8_t> jpeg = write_jpeg(256, 256, [] {
    Image dots;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        dots.push_back({static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                        static_cast<uint8_t>((x * 7 + y * 3) % 256)});
      }
    }
    return dots;
  }());
  std::vector<uint8_t> closed_jpeg(jpeg.begin(),
                                   jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() * 2 / 3));
  closed_jpeg.insert(closed_jpeg.end(), {0xFF, 0xD9});
  std::vector<uint8_t> wide_rle =
      write_bmp(4, 1, solid(4, 1, kBlack), {8, BmpHeader::kInfo, BmpCompression::kRle8});
  put_u32(wide_rle, 18, 67108864);
  Image grey64(64 * 64, Rgb{100, 100, 100});
  struct BadImage {
    const char* name;
    std::vector<uint8_t> file;
    int32_t result;
    const char* says;
  } cases[] = {
      {"a PNG cut short", std::vector<uint8_t>(png.begin(), png.begin() + 300),
       ZEV_ERR_IMAGE_TRUNCATED, "PNG"},
      {"a JPEG cut and closed with an end marker", closed_jpeg, ZEV_ERR_IMAGE_TRUNCATED,
       "premature end of data segment"},
      {"wrong magic",
       {'%', 'P', 'D', 'F', '-', '1', '.', '4'},
       ZEV_ERR_IMAGE_FORMAT,
       "not a PNG, JPEG, GIF or BMP image"},
      {"a PNG claiming 100000 x 100000", png_header(100000, 100000), ZEV_ERR_IMAGE_TOO_LARGE,
       "wider than the 65536"},
      {"a GIF bomb", write_gif(1, 1, {0}, {{0, 0, 0}}, {65535, 65535}), ZEV_ERR_IMAGE_TOO_LARGE,
       "more than the 268435456"},
      {"a progressive JPEG of 500 scans", write_jpeg(64, 64, grey64, {.scans = 500}),
       ZEV_ERR_IMAGE_TOO_LARGE, "more than the 100 scans"},
      {"a run-length BMP 67108864 dots wide", wide_rle, ZEV_ERR_IMAGE_TOO_LARGE,
       "wider than the 65536"},
  };
  for (const BadImage& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.file, "bad");
    const auto start = Clock::now();
    EXPECT_EQ(zev_print_image(handle, path.c_str(), 0, ZEV_ALIGN_LEFT, 0), c.result);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    const std::string message = zev_error_message(handle);
    EXPECT_EQ(message.rfind("printing an image on IMG7: (" + printer.device_path() +
                                ") failed: the image " + path + " does not print: ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
  finish();
  EXPECT_TRUE(rasters(printer).empty()) << "nothing printed";
}

}  // namespace
}  // namespace zev::test
