// SPDX-License-Identifier: MIT
// Barcodes end to end: PrintBarcode through the library to the virtual printer on a
// pseudo-terminal; checks what the printer made of the commands and decodes the printed
// paper with zxing-cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/virtual_printer.h"
#include "zev.h"

#if defined(ZEV_HAVE_PAPER) && defined(ZEV_HAVE_ZXING)
#define ZX_USE_UTF8 1  // text() as UTF-8; the raw bytes are compared anyway
#include <ZXing/ReadBarcode.h>

#include "sim/paper/png_paper.h"
#define ZEV_DECODES_PAPER 1
#endif

namespace zev::test {
namespace {

using namespace std::chrono_literals;

// What the virtual printer drew, one entry per barcode or symbol.
struct Drawn {
  std::optional<sim::LinearBarcode> barcode;
  std::optional<sim::Symbol2D> symbol;
  sim::Align align = sim::Align::kLeft;
  int first_row = 0;  // the paper rows the drawing took, when a paper is drawn on
  int end_row = 0;
};

// Records each barcode and symbol and hands every call on to the paper renderer, if any.
// The printer's thread draws; the test thread reads under the same lock.
class RecordingPaper final : public sim::PaperSink {
 public:
#if ZEV_DECODES_PAPER
  sim::PngPaper paper;
  int height() const { return paper.height(); }
#else
  int height() const { return 0; }
#endif

  void text(std::u32string_view chars, const sim::TextStyle& style) override {
    forward([&](auto& p) { p.text(chars, style); });
  }
  void line_feed(sim::Align align) override {
    forward([&](auto& p) { p.line_feed(align); });
  }
  void feed_dots(int dots, sim::Align align) override {
    forward([&](auto& p) { p.feed_dots(dots, align); });
  }
  void form_feed(sim::Align align) override {
    forward([&](auto& p) { p.form_feed(align); });
  }
  void raster(const std::vector<uint8_t>& dots, int bytes_per_row, int rows, sim::Align align,
              int scale_x, int scale_y) override {
    forward([&](auto& p) { p.raster(dots, bytes_per_row, rows, align, scale_x, scale_y); });
  }
  void reset() override {
    forward([&](auto& p) { p.reset(); });
  }
  void barcode(const sim::LinearBarcode& code, sim::Align align) override {
    Drawn d;
    d.barcode = code;
    record(d, align, [&](auto& p) { p.barcode(code, align); });
  }
  void symbol(const sim::Symbol2D& symbol, sim::Align align) override {
    Drawn d;
    d.symbol = symbol;
    record(d, align, [&](auto& p) { p.symbol(symbol, align); });
  }

  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return drawn.size();
  }
  // Waits until `count` drawings have been made and returns the last one.
  std::optional<Drawn> wait_for(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return drawn.size() >= count; })) return {};
    return drawn[count - 1];
  }

  std::mutex mutex;

 private:
  template <class F>
  void forward(F&& f) {
    std::lock_guard<std::mutex> lock(mutex);
#if ZEV_DECODES_PAPER
    f(paper);
#else
    (void)f;
#endif
  }
  template <class F>
  void record(Drawn d, sim::Align align, F&& f) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      d.align = align;
      d.first_row = height();
#if ZEV_DECODES_PAPER
      f(paper);
#else
      (void)f;
#endif
      d.end_row = height();
      drawn.push_back(d);
    }
    changed.notify_all();
  }

  std::condition_variable changed;
  std::vector<Drawn> drawn;
};

struct Case {
  const char* name;
  int32_t code;
  std::string data;
  int32_t width;
  // What the printer must have been told.
  std::optional<sim::LinearSymbology> linear;
  std::optional<sim::SymbolKind> kind;
  std::string sent_data;  // the data as the printer received it, when not the data itself
  int module;             // module width or size the printer was given
  int maxicode_mode;
  // What a reader must find on the paper, when not the data itself.
  std::string decoded;

  const std::string& received() const { return sent_data.empty() ? data : sent_data; }
  const std::string& read_back() const { return decoded.empty() ? data : decoded; }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " (" << c.code << ")"; }

using L = sim::LinearSymbology;
using K = sim::SymbolKind;
constexpr int kHeight = 80;

