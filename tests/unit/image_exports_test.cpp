// SPDX-License-Identifier: MIT
// The image exports over a scripted printer: zev_print_image's bytes and its failures, each
// with its result and message and nothing sent; zev_image_check without a printer, its
// message on the calling thread; and the public ditherer, whose dots are zev_print_image's.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/answering_printer.h"
#include "support/bmp_writer.h"
#include "support/fake_clock.h"
#include "support/image_files.h"
#include "zev.h"

namespace zev::test {
namespace {

using platform::Rgb;

class ImageExportsTest : public ::testing::Test {
 protected:
  ImageExportsTest() {
    platform::set_port_opener([this](const std::u16string& name, bool, platform::OpenFailure*) {
      return name == u"COM1:" ? port : other;
    });
    EXPECT_EQ(zev_open("COM1:", 1000, &printer), ZEV_OK) << zev_error_message(nullptr);
    port->clear_written();
  }
  ~ImageExportsTest() override {
    zev_close(printer);
    platform::set_port_opener(nullptr);
  }
  std::string file(const std::vector<uint8_t>& bytes, const std::string& name) {
    return dir.write(name, bytes);
  }
  // The message of a failed call on the printer, as the handle gives it: what failed on
  // which port, then the image's words and what to try.
  std::string failed(const std::string& words) const {
    return "printing an image on COM1: (" + std::string(zev_device_path(printer)) +
           ") failed: " + words;
  }

  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = answering_port();
  std::shared_ptr<ScriptedPort> other;  // behind every other name
  zev_printer* printer = nullptr;
  TempDir dir;
};

// A grey picture of width x height whose rows run through every grey, for dithering.
RgbaImage greys(int32_t width, int32_t height) {
  RgbaImage dots;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto g = static_cast<uint8_t>((x * 255 / (width - 1) + y * 7) % 256);
      dots.push_back({g, g, g, 255});
    }
  }
  return dots;
}

TEST_F(ImageExportsTest, AnImagePrintsAsItsAlignmentAndRaster) {
  // B = black. Row 0: B.BB....|BB   row 1: .B......|.B
  const std::string pattern = "B.BB....BB.B.......B";
  RgbaImage dots;
  for (char c : pattern) dots.push_back(c == 'B' ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255});
  const std::string png = file(write_png(10, 2, dots), "pattern.png");
  // Mid-grey 4 x 1: the threshold at 50 prints it black, at 40 white.
  const std::string grey = file(write_png(4, 1, RgbaImage(4, Rgba{110, 110, 110, 255})), "g.png");
  struct Case {
    std::string path;
    int32_t width, align, dither;
    const char* bytes;
    const char* why;
  } cases[] = {
      {png, ZEV_BITMAP_OWN_WIDTH, ZEV_ALIGN_CENTER, ZEV_DITHER_FLOYD_STEINBERG,
       "00 00 1B 61 01 1D 76 30 00 02 00 02 00 B0 C0 40 40", "its own width, centred"},
      {png, 20, ZEV_ALIGN_RIGHT, ZEV_DITHER_THRESHOLD,
       "00 00 1B 61 02 1D 76 30 00 03 00 04 00 CF 00 F0 CF 00 F0 30 00 30 30 00 30",
       "twice its width, four rows"},
      {grey, ZEV_BITMAP_OWN_WIDTH, ZEV_ALIGN_LEFT, ZEV_DITHER_THRESHOLD,
       "00 00 1B 61 00 1D 76 30 00 01 00 01 00 F0", "grey 110 at the threshold's 50%"},
      {grey, ZEV_BITMAP_OWN_WIDTH, ZEV_ALIGN_LEFT, ZEV_DITHER_THRESHOLD_AT(40),
       "00 00 1B 61 00 1D 76 30 00 01 00 01 00 00", "grey 110 above 40% of white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    port->clear_written();
    ASSERT_EQ(zev_print_image(printer, c.path.c_str(), c.width, c.align, c.dither), ZEV_OK)
        << zev_error_message(printer);
    EXPECT_EQ(to_hex(port->written()), c.bytes);
  }
  EXPECT_STREQ(zev_error_message(printer), "") << "nothing failed";
}

