// SPDX-License-Identifier: MIT
// The image operation through a capturing sink: the bytes of the alignment and raster
// commands for every format, print widths and heights, dithered greys as dot mixes of the
// right density (the kept photograph and logo among them), and every failure with its result
// and its words, having sent nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "print/dither.h"
#include "print/image.h"
#include "support/bmp_writer.h"
#include "support/image_files.h"
#include "support/peak_memory.h"
#include "support/scripted_port.h"
#include "zev.h"

namespace zev::test {
namespace {

using platform::Rgb;

// Takes what is written, up to `room` bytes in all; says to stop once it was asked more
// than `go_on` times (a close from another thread), and keeps the progress it is told.
class CaptureSink final : public ByteSink {
 public:
  uint32_t write(const uint8_t* data, uint32_t count, bool drain) override {
    ++writes;
    drained = drain;
    const uint32_t n = std::min<uint64_t>(count, room - std::min<uint64_t>(room, bytes.size()));
    bytes.insert(bytes.end(), data, data + n);
    return n;
  }
  bool interrupted() override { return ++asked > go_on; }
  void progress(uint64_t done, uint64_t total) override {
    rows_done.push_back(done);
    rows_total = total;
  }

  std::vector<uint8_t> bytes;
  int writes = 0;
  bool drained = false;
  uint64_t room = UINT64_MAX;
  int64_t go_on = INT64_MAX;
  int64_t asked = 0;
  std::vector<uint64_t> rows_done;
  uint64_t rows_total = 0;
};

constexpr int32_t kThreshold = static_cast<int32_t>(DitherMethod::kThreshold);
constexpr int32_t kAtkinson = static_cast<int32_t>(DitherMethod::kAtkinson);
int32_t with_level(int32_t method, int32_t level) { return method | (level + 1) << 8; }

// The printed raster of one command, rows of dots.
struct Raster {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bits;  // rows of (width + 7) / 8 bytes
  bool black(int32_t x, int32_t y) const {
    return bits[static_cast<size_t>(y) * ((width + 7) / 8) + x / 8] & (0x80 >> (x % 8));
  }
  // The share of black dots in [x0, x1) x [y0, y1).
  double density(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    int black_dots = 0;
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) black_dots += black(x, y) ? 1 : 0;
    }
    return static_cast<double>(black_dots) / ((x1 - x0) * (y1 - y0));
  }
};

class ImagePrint : public ::testing::Test {
 protected:
  std::string file(const std::vector<uint8_t>& bytes, const std::string& name = "image") {
    return dir.write(name, bytes);
  }
  int32_t print(const std::string& path, int32_t width = -2, int32_t alignment = 0,
                int32_t dither = 0) {
    sink = CaptureSink{};
    message.clear();
    return print_image(sink, path.c_str(), width, alignment, dither, &message);
  }
  // The bytes sent from `from` on, `count` of them at most, in hexadecimal.
  std::string sent(size_t from = 0, size_t count = SIZE_MAX) const {
    const size_t begin = std::min(from, sink.bytes.size());
    const size_t end = begin + std::min(count, sink.bytes.size() - begin);
    return to_hex(Bytes(sink.bytes.begin() + static_cast<ptrdiff_t>(begin),
                        sink.bytes.begin() + static_cast<ptrdiff_t>(end)));
  }
  // The raster sent, behind the alignment command; one command only.
  Raster raster() const {
    Raster r;
    EXPECT_GE(sink.bytes.size(), 13u);
    if (sink.bytes.size() < 13) return r;
    r.width = (sink.bytes[9] | sink.bytes[10] << 8) * 8;
    r.height = sink.bytes[11] | sink.bytes[12] << 8;
    r.bits.assign(sink.bytes.begin() + 13, sink.bytes.end());
    EXPECT_EQ(r.bits.size(), static_cast<size_t>(r.width / 8) * r.height);
    return r;
  }

  TempDir dir;
  CaptureSink sink;
  std::string message;
};