const Case kCases[] = {
    {"UpcA", 101, "01234567890", 2, L::kUpcA, {}, "", 2, 0, "012345678905"},
    {"UpcE", 102, "01234500006", 2, L::kUpcE, {}, "", 2, 0, "01234565"},
    {"Jan8", 103, "1234567", 2, L::kEan8, {}, "", 2, 0, "12345670"},
    {"Jan13", 104, "490123456789", 2, L::kEan13, {}, "", 2, 0, "4901234567894"},
    {"Jan8Again", 105, "9638507", 2, L::kEan8, {}, "", 2, 0, "96385074"},
    {"Jan13Again", 106, "4006381333931", 2, L::kEan13, {}, "", 2, 0, ""},
    {"Itf", 107, "12345678", 2, L::kItf, {}, "", 2, 0, ""},
    {"Codabar", 108, "A40156B", 2, L::kCodabar, {}, "", 2, 0, ""},
    {"Code39", 109, "ZEV-39 $%", 1, L::kCode39, {}, "", 1, 0, ""},
    {"Code93", 110, "Zev93 low", 2, L::kCode93, {}, "", 2, 0, ""},
    // The library puts the code-set prefix in front of data that has none.
    {"Code128SetA", 111, "ZEV128", 2, L::kCode128, {}, "{AZEV128", 2, 0, ""},
    {"Code128SetB", 111, "{Bzev-128", 2, L::kCode128, {}, "", 2, 0, "zev-128"},
    {"Pdf417", 200, "ZEV PDF417 receipt 0042", 2, {}, K::kPdf417, "", 2, 0, ""},
    {"QrModel2", 202, "https://example.com/r/0042", 4, {}, K::kQrModel2, "", 4, 0, ""},
    {"QrModel1", 203, "ZEV QR 1", 20, {}, K::kQrModel1, "", 8, 0, ""},
    {"DataBar", 204, "H0001234567890", 1, {}, K::kDataBarStacked, "", 2, 0, "00012345678905"},
    {"MaxiCodeMode2",
     205,
     "[)>\x1e"
     "01\x1d"
     "96123456789\x1d"
     "840\x1d"
     "001\x1d"
     "ZEV",
     3,
     {},
     K::kMaxiCode,
     "",
     0,
     2,
     ""},
    {"MaxiCodeMode3",
     206,
     "K1A0B1\x1d"
     "056\x1d"
     "999\x1d"
     "ZEV MODE 3",
     3,
     {},
     K::kMaxiCode,
     "",
     0,
     3,
     ""},
    {"MaxiCodeMode4", 207, "ZEV MAXICODE 4", 3, {}, K::kMaxiCode, "", 0, 4, ""},
};

// One virtual printer and one open library for the whole suite: the opening handshake is
// the slow part, and every case prints on the same roll.
class BarcodePaperTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    recorder = new RecordingPaper;
    sim::VirtualPrinter::Options options;
    options.paper = recorder;
    printer = new sim::VirtualPrinter(options);
    printer->export_env("COM8");
    open_result = PrinterOpen(u"COM8:115200", 1000);
  }
  static void TearDownTestSuite() {
    PrinterClose();
    delete printer;  // stops the printer's thread before its paper goes
    delete recorder;
    printer = nullptr;
    recorder = nullptr;
  }

  static inline RecordingPaper* recorder = nullptr;
  static inline sim::VirtualPrinter* printer = nullptr;
  static inline int32_t open_result = -1;
};

#if ZEV_DECODES_PAPER
// The rows of the roll that one drawing took, with a white margin round them (readers
// want a quiet zone), as 8-bit grey.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;
};

Picture cut_out(const sim::PngPaper& paper, int first_row, int end_row) {
  constexpr int kMargin = 24;
  constexpr int kScale = 2;  // two pixels a dot: one-dot modules then read reliably
  Picture pic;
  pic.width = (paper.width() + 2 * kMargin) * kScale;
  pic.height = (end_row - first_row + 2 * kMargin) * kScale;
  pic.grey.assign(static_cast<size_t>(pic.width) * pic.height, 255);
  for (int y = first_row; y < end_row; ++y)
    for (int x = 0; x < paper.width(); ++x)
      if (paper.dot(x, y))
        for (int dy = 0; dy < kScale; ++dy)
          for (int dx = 0; dx < kScale; ++dx)
            pic.grey[static_cast<size_t>(((y - first_row + kMargin) * kScale + dy) * pic.width +
                                         (x + kMargin) * kScale + dx)] = 0;
  return pic;
}