TEST_F(ImageExportsTest, AFailedImageGivesItsResultAndWordsAndSendsNothing) {
  const std::vector<uint8_t> png = write_png(64, 64, RgbaImage(64 * 64, Rgba{90, 90, 90, 255}));
  const std::string good = file(png, "good.png");
  const std::string half =
      file(std::vector<uint8_t>(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2)),
           "half.png");
  const std::string missing = dir.path() + "/missing.png";
  const std::string text = file({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "a.txt");
  const std::string huge = file(png_header(100000, 100000), "huge.png");
  struct Case {
    std::string path;
    int32_t width, dither;
    int32_t result;
    std::string starts;  // the message's start, after "... failed: "
    const char* then;    // words further on
    const char* advice;  // its end
  } cases[] = {
      {missing, 0, 0, ZEV_ERR_BITMAP_LOAD, "the image " + missing + " does not print: ",
       "no such file", "; try: check the path and the file"},
      {dir.path(), 0, 0, ZEV_ERR_IMAGE_UNREADABLE, "the image " + dir.path() + " does not print: ",
       "it is a directory", "; try: check that the file is a regular file this program may read"},
      {text, 0, 0, ZEV_ERR_IMAGE_FORMAT, "the image " + text + " does not print: ",
       "not a PNG, JPEG, GIF or BMP image", "; try: give a PNG, JPEG, GIF or BMP file"},
      {half, 0, 0, ZEV_ERR_IMAGE_TRUNCATED, "the image " + half + " does not print: ", "breaks off",
       "; try: the file is damaged or was cut short: copy or save it again"},
      {huge, 0, 0, ZEV_ERR_IMAGE_TOO_LARGE, "the image " + huge + " does not print: ",
       "wider than the 65536 dots", "; try: a smaller image"},
      {good, -3, 0, ZEV_ERR_ARGUMENT, "the image " + good + " does not print: the width -3",
       "or -2 (the image's own)", ""},
      {good, 0, 7, ZEV_ERR_ARGUMENT, "the image " + good + " does not print: the dither 7",
       "with a level of 0 to 100 at most", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    port->clear_written();
    EXPECT_EQ(zev_print_image(printer, c.path.c_str(), c.width, 0, c.dither), c.result);
    EXPECT_TRUE(port->written().empty()) << to_hex(port->written());
    const std::string message = zev_error_message(printer);
    EXPECT_EQ(message.rfind(failed(c.starts), 0), 0u) << message;
    EXPECT_NE(message.find(c.then), std::string::npos) << message;
    const std::string advice = c.advice;
    EXPECT_EQ(message.substr(message.size() - std::min(message.size(), advice.size())), advice)
        << message;
  }
  EXPECT_EQ(zev_print_image(nullptr, good.c_str(), 0, 0, 0), ZEV_ERR_NO_PRINTER);
}

TEST_F(ImageExportsTest, AnImageWaitsForAReadyPrinter) {
  // A printer whose cover is open: the status check finds it, and the image is refused unread.
  other = std::make_shared<ScriptedPort>();
  other->on_write(hex("1D 49 41"), {text_bytes(std::string("_VER V1.00\0", 11))}, 0, true);
  other->on_write(hex("1B 4D 49"), {hex("37 80 41 00")}, 0, true);
  other->on_write(hex("10 04 02"), {hex("16")}, 0, true);
  other->on_write(hex("10 04 04"), {hex("12")}, 0, true);
  other->on_write(hex("1D 49 62 00"), {hex("00 00 37 00")}, 0, true);
  zev_printer* open_cover = nullptr;
  ASSERT_EQ(zev_open("COM2:", 1000, &open_cover), ZEV_OK);
  int32_t state = -1;
  ASSERT_EQ(zev_status(open_cover, &state, nullptr), ZEV_OK);
  ASSERT_EQ(state, ZEV_STATE_COVER_OPEN);
  other->clear_written();
  EXPECT_EQ(zev_print_image(open_cover, "/no/such/file.png", 0, 0, 0), ZEV_ERR_NOT_READY);
  EXPECT_TRUE(other->written().empty());
  EXPECT_NE(
      std::string(zev_error_message(open_cover)).find("was refused: the printer is not ready"),
      std::string::npos);
  zev_close(open_cover);
}

TEST_F(ImageExportsTest, TheCheckNeedsNoPrinterAndGivesWhatPrintingWould) {
  const std::string good = file(write_png(64, 64, RgbaImage(64 * 64)), "good.png");
  const std::string missing = dir.path() + "/missing.gif";
  const std::string pdf = file({'%', 'P', 'D', 'F', '-', '1', '.', '4'}, "doc.pdf");
  const std::string huge = file(png_header(100000, 100000), "huge.png");
  const std::string long_bmp = file(
      write_bmp(1, 400000, solid(1, 400000, kBlack), {8, BmpHeader::kInfo, BmpCompression::kRle8}),
      "long.bmp");
  struct Case {
    std::string path;
    int32_t result;
    const char* says;
  } cases[] = {
      {missing, ZEV_ERR_BITMAP_LOAD, "no such file"},
      {pdf, ZEV_ERR_IMAGE_FORMAT, "not a PNG, JPEG, GIF or BMP image"},
      {huge, ZEV_ERR_IMAGE_TOO_LARGE, "wider than the 65536 dots"},
      {long_bmp, ZEV_ERR_IMAGE_TOO_LARGE, "more than the 16777216 printed at most"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(zev_image_check(c.path.c_str()), c.result);
    const std::string message = zev_error_message(nullptr);
    EXPECT_EQ(message.rfind("the image " + c.path + " does not print: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // Printing it gives the same result, and the handle the same words after its own.
    EXPECT_EQ(zev_print_image(printer, c.path.c_str(), 0, 0, 0), c.result);
    EXPECT_EQ(std::string(zev_error_message(printer)), failed(message));
  }
  // A good file passes, and leaves the thread's last message as it was.
  EXPECT_EQ(zev_image_check(missing.c_str()), ZEV_ERR_BITMAP_LOAD);
  const std::string before = zev_error_message(nullptr);
  EXPECT_EQ(zev_image_check(good.c_str()), ZEV_OK);
  EXPECT_EQ(std::string(zev_error_message(nullptr)), before);
  EXPECT_EQ(zev_image_check(nullptr), ZEV_ERR_BITMAP_LOAD);
  // The message is the calling thread's.
  std::string elsewhere = "unset";
  std::thread([&] { elsewhere = zev_error_message(nullptr); }).join();
  EXPECT_EQ(elsewhere, "");
}

TEST_F(ImageExportsTest, TheDithererGivesTheDotsThatPrintingTheImageGives) {
  // The same grey rows, as a PNG printed at its own width and through the ditherer: the
  // same dots for every method, row after row (the error carried between rows included).
  const int32_t width = 101, height = 40;
  const RgbaImage dots = greys(width, height);
  const std::string path = file(write_png(width, height, dots, {PngColour::kGrey}), "greys.png");
  const size_t row_bytes = (width + 7) / 8;
  for (int32_t dither : {ZEV_DITHER_FLOYD_STEINBERG, ZEV_DITHER_ATKINSON, ZEV_DITHER_THRESHOLD,
                         ZEV_DITHER_THRESHOLD_AT(30), ZEV_DITHER_LEVEL(ZEV_DITHER_ATKINSON, 65)}) {
    SCOPED_TRACE("dither " + std::to_string(dither));
    port->clear_written();
    ASSERT_EQ(zev_print_image(printer, path.c_str(), ZEV_BITMAP_OWN_WIDTH, 0, dither), ZEV_OK)
        << zev_error_message(printer);
    const Bytes sent = port->written();
    ASSERT_EQ(sent.size(), 5 + 8 + row_bytes * height);
    const Bytes printed(sent.begin() + 13, sent.end());

    zev_ditherer* ditherer = nullptr;
    ASSERT_EQ(zev_ditherer_create(width, dither, &ditherer), ZEV_OK);
    Bytes made;
    std::vector<uint8_t> grey(width), row(row_bytes, 0xFF);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) grey[x] = dots[y * width + x].r;
      ASSERT_EQ(zev_ditherer_row(ditherer, grey.data(), row.data()), ZEV_OK);
      made.insert(made.end(), row.begin(), row.end());
    }
    zev_ditherer_free(ditherer);
    EXPECT_EQ(to_hex(made), to_hex(printed));
  }
}

TEST_F(ImageExportsTest, TheDithererRefusesWhatIsNone) {
  zev_ditherer* ditherer = reinterpret_cast<zev_ditherer*>(&ditherer);
  struct Case {
    int32_t width, dither;
    const char* says;
  } cases[] = {
      {0, 0, "cannot make a ditherer: the width 0 is none of 1 to 65535 dots"},
      {65536, 0, "cannot make a ditherer: the width 65536 is none of 1 to 65535 dots"},
      {-1, 0, "cannot make a ditherer: the width -1 is none of 1 to 65535 dots"},
      {8, 3, "cannot make a ditherer: the dither 3 is none of ZEV_DITHER_FLOYD_STEINBERG"},
      {8, ZEV_DITHER_THRESHOLD_AT(101), "cannot make a ditherer: the dither 26114 is none of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(zev_ditherer_create(c.width, c.dither, &ditherer), ZEV_ERR_ARGUMENT);
    EXPECT_EQ(ditherer, nullptr);
    EXPECT_EQ(std::string(zev_error_message(nullptr)).rfind(c.says, 0), 0u)
        << zev_error_message(nullptr);
  }
  EXPECT_EQ(zev_ditherer_create(8, 0, nullptr), ZEV_ERR_ARGUMENT);
  // The widest row, and the rows' null pointers.
  ASSERT_EQ(zev_ditherer_create(65535, ZEV_DITHER_THRESHOLD, &ditherer), ZEV_OK);
  std::vector<uint8_t> grey(65535, 0), dots(8192, 0);
  EXPECT_EQ(zev_ditherer_row(ditherer, grey.data(), dots.data()), ZEV_OK);
  EXPECT_EQ(dots[8190], 0xFF);
  EXPECT_EQ(dots[8191], 0xFE) << "the bit past the width is 0";
  EXPECT_EQ(zev_ditherer_row(ditherer, nullptr, dots.data()), ZEV_ERR_ARGUMENT);
  EXPECT_EQ(zev_ditherer_row(ditherer, grey.data(), nullptr), ZEV_ERR_ARGUMENT);
  EXPECT_EQ(zev_ditherer_row(nullptr, grey.data(), dots.data()), ZEV_ERR_ARGUMENT);
  zev_ditherer_free(ditherer);
  zev_ditherer_free(nullptr);
}

}  // namespace
}  // namespace zev::test
