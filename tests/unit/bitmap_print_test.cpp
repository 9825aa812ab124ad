// SPDX-License-Identifier: MIT
// Bitmap printing over a scripted port: print widths and heights, the raster head and dot
// bits byte for byte, the threshold, the alignment prefix, refusals and short writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "support/bmp_writer.h"
#include "support/default_printer.h"
#include "support/printer_fixture.h"
#include "support/utf16_exports.h"

namespace zev::test {
namespace {

using platform::Rgb;

class BitmapPrint : public PrinterFixture {
 protected:
  std::u16string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    return utf16(dir.write(name, bytes));
  }
  std::u16string solid_file(int32_t width, int32_t height, Rgb colour, uint16_t bits = 24) {
    return file("solid.bmp", write_bmp(width, height, solid(width, height, colour), {bits}));
  }
  int print(const std::u16string& path, int32_t width, int32_t alignment = 0, int32_t level = 50) {
    return printer->print_bitmap(path.c_str(), width, alignment, level);
  }

  TempDir dir;
};

TEST_F(BitmapPrint, WidthChoiceAndScaledHeight) {
  struct Case {
    int32_t width, height, nWidth;
    const char* head;  // the raster head
    size_t data;       // dot bytes behind it
    const char* why;
  } cases[] = {
      {200, 100, -2, "1D 76 30 00 19 00 64 00", 2500, "own width"},
      {200, 100, -1, "1D 76 30 00 30 00 C0 00", 48 * 192, "full width, enlarged"},
      {200, 100, 500, "1D 76 30 00 30 00 C0 00", 48 * 192, "cut to 384"},
      {200, 100, 384, "1D 76 30 00 30 00 C0 00", 48 * 192, "exactly 384"},
      {200, 100, 100, "1D 76 30 00 0D 00 32 00", 13 * 50, "13 bytes per row"},
      {1000, 333, -1, "1D 76 30 00 30 00 7F 00", 48 * 127, "remainder dropped"},
      {500, 10, -2, "1D 76 30 00 30 00 07 00", 48 * 7, "own width above 384"},
      {8, 2, -2, "1D 76 30 00 01 00 02 00", 2, "one whole byte per row"},
      {9, 1, -2, "1D 76 30 00 02 00 01 00", 2, "one dot into a second byte"},
      {1, 1, 1, "1D 76 30 00 01 00 01 00", 1, "one dot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    port->clear_written();
    ASSERT_EQ(print(solid_file(c.width, c.height, kWhite), c.nWidth), ZEV_OK);
    Bytes sent = port->written();
    ASSERT_EQ(sent.size(), 5 + 8 + c.data);
    EXPECT_EQ(to_hex(Bytes(sent.begin(), sent.begin() + 13)),
              to_hex(hex(std::string("00 00 1B 61 00 ") + c.head)));
    EXPECT_EQ(std::count(sent.begin() + 13, sent.end(), 0), static_cast<long>(c.data))
        << "white prints no dot";
  }
}

TEST_F(BitmapPrint, DotsGoTopToBottomLeftToRightMostSignificantBitFirst) {
  // B = black. Row 0: B.BB....|BB   row 1: .B......|.B
  Image dots;
  for (char c : std::string("B.BB....BB.B.......B")) dots.push_back(c == 'B' ? kBlack : kWhite);
  const char* expected = "00 00 1B 61 00 1D 76 30 00 02 00 02 00 B0 C0 40 40";
  const BmpLayout layouts[] = {{1},
                               {24, BmpHeader::kInfo, BmpCompression::kRgb, true},
                               {4, BmpHeader::kInfo, BmpCompression::kRle4}};
  for (const BmpLayout& layout : layouts) {
    SCOPED_TRACE(layout.bits);
    port->clear_written();
    ASSERT_EQ(print(file("dots.bmp", write_bmp(10, 2, dots, layout)), -2), ZEV_OK);
    EXPECT_EQ(to_hex(port->written()), expected);
  }
}

TEST_F(BitmapPrint, BitsPastTheRightEdgeStayZero) {
  // All black at 100 dots: 12 full bytes and the top 4 bits of the 13th, in every row.
  ASSERT_EQ(print(solid_file(200, 100, kBlack), 100), ZEV_OK);
  Bytes sent = port->written();
  ASSERT_EQ(sent.size(), 5 + 8 + 13 * 50u);
  Bytes row = hex("FF FF FF FF FF FF FF FF FF FF FF FF F0");
  for (int y = 0; y < 50; ++y) {
    ASSERT_EQ(Bytes(sent.begin() + 13 + 13 * y, sent.begin() + 13 + 13 * (y + 1)), row) << y;
  }
}

TEST_F(BitmapPrint, ThresholdIsLevelTimes255Over100WithSignedComparisons) {
  struct Case {
    Rgb dot;
    int32_t level;
    bool black;
    const char* why;
  } cases[] = {
      {{128, 128, 128}, 50, false, "t 127: grey above it"},
      {{127, 127, 127}, 50, true, "at t prints black"},
      {{127, 255, 255}, 50, true, "one channel at t is enough"},
      {{255, 255, 127}, 50, true, "blue at t"},
      {{128, 128, 128}, 51, true, "t 130"},
      {{255, 255, 255}, 100, true, "t 255: everything black"},
      {{255, 255, 255}, 1000, true, "above 100"},
      {{255, 255, 255}, INT_MAX, true, "no overflow"},
      {{0, 255, 255}, 0, true, "t 0: a channel at 0"},
      {{1, 1, 1}, 0, false, "t 0: no channel at 0"},
      {{255, 255, 255}, 99, false, "t 252"},
      {{0, 0, 0}, -1, false, "t -2 (toward zero): nothing black"},
      {{0, 0, 0}, INT_MIN, false, "no overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    port->clear_written();
    ASSERT_EQ(print(file("dot.bmp", write_bmp(1, 1, {c.dot}, {24})), -2, 0, c.level), ZEV_OK);
    EXPECT_EQ(to_hex(port->written()),
              std::string("00 00 1B 61 00 1D 76 30 00 01 00 01 00 ") + (c.black ? "80" : "00"));
  }
}

TEST_F(BitmapPrint, AThinLineOfALargeLogoStillPrints) {
  // A one-dot black line in a 768-dot white image, halved to 384: exactly mid-grey, which
  // the middle threshold prints black.
  Image dots = solid(768, 2, kWhite);
  dots[101] = dots[768 + 101] = kBlack;
  ASSERT_EQ(print(file("logo.bmp", write_bmp(768, 2, dots, {24})), -1), ZEV_OK);
  Bytes sent = port->written();
  ASSERT_EQ(sent.size(), 5 + 8 + 48u);
  Bytes expected(48, 0);
  expected[50 / 8] = 0x80 >> (50 % 8);
  EXPECT_EQ(to_hex(Bytes(sent.begin() + 13, sent.end())), to_hex(expected));
}

TEST_F(BitmapPrint, AlignmentPrefix) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "00"}, {1, "01"}, {2, "02"}, {3, "00"}, {-1, "00"}, {INT_MAX, "00"}, {258, "00"}};
  const std::u16string path = solid_file(1, 1, kWhite);
  for (const auto& [alignment, byte] : cases) {
    SCOPED_TRACE(alignment);
    port->clear_written();
    ASSERT_EQ(print(path, -2, alignment), ZEV_OK);
    EXPECT_EQ(to_hex(port->written()),
              std::string("00 00 1B 61 ") + byte + " 1D 76 30 00 01 00 01 00 00");
  }
}