ZXing::BarcodeFormat reader_format(const Case& c) {
  using F = ZXing::BarcodeFormat;
  switch (c.code) {
    case 101:
      return F::UPCA;
    case 102:
      return F::UPCE;
    case 103:
    case 105:
      return F::EAN8;
    case 104:
    case 106:
      return F::EAN13;
    case 107:
      return F::ITF;
    case 108:
      return F::Codabar;
    case 109:
      return F::Code39;
    case 110:
      return F::Code93;
    case 111:
      return F::Code128;
    case 200:
      return F::PDF417;
    case 202:
    case 203:
      return F::QRCode;
    case 204:
      return F::DataBar;
    default:
      return F::MaxiCode;
  }
}
#endif

TEST_P(BarcodePaperTest, PrintsAndReadsBack) {
  const Case& c = GetParam();
  ASSERT_EQ(open_result, 0);
  const size_t before = recorder->count();
  ASSERT_EQ(PrintBarcode(c.data.c_str(), c.code, kHeight, c.width, 1, 2), ZEV_OK);
  std::optional<Drawn> drawn = recorder->wait_for(before + 1, 5000ms);
  ASSERT_TRUE(drawn) << "the virtual printer drew nothing";

  EXPECT_EQ(drawn->align, sim::Align::kCenter);
  if (c.linear) {
    ASSERT_TRUE(drawn->barcode);
    EXPECT_EQ(drawn->barcode->symbology, *c.linear);
    EXPECT_EQ(drawn->barcode->data, c.received());
    EXPECT_EQ(drawn->barcode->height, kHeight);
    EXPECT_EQ(drawn->barcode->module_width, c.module);
    EXPECT_EQ(drawn->barcode->hri, sim::HriPosition::kBelow);
    EXPECT_TRUE(drawn->barcode->hri_font_b);
  } else {
    ASSERT_TRUE(drawn->symbol);
    EXPECT_EQ(drawn->symbol->kind, *c.kind);
    EXPECT_EQ(drawn->symbol->data, c.received());
    if (c.module) {
      EXPECT_EQ(drawn->symbol->module_size, c.module);
    }
    if (c.maxicode_mode) {
      EXPECT_EQ(drawn->symbol->maxicode_mode, c.maxicode_mode);
    }
    if (c.code == 200) {
      EXPECT_EQ(drawn->symbol->pdf_columns, 0);
      EXPECT_EQ(drawn->symbol->pdf_rows, 0);
      EXPECT_EQ(drawn->symbol->pdf_row_height, 3);
    }
  }

#if ZEV_DECODES_PAPER
  ASSERT_GT(drawn->end_row, drawn->first_row) << "nothing was drawn on the paper";
  Picture pic;
  {
    std::lock_guard<std::mutex> lock(recorder->mutex);
    pic = cut_out(recorder->paper, drawn->first_row, drawn->end_row);
  }
  ZXing::DecodeHints hints;
  hints.setFormats(reader_format(c));
  hints.setTryHarder(true);
  hints.setReturnCodabarStartEnd(true);
  hints.setIsPure(reader_format(c) == ZXing::BarcodeFormat::MaxiCode);
  const ZXing::Result result = ZXing::ReadBarcode(
      ZXing::ImageView(pic.grey.data(), pic.width, pic.height, ZXing::ImageFormat::Lum), hints);
  ASSERT_TRUE(result.isValid()) << "no " << ZXing::ToString(reader_format(c)) << " found";
  const ZXing::ByteArray& bytes = result.bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.read_back());
#else
  GTEST_SKIP() << "the paper renderer or zxing-cpp is not built: the paper is not decoded";
#endif
}

INSTANTIATE_TEST_SUITE_P(EverySymbology, BarcodePaperTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace zev::test