TEST_F(ImagePrint, EveryFormatSendsTheAlignmentAndTheRasterInOneWrite) {
  // B = black. Row 0: B.BB....|BB   row 1: .B......|.B, as bitmaps print it.
  const std::string pattern = "B.BB....BB.B.......B";
  Image dots;
  std::vector<uint8_t> indices;
  for (char c : pattern) {
    dots.push_back(c == 'B' ? kBlack : kWhite);
    indices.push_back(c == 'B' ? 0 : 1);
  }
  RgbaImage rgba;
  for (const Rgb& c : dots) rgba.push_back({c.r, c.g, c.b, 255});
  const char* expected = "00 00 1B 61 00 1D 76 30 00 02 00 02 00 B0 C0 40 40";
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"PNG", write_png(10, 2, rgba)},
      {"PNG palette, 1 bit", write_png(10, 2, rgba, {PngColour::kPalette, 1})},
      {"GIF", write_gif(10, 2, indices, {kBlack, kWhite})},
      {"BMP", write_bmp(10, 2, dots, {1})},
  };
  for (const Case& c : cases) {
    for (int32_t dither : {0, kAtkinson, kThreshold}) {
      SCOPED_TRACE(std::string(c.name) + ", dither " + std::to_string(dither));
      ASSERT_EQ(print(file(c.file), -2, 0, dither), ZEV_OK) << message;
      EXPECT_EQ(sent(), expected);
      EXPECT_EQ(sink.writes, 1);
      EXPECT_TRUE(sink.drained);
    }
  }
}