TEST_F(BitmapPrint, TallImagesGoOutAsSeveralCommandsOf65535RowsAtMost) {
  ASSERT_EQ(print(solid_file(1, 70000, kBlack, 1), -2), ZEV_OK);
  Bytes sent = port->written();
  ASSERT_EQ(sent.size(), 5 + 8 + 65535 + 8 + 4465u);
  EXPECT_EQ(to_hex(Bytes(sent.begin() + 5, sent.begin() + 13)), "1D 76 30 00 01 00 FF FF");
  const size_t second = 13 + 65535;
  EXPECT_EQ(to_hex(Bytes(sent.begin() + second, sent.begin() + second + 8)),
            "1D 76 30 00 01 00 71 11");
  EXPECT_EQ(std::count(sent.begin() + 13, sent.begin() + second, 0x80), 65535);
  EXPECT_EQ(std::count(sent.begin() + second + 8, sent.end(), 0x80), 4465);
}

TEST_F(BitmapPrint, RefusalsSendNothing) {
  const std::u16string good = solid_file(10, 10, kBlack);
  const std::u16string missing = utf16(dir.path() + "/missing.bmp");
  const std::u16string text = file("text.bmp", text_bytes("not a bitmap"));
  // 1 x 60000 from a few bytes of run-length data: at 384 dots it would need 23 million rows.
  std::vector<uint8_t> tall =
      write_bmp(4, 1, solid(4, 1, kBlack), {8, BmpHeader::kInfo, BmpCompression::kRle8});
  put_u32(tall, 18, 1);
  put_u32(tall, 22, 60000);
  const std::u16string huge = file("tall.bmp", tall);
  // Run-length data that claims a row wider than the reader takes, and the size of a
  // 48-megapixel photograph, beyond the 2^25 dots that once were the most.
  std::vector<uint8_t> claim = tall;
  put_u32(claim, 18, 65537);
  put_u32(claim, 22, 1);
  const std::u16string too_wide = file("too_wide.bmp", claim);
  put_u32(claim, 18, 8000);
  put_u32(claim, 22, 6000);
  const std::u16string photo = file("photo.bmp", claim);
  // At least 384 times wider than tall: no row at 384 dots.
  const std::u16string wide = file("wide.bmp", write_bmp(1000, 2, solid(1000, 2, kBlack), {1}));
  struct Case {
    int32_t state;
    const char16_t* path;
    int32_t nWidth;
    int expected;
    const char* why;
  } cases[] = {
      {ZEV_STATE_NOT_OPEN, good.c_str(), -2, ZEV_ERR_NOT_READY, "open not done"},
      {ZEV_STATE_MSR_ARMED, good.c_str(), -2, ZEV_ERR_NOT_READY, "card reader armed"},
      {ZEV_STATE_COVER_OPEN, missing.c_str(), -2, ZEV_ERR_NOT_READY,
       "state gate comes before loading"},
      {ZEV_STATE_READY, missing.c_str(), -2, ZEV_ERR_BITMAP_LOAD, "missing file"},
      {ZEV_STATE_READY, text.c_str(), -2, ZEV_ERR_BITMAP_LOAD, "not a bitmap"},
      {ZEV_STATE_READY, too_wide.c_str(), -2, ZEV_ERR_IMAGE_TOO_LARGE,
       "beyond the reader's limits"},
      {ZEV_STATE_READY, nullptr, -2, ZEV_ERR_BITMAP_LOAD, "no path"},
      {ZEV_STATE_READY, u"", -2, ZEV_ERR_BITMAP_LOAD, "empty path"},
      {ZEV_STATE_READY, good.c_str(), 0, ZEV_ERR_RASTER, "width 0"},
      {ZEV_STATE_READY, good.c_str(), -3, ZEV_ERR_RASTER, "width below -2"},
      {ZEV_STATE_READY, good.c_str(), INT_MIN, ZEV_ERR_RASTER, "width INT_MIN"},
      {ZEV_STATE_READY, huge.c_str(), -1, ZEV_ERR_RASTER, "raster too large to make"},
      {ZEV_STATE_READY, wide.c_str(), -1, ZEV_ERR_RASTER, "shrinks to no row at all"},
      {ZEV_STATE_READY, wide.c_str(), 200, ZEV_ERR_RASTER, "no row at a smaller width either"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    printer->status().set_state(c.state);
    EXPECT_EQ(printer->print_bitmap(c.path, c.nWidth, 0, 50), c.expected);
    EXPECT_TRUE(port->written().empty());
    EXPECT_EQ(printer->state(), c.state);
  }
  // The tall image itself is fine at its own width, and the photograph prints.
  printer->status().set_state(ZEV_STATE_READY);
  EXPECT_EQ(print(huge, -2), ZEV_OK);
  port->clear_written();
  EXPECT_EQ(print(photo, -1), ZEV_OK);
  EXPECT_EQ(port->written().size(), 5 + 8 + 48 * 288u);
}

TEST_F(BitmapPrint, ShortWritesGive300AndTheRasterStillFollowsAShortPrefix) {
  const std::u16string path = solid_file(16, 2, kBlack);
  const Bytes raster = hex("1D 76 30 00 02 00 02 00 FF FF FF FF");

  port->short_write_at(1, 3);  // the prefix call takes 3 of 5
  EXPECT_EQ(print(path, -2, 1), ZEV_ERR_WRITE);
  Bytes expected = hex("00 00 1B");
  expected.insert(expected.end(), raster.begin(), raster.end());
  EXPECT_EQ(to_hex(port->written()), to_hex(expected));
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);

  auto cut = std::make_shared<ScriptedPort>();
  use_port(cut);
  cut->accept_only(5 + 6);  // prefix whole, raster cut
  EXPECT_EQ(print(path, -2, 1), ZEV_ERR_WRITE);
  EXPECT_EQ(to_hex(cut->written()), "00 00 1B 61 01 1D 76 30 00 02 00");
}

