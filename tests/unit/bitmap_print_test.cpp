// Bitmap printing over a scripted port: print widths and heights, the raster head and dot
// bits byte for byte, the threshold, the alignment prefix, refusals and short writes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "interface/frame.h"
#include "support/bmp_writer.h"
#include "support/printer_fixture.h"

namespace zev::test {
namespace {

using platform::Rgb;

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

class BitmapPrint : public PrinterFixture {
 protected:
  std::u16string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    return utf16(dir.write(name, bytes));
  }
  std::u16string solid_file(int32_t width, int32_t height, Rgb colour, uint16_t bits = 24) {
    return file("solid.bmp", write_bmp(width, height, solid(width, height, colour), {bits}));
  }
  int print(const std::u16string& path, int32_t width, int32_t alignment = 0, int32_t level = 50) {
    return printer->cPrintBitmap(path.c_str(), width, alignment, level);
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
    ASSERT_EQ(print(solid_file(c.width, c.height, kWhite), c.nWidth), kOk);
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
    ASSERT_EQ(print(file("dots.bmp", write_bmp(10, 2, dots, layout)), -2), kOk);
    EXPECT_EQ(to_hex(port->written()), expected);
  }
}

TEST_F(BitmapPrint, BitsPastTheRightEdgeStayZero) {
  // All black at 100 dots: 12 full bytes and the top 4 bits of the 13th, in every row.
  ASSERT_EQ(print(solid_file(200, 100, kBlack), 100), kOk);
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
    ASSERT_EQ(print(file("dot.bmp", write_bmp(1, 1, {c.dot}, {24})), -2, 0, c.level), kOk);
    EXPECT_EQ(to_hex(port->written()),
              std::string("00 00 1B 61 00 1D 76 30 00 01 00 01 00 ") + (c.black ? "80" : "00"));
  }
}

TEST_F(BitmapPrint, AThinLineOfALargeLogoStillPrints) {
  // A one-dot black line in a 768-dot white image, halved to 384: exactly mid-grey, which
  // the middle threshold prints black.
  Image dots = solid(768, 2, kWhite);
  dots[101] = dots[768 + 101] = kBlack;
  ASSERT_EQ(print(file("logo.bmp", write_bmp(768, 2, dots, {24})), -1), kOk);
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
    ASSERT_EQ(print(path, -2, alignment), kOk);
    EXPECT_EQ(to_hex(port->written()),
              std::string("00 00 1B 61 ") + byte + " 1D 76 30 00 01 00 01 00 00");
  }
}

TEST_F(BitmapPrint, TallImagesGoOutAsSeveralCommandsOf65535RowsAtMost) {
  ASSERT_EQ(print(solid_file(1, 70000, kBlack, 1), -2), kOk);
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
  // At least 384 times wider than tall: no row at 384 dots.
  const std::u16string wide = file("wide.bmp", write_bmp(1000, 2, solid(1000, 2, kBlack), {1}));
  struct Case {
    int32_t state;
    const char16_t* path;
    int32_t nWidth;
    int expected;
    const char* why;
  } cases[] = {
      {kStateOpening, good.c_str(), -2, kNotReady, "open not done"},
      {kStateMsrArmed, good.c_str(), -2, kNotReady, "card reader armed"},
      {kStateCoverOpen, missing.c_str(), -2, kNotReady, "state gate comes before loading"},
      {kStateReady, missing.c_str(), -2, kBitmapLoadFailed, "missing file"},
      {kStateReady, text.c_str(), -2, kBitmapLoadFailed, "not a bitmap"},
      {kStateReady, nullptr, -2, kBitmapLoadFailed, "no path"},
      {kStateReady, u"", -2, kBitmapLoadFailed, "empty path"},
      {kStateReady, good.c_str(), 0, kRasterFailed, "width 0"},
      {kStateReady, good.c_str(), -3, kRasterFailed, "width below -2"},
      {kStateReady, good.c_str(), INT_MIN, kRasterFailed, "width INT_MIN"},
      {kStateReady, huge.c_str(), -1, kRasterFailed, "raster too large to make"},
      {kStateReady, wide.c_str(), -1, kRasterFailed, "shrinks to no row at all"},
      {kStateReady, wide.c_str(), 200, kRasterFailed, "no row at a smaller width either"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    printer->m_nState = c.state;
    EXPECT_EQ(printer->cPrintBitmap(c.path, c.nWidth, 0, 50), c.expected);
    EXPECT_TRUE(port->written().empty());
    EXPECT_EQ(printer->m_nState, c.state);
  }
  // The tall image itself is fine at its own width.
  printer->m_nState = kStateReady;
  EXPECT_EQ(print(huge, -2), kOk);
}

TEST_F(BitmapPrint, ShortWritesGive300AndTheRasterStillFollowsAShortPrefix) {
  const std::u16string path = solid_file(16, 2, kBlack);
  const Bytes raster = hex("1D 76 30 00 02 00 02 00 FF FF FF FF");

  port->short_write_at(1, 3);  // the prefix call takes 3 of 5
  EXPECT_EQ(print(path, -2, 1), kWriteFailed);
  Bytes expected = hex("00 00 1B");
  expected.insert(expected.end(), raster.begin(), raster.end());
  EXPECT_EQ(to_hex(port->written()), to_hex(expected));
  EXPECT_EQ(printer->m_nState, kStateReady);

  auto cut = std::make_shared<ScriptedPort>();
  printer->m_hPort = cut;
  cut->accept_only(5 + 6);  // prefix whole, raster cut
  EXPECT_EQ(print(path, -2, 1), kWriteFailed);
  EXPECT_EQ(to_hex(cut->written()), "00 00 1B 61 01 1D 76 30 00 02 00");
}

TEST_F(BitmapPrint, ExportGuardsAndForwards) {
  const std::u16string path = solid_file(1, 1, kBlack);
  ASSERT_EQ(g_pPrinter, nullptr);
  EXPECT_EQ(PrintBitmap(path.c_str(), -2, 0, 50), kNoPrinter);
  EXPECT_EQ(PrintBitmap(nullptr, -2, 0, 50), kNoPrinter);
  g_pPrinter = printer.get();
  EXPECT_EQ(PrintBitmap(nullptr, -2, 0, 50), kBitmapLoadFailed);
  EXPECT_EQ(PrintBitmap(path.c_str(), -2, 0, 50), kOk);
  g_pPrinter = nullptr;
  EXPECT_EQ(to_hex(port->written()), "00 00 1B 61 00 1D 76 30 00 01 00 01 00 80");
}

}  // namespace
}  // namespace zev::test