TEST_F(ImagePrint, WidthsAndHeights) {
  struct Case {
    int32_t width, height, print_width;
    const char* head;  // the first command's head
    size_t bytes;      // the raster's bytes, heads included
    const char* why;
  } cases[] = {
      {200, 100, 0, "1D 76 30 00 30 00 C0 00", 8 + 48 * 192, "0: the print's width"},
      {200, 100, -1, "1D 76 30 00 30 00 C0 00", 8 + 48 * 192, "-1: the same"},
      {200, 100, -2, "1D 76 30 00 19 00 64 00", 8 + 25 * 100, "-2: its own width"},
      {500, 10, -2, "1D 76 30 00 30 00 08 00", 8 + 48 * 8, "its own width, at most 384"},
      {200, 100, 500, "1D 76 30 00 30 00 C0 00", 8 + 48 * 192, "cut to 384"},
      {200, 100, 100, "1D 76 30 00 0D 00 32 00", 8 + 13 * 50, "100 dots"},
      {1000, 333, 384, "1D 76 30 00 30 00 80 00", 8 + 48 * 128, "127.87 rows round to 128"},
      {1000, 1, 384, "1D 76 30 00 30 00 01 00", 8 + 48, "at least one row"},
      {1, 70000, -2, "1D 76 30 00 01 00 FF FF", 2 * 8 + 70000, "two commands"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Run-length data keeps the tall and wide files small.
    const std::string path = file(write_bmp(c.width, c.height, solid(c.width, c.height, kBlack),
                                            {8, BmpHeader::kInfo, BmpCompression::kRle8}));
    ASSERT_EQ(print(path, c.print_width), ZEV_OK) << message;
    ASSERT_EQ(sink.bytes.size(), 5 + c.bytes);
    EXPECT_EQ(sent(5, 8), c.head);
  }
  // The second command of the tall image holds the rest of its rows.
  EXPECT_EQ(sent(5 + 8 + 65535, 8), "1D 76 30 00 01 00 71 11");
}

TEST_F(ImagePrint, AlignmentPrefix) {
  const std::string path = file(write_png(8, 1, RgbaImage(8)));
  for (auto [alignment, byte] : {std::pair{0, "00"}, {1, "01"}, {2, "02"}, {3, "00"}, {-1, "00"}}) {
    SCOPED_TRACE(alignment);
    ASSERT_EQ(print(path, -2, alignment), ZEV_OK);
    EXPECT_EQ(sent(0, 5), std::string("00 00 1B 61 ") + byte);
  }
}

TEST_F(ImagePrint, GreysBecomeDotMixesOfTheirDensity) {
  // Flat greys across 192 x 96 dots. Floyd-Steinberg prints the share 1 - grey/255 black;
  // Atkinson, which passes on 6/8 of the error, the middle grey so too, and darker greys
  // darker, lighter ones lighter (its stronger contrast). The threshold prints all or
  // nothing; the level moves it, and shifts the greys of error diffusion.
  auto share = [](int grey) { return 1 - grey / 255.0; };
  struct Case {
    uint8_t grey;
    int32_t dither;
    double low, high;  // the black share printed lies between
  } cases[] = {
      {32, 0, share(32) - 0.01, share(32) + 0.01},
      {96, 0, share(96) - 0.01, share(96) + 0.01},
      {160, 0, share(160) - 0.01, share(160) + 0.01},
      {224, 0, share(224) - 0.01, share(224) + 0.01},
      {64, kAtkinson, share(64) + 0.03, share(64) + 0.12},
      {128, kAtkinson, share(128) - 0.02, share(128) + 0.02},
      {192, kAtkinson, share(192) - 0.12, share(192) - 0.03},
      {127, kThreshold, 1, 1},
      {128, kThreshold, 0, 0},
      {128, with_level(kThreshold, 51), 1, 1},
      {128, with_level(0, 40), share(128 + 51) - 0.01, share(128 + 51) + 0.01},
      {20, with_level(0, 0), 0, 0},
      {235, with_level(kAtkinson, 100), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("grey " + std::to_string(c.grey) + ", dither " + std::to_string(c.dither));
    const std::string path =
        file(write_bmp(192, 96, solid(192, 96, Rgb{c.grey, c.grey, c.grey}), {24}));
    ASSERT_EQ(print(path, -2, 0, c.dither), ZEV_OK) << message;
    const double density = raster().density(0, 0, 192, 96);
    EXPECT_GE(density, c.low);
    EXPECT_LE(density, c.high);
  }
}

TEST_F(ImagePrint, TheKeptPhotographPrintsItsStripesAsTheirGreys) {
  // photo.jpg: four stripes of flat grey 32, 96, 160 and 224, each 80 dots wide, in its top
  // half. Away from their edges (where JPEG blurs), each prints its share of black.
  ASSERT_EQ(print(file(kept_image("photo.jpg"), "photo.jpg")), ZEV_OK) << message;
  const Raster r = raster();
  ASSERT_EQ(r.width, 320);
  ASSERT_EQ(r.height, 240);
  const int greys[] = {32, 96, 160, 224};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("stripe of grey " + std::to_string(greys[i]));
    EXPECT_NEAR(r.density(80 * i + 8, 8, 80 * i + 72, 112), 1 - greys[i] / 255.0, 0.03);
  }
}

TEST_F(ImagePrint, TheKeptLogoAndGifPrintOnWhite) {
  // logo.png: a black disc (centre 30, 30) and bar (60..119 x 24..35) on transparency, and a
  // square of half-transparent black (95..114 x 0..19), which prints as mid-grey.
  ASSERT_EQ(print(file(kept_image("logo.png"), "logo.png")), ZEV_OK) << message;
  const Raster logo = raster();
  ASSERT_EQ(logo.width, 120);
  ASSERT_EQ(logo.height, 60);
  EXPECT_EQ(logo.density(22, 22, 38, 38), 1.0) << "the disc";
  EXPECT_EQ(logo.density(62, 26, 118, 34), 1.0) << "the bar";
  EXPECT_EQ(logo.density(0, 0, 8, 8), 0.0) << "transparent";
  EXPECT_EQ(logo.density(0, 56, 60, 60), 0.0) << "transparent";
  EXPECT_EQ(logo.density(60, 40, 120, 60), 0.0) << "transparent";
  EXPECT_NEAR(logo.density(97, 2, 113, 18), 0.5, 0.05) << "half transparent";

  // frames.gif: its first frame black with a white band (rows 10 to 19) and a transparent
  // 10 x 10 corner; its second frame, all black, is not printed.
  ASSERT_EQ(print(file(kept_image("frames.gif"), "frames.gif")), ZEV_OK) << message;
  const Raster gif = raster();
  ASSERT_EQ(gif.width, 40);
  ASSERT_EQ(gif.height, 30);
  EXPECT_EQ(gif.density(0, 0, 10, 10), 0.0) << "transparent corner";
  EXPECT_EQ(gif.density(10, 0, 40, 10), 1.0);
  EXPECT_EQ(gif.density(0, 10, 40, 20), 0.0) << "the white band";
  EXPECT_EQ(gif.density(0, 20, 40, 30), 1.0);
}

TEST_F(ImagePrint, FailuresGiveTheirResultAndWordsAndSendNothing) {
  const std::vector<uint8_t> png = write_png(64, 64, RgbaImage(64 * 64, Rgba{90, 90, 90, 255}));
  // A PNG whose data breaks off halfway: the rows above the break would print.
  const std::vector<uint8_t> half_png(png.begin(),
                                      png.begin() + static_cast<ptrdiff_t>(png.size() / 2));
  const std::string good = file(png, "good.png");
  struct Case {
    const char* name;
    std::string path;
    int32_t width;
    int32_t result;
    const char* says;
    int32_t dither = 0;
  } cases[] = {
      {"no path", "", -2, ZEV_ERR_BITMAP_LOAD, "no file name"},
      {"missing", dir.path() + "/missing.png", -2, ZEV_ERR_BITMAP_LOAD, "no such file"},
      {"directory", dir.path(), -2, ZEV_ERR_IMAGE_UNREADABLE, "it is a directory"},
      {"unknown format", file({'G', 'I', 'F', '8', '7'}, "short.gif"), -2, ZEV_ERR_IMAGE_FORMAT,
       "not a PNG, JPEG, GIF or BMP image"},
      {"breaks off midway", file(half_png, "half.png"), -2, ZEV_ERR_IMAGE_TRUNCATED, "breaks off"},
      {"too large", file(png_header(100000, 100000), "huge.png"), -2, ZEV_ERR_IMAGE_TOO_LARGE,
       "wider than the 65536 dots"},
      {"BMP not loadable",
       file({'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, "bad.bmp"),
       -2, ZEV_ERR_BITMAP_LOAD, "BMP"},
      {"too long to print",
       file(write_bmp(1, 400000, solid(1, 400000, kBlack),
                      {8, BmpHeader::kInfo, BmpCompression::kRle8}),
            "long.bmp"),
       384, ZEV_ERR_IMAGE_TOO_LARGE,
       "153600000 rows long, a raster of 7372818752 bytes, more than the 16777216"},
      {"width below -2", good, -3, ZEV_ERR_ARGUMENT, "the width -3"},
      {"width INT_MIN", good, INT_MIN, ZEV_ERR_ARGUMENT, "the width -2147483648"},
      {"an unknown dither method", good, -2, ZEV_ERR_ARGUMENT, "the dither 3 is none of", 3},
      {"a dither level above 100", good, -2, ZEV_ERR_ARGUMENT, "the dither 26114 is none of",
       ZEV_DITHER_THRESHOLD_AT(101)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print(c.path, c.width, 0, c.dither), c.result);
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_EQ(sink.writes, 0);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.rfind("the image " + c.path + " does not print: ", 0), 0u) << message;
  }
  // A null path is no path.
  sink = CaptureSink{};
  EXPECT_EQ(print_image(sink, nullptr, 0, 0, 0, &message), ZEV_ERR_BITMAP_LOAD);
  EXPECT_EQ(sink.writes, 0);
}

TEST_F(ImagePrint, AShortWriteGives300) {
  const std::string path = file(write_png(16, 2, RgbaImage(32, Rgba{0, 0, 0, 255})));
  sink = CaptureSink{};
  sink.room = 7;
  EXPECT_EQ(print_image(sink, path.c_str(), -2, 0, 0, &message), ZEV_ERR_WRITE);
  EXPECT_NE(message.find("the printer took 7 of its 17 bytes"), std::string::npos) << message;
}

TEST_F(ImagePrint, AnInterruptEndsTheDecodingAtTheNextRowAndSendsNothing) {
  // Large images that take a while to decode, printed at 384 dots; the sink says to stop
  // after the tenth row.
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
#if !defined(_WIN32)
      {"JPEG 8000 x 6000", file(write_jpeg(8000, 6000, {Rgb{120, 120, 120}}), "photo.jpg")},
#endif
      {"BMP 2000 x 1500",
       file(write_bmp(2000, 1500, solid(2000, 1500, Rgb{120, 120, 120}), {24}), "photo.bmp")},
      {"PNG 2000 x 1500", file(write_png(2000, 1500, RgbaImage(2000 * 1500)), "photo.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink = CaptureSink{};
    sink.go_on = 10;
    EXPECT_EQ(print_image(sink, c.path.c_str(), 384, 0, 0, &message), ZEV_ERR_WRITE);
    EXPECT_EQ(sink.asked, 11) << "asked once a row, and no row after the stop";
    EXPECT_EQ(sink.writes, 0);
    EXPECT_NE(message.find("closed while the image was decoded"), std::string::npos) << message;
    EXPECT_EQ(sink.rows_done.size(), 10u);
  }
}

TEST_F(ImagePrint, ProgressCountsRowsAndReachesAllOnceTheRasterWentOut) {
  const std::string path = file(write_png(64, 40, RgbaImage(64 * 40)));
  ASSERT_EQ(print(path, -2), ZEV_OK) << message;
  std::vector<uint64_t> expected;
  for (uint64_t y = 0; y <= 40; ++y) expected.push_back(y);
  EXPECT_EQ(sink.rows_done, expected);
  EXPECT_EQ(sink.rows_total, 40u);
  // A raster the printer did not take whole never reaches all of its rows.
  sink = CaptureSink{};
  sink.room = 7;
  EXPECT_EQ(print_image(sink, path.c_str(), -2, 0, 0, &message), ZEV_ERR_WRITE);
  ASSERT_FALSE(sink.rows_done.empty());
  EXPECT_EQ(sink.rows_done.back(), 39u);
}

#if !defined(_WIN32)  // JPEG files are written with libjpeg
TEST_F(ImagePrint, APhotographPrintsInMemoryOfThePrintNotOfThePhotograph) {
  if (!peak_memory_measurable()) GTEST_SKIP() << "no peak memory figure here";
  // 12-megapixel photographs, a JPEG and a 24-bit BMP of 36 MB, printed at 384 dots: the
  // peak grows by a few MiB (decoder state, blocks of rows, the raster), not by the 36 MB
  // that the decoded image would take. (The 48-megapixel figure is bench/image_bench's.)
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"JPEG", file(write_jpeg(4000, 3000, {Rgb{120, 120, 120}}), "photo.jpg")},
      {"BMP",
       file(write_bmp(4000, 3000, solid(4000, 3000, Rgb{120, 120, 120}), {24}), "photo.bmp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = -1;
    const long growth = peak_growth([&] { result = print(c.path, 384); });
    if (growth < 0) GTEST_SKIP() << "no peak memory figure here";
    ASSERT_EQ(result, ZEV_OK) << message;
    EXPECT_EQ(raster().height, 288);
    EXPECT_LT(growth, 8L << 20);
  }
}
#endif

TEST_F(ImagePrint, ACheckRefusesWhatTheHeadersRefuse) {
  // What a job checks of each image before it opens the printer: the file, its format, its
  // headers and the print's size, each refusal with the result printing would give.
  std::string words;
  EXPECT_EQ(check_image(file(write_png(64, 64, RgbaImage(64 * 64))).c_str(), 0, &words), ZEV_OK)
      << words;
  struct Case {
    std::string path;
    int32_t width;
    int32_t result;
    const char* says;
  } cases[] = {
      {file(png_header(100000, 100000), "huge.png"), 0, ZEV_ERR_IMAGE_TOO_LARGE,
       "wider than the 65536"},
      {dir.path() + "/missing.gif", 0, ZEV_ERR_BITMAP_LOAD, "no such file"},
      {file({'%', 'P', 'D', 'F'}, "doc.pdf"), 0, ZEV_ERR_IMAGE_FORMAT, "not a PNG"},
      {file(write_bmp(1, 400000, solid(1, 400000, kBlack),
                      {8, BmpHeader::kInfo, BmpCompression::kRle8}),
            "long.bmp"),
       0, ZEV_ERR_IMAGE_TOO_LARGE, "more than the 16777216 printed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(check_image(c.path.c_str(), c.width, &words), c.result);
    EXPECT_NE(words.find(c.says), std::string::npos) << words;
  }
}

}  // namespace
}  // namespace zev::test