// The raster that printing the image at w x h with nLevel must send (prefix included),
// built from the reference scaler.
Bytes reference_raster(const Image& dots, int32_t width, int32_t height, int32_t w, int32_t h,
                       int32_t level) {
  const Image scaled = reference_scale(dots, width, height, w, h);
  const int t = level * 255 / 100;
  const int row_bytes = (w + 7) / 8;
  Bytes out = hex("00 00 1B 61 00");
  for (int32_t y = 0; y < h; ++y) {
    if (y % 65535 == 0) {
      const int rows = std::min(h - y, 65535);
      out.insert(out.end(), {0x1D, 0x76, 0x30, 0x00, static_cast<uint8_t>(row_bytes),
                             static_cast<uint8_t>(row_bytes >> 8), static_cast<uint8_t>(rows),
                             static_cast<uint8_t>(rows >> 8)});
    }
    Bytes row(row_bytes, 0);
    for (int32_t x = 0; x < w; ++x) {
      const Rgb& c = scaled[static_cast<size_t>(y) * w + x];
      if (c.r <= t || c.g <= t || c.b <= t) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

TEST_F(BitmapPrint, RandomImagesPrintAsTheReferenceInTheWritesOfOneRaster) {
  // The raster is made and sent a write at a time; what goes out is the raster of the
  // reference scaler and threshold behind its prefix, in the writes that one Write of them
  // would make: one, or writes of a write's most and the rest, and the line is waited for
  // once, at the end, so that it never waits for the next write.
  std::mt19937 random(4242);
  const BmpLayout layouts[] = {{1}, {4, BmpHeader::kInfo, BmpCompression::kRle4}, {8}, {24}, {32}};
  for (const BmpLayout& layout : layouts) {
    for (int32_t nWidth : {-1, -2, 150}) {
      const int32_t width = 50 + static_cast<int32_t>(random() % 900);
      const int32_t height = 20 + static_cast<int32_t>(random() % 500);
      const int32_t level = 20 + static_cast<int32_t>(random() % 60);
      SCOPED_TRACE(std::to_string(layout.bits) + " bits, " + std::to_string(width) + " x " +
                   std::to_string(height) + " at " + std::to_string(nWidth));
      const Image dots = random_image(width, height, layout, random);
      const std::u16string path = file("random.bmp", write_bmp(width, height, dots, layout));
      const int32_t w = nWidth == -1 ? 384 : nWidth == -2 ? std::min(width, 384) : nWidth;
      const int32_t h = static_cast<int32_t>(int64_t{height} * w / width);
      port->clear_written();
      const size_t drains_before = port->drains().size();
      ASSERT_EQ(printer->print_bitmap(path.c_str(), nWidth, 0, level), ZEV_OK);
      const Bytes want = reference_raster(dots, width, height, w, h, level);
      ASSERT_EQ(port->written().size(), want.size());
      EXPECT_TRUE(port->written() == want);
      std::vector<size_t> pieces;
      for (size_t left = want.size(); left > 0; left -= pieces.back()) {
        pieces.push_back(std::min<size_t>(left, kWritePiece));
      }
      EXPECT_EQ(port->write_calls(), pieces);
      const std::vector<size_t> drains = port->drains();
      EXPECT_EQ(
          std::vector<size_t>(drains.begin() + static_cast<ptrdiff_t>(drains_before), drains.end()),
          std::vector<size_t>{want.size()});
    }
  }
}

// A port that takes every byte and, at its first write, does something to the file.
class FirstWritePort final : public platform::Port {
 public:
  explicit FirstWritePort(std::function<void()> first) : first_(std::move(first)) {}
  bool read_settings() override { return true; }
  bool apply_settings(const platform::LineSettings&) override { return true; }
  bool apply_timeouts(const platform::Timeouts&) override { return true; }
  void purge() override {}
  void discard_input() override {}
  size_t write(const uint8_t* data, size_t count) override {
    if (first_) std::exchange(first_, nullptr)();
    written.insert(written.end(), data, data + count);
    return count;
  }
  size_t drain() override { return 0; }
  size_t read(uint8_t*, size_t) override { return 0; }
  bool pause(uint32_t ms) override {
    platform::sleep_ms(ms);
    return true;
  }
  void cancel() override {}
  void resume() override {}
  Bytes written;

 private:
  std::function<void()> first_;
};

// A white 384 x 3000 photograph: its raster (144 000 bytes) goes out in writes of a write's
// most as its rows are made; the first, which holds rows 0 to 1364, leaves the file's later
// rows unread.
constexpr int32_t kTall = 3000;
constexpr size_t kRowsInFirstWrite = (kWritePiece - 5 - 8) / 48;

TEST_F(BitmapPrint, TheLineStartsBeforeTheImageIsRead) {
  // The port blackens the photograph's lower third in the file at its first write: those
  // rows print black, so sending began before they were read.
  const std::string path =
      dir.write("photo.bmp", write_bmp(384, kTall, solid(384, kTall, kWhite), {24}));
  auto blacken = std::make_shared<FirstWritePort>([&] {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 54, SEEK_SET);  // the stored rows start with the bottom one
    const Bytes zeros(384 * 3 * 1000, 0);
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  });
  printer = printer_on(blacken, facts);
  ASSERT_EQ(print(utf16(path), -2), ZEV_OK);
  ASSERT_EQ(blacken->written.size(), 5 + 8 + 48 * size_t{kTall});
  const auto rows = [&](size_t from, size_t to) {
    return std::make_pair(blacken->written.begin() + static_cast<ptrdiff_t>(13 + 48 * from),
                          blacken->written.begin() + static_cast<ptrdiff_t>(13 + 48 * to));
  };
  const auto [white_begin, white_end] = rows(0, 2000);
  EXPECT_EQ(std::count(white_begin, white_end, 0), 48 * 2000);
  const auto [black_begin, black_end] = rows(2000, kTall);
  EXPECT_EQ(std::count(black_begin, black_end, 0xFF), 48 * 1000);
}

TEST_F(BitmapPrint, AFileThatFailsWhileSendingEndsTheRasterWhiteAndGives400) {
  // The file is cut to its headers once sending has begun: the raster still goes out whole,
  // so that the printer stays in step, black as far as it was read and white from where the
  // file failed, and the result says the file did not load.
  const std::string path =
      dir.write("photo.bmp", write_bmp(384, kTall, solid(384, kTall, kBlack), {24}));
  auto cut = std::make_shared<FirstWritePort>([&] { std::filesystem::resize_file(path, 54); });
  printer = printer_on(cut, facts);
  EXPECT_EQ(print(utf16(path), -2), ZEV_ERR_BITMAP_LOAD);
  ASSERT_EQ(cut->written.size(), 5 + 8 + 48 * size_t{kTall});
  const auto at_row = [&](size_t row) {
    return cut->written.begin() + static_cast<ptrdiff_t>(13 + 48 * row);
  };
  EXPECT_EQ(std::count(at_row(0), at_row(kRowsInFirstWrite), 0xFF), 48 * kRowsInFirstWrite);
  EXPECT_EQ(std::count(at_row(2000), cut->written.end(), 0), 48 * 1000);
}

TEST_F(BitmapPrint, RowsAreMadeInBandsBetweenWhichProgressIsToldAndACloseEndsThePrint) {
  const std::u16string path = solid_file(384, 100, kBlack);
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed at the first band" : "printed whole");
    port->clear_written();
    std::vector<uint64_t> told;
    // Each figure comes a band's worth of time after the last, so that none is held back.
    printer->set_progress([&](uint64_t done, uint64_t total) {
      EXPECT_EQ(total, 100u);
      told.push_back(done);
      clock.advance(kProgressIntervalMs);
      if (closed) printer->link().interrupt();
    });
    const int32_t result = print(path, -2);
    printer->link().end_interrupt();
    if (closed) {
      EXPECT_EQ(result, ZEV_ERR_WRITE);
      EXPECT_EQ(told, std::vector<uint64_t>{0}) << "no band after the close";
      EXPECT_TRUE(port->written().empty());
    } else {
      EXPECT_EQ(result, ZEV_OK);
      std::vector<uint64_t> bands;
      for (uint64_t y = 0; y < 100; y += 8) bands.push_back(y);
      bands.push_back(100);
      EXPECT_EQ(told, bands);
      EXPECT_EQ(port->written().size(), 5 + 8 + 48 * 100u);
    }
  }
}

TEST_F(BitmapPrint, ExportGuardsAndForwards) {
  const std::u16string path = solid_file(1, 1, kBlack);
  ASSERT_EQ(default_printer(), nullptr);
  EXPECT_EQ(PrintBitmap(path.c_str(), -2, 0, 50), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(PrintBitmap(nullptr, -2, 0, 50), ZEV_ERR_NO_PRINTER);
  {
    ScopedDefaultPrinter installed(printer.get());
    EXPECT_EQ(PrintBitmap(nullptr, -2, 0, 50), ZEV_ERR_BITMAP_LOAD);
    EXPECT_EQ(PrintBitmap(path.c_str(), -2, 0, 50), ZEV_OK);
  }
  EXPECT_EQ(to_hex(port->written()), "00 00 1B 61 00 1D 76 30 00 01 00 01 00 80");
}

}  // namespace
}  // namespace zev::test
