// SPDX-License-Identifier: MIT
// Two-dimensional symbols on the roll: QR Code, PDF417 and MaxiCode read back by a barcode
// reader; the stacked DataBar forms, which the reader cannot take stacked, are checked by
// their row bands and read once their rows are laid end to end as the linear symbol.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "paper_probe.h"
#include "png_paper.h"
#include "symbols.h"

namespace zev::sim {
namespace {

using test::ink_box;
using test::ink_count;
using test::InkBox;
using test::read_code;
using test::Roll;
using ZXing::BarcodeFormat;

Symbol2D symbol_of(SymbolKind kind, std::string data, int module = 3) {
  Symbol2D s;
  s.kind = kind;
  s.data = std::move(data);
  s.module_size = module;
  return s;
}

// Prints the symbol between two margins of white paper.
void print_alone(PngPaper& p, const Symbol2D& s, Align align = Align::kCenter) {
  p.feed_dots(24, Align::kLeft);
  p.symbol(s, align);
  p.feed_dots(24, Align::kLeft);
}

std::string bytes_of(const ZXing::Result& r) { return {r.bytes().begin(), r.bytes().end()}; }

TEST(QrCode, ReadsBackAtEveryModuleSize) {
  const std::string url = "https://example.com/receipt?id=42&total=19.99";
  for (int module : {1, 2, 3, 5, 8}) {
    SCOPED_TRACE(module);
    Roll r;
    print_alone(r.paper, symbol_of(SymbolKind::kQrModel2, url, module));
    const ZXing::Result res = read_code(r.paper, BarcodeFormat::QRCode);
    ASSERT_TRUE(res.isValid());
    EXPECT_EQ(res.text(), url);
    EXPECT_EQ(res.ecLevel(), "L");
    // The finder pattern in the corner is seven modules of ink across.
    const InkBox box = ink_box(r.paper);
    int run = 0;
    while (r.paper.dot(box.x0 + run, box.y0)) ++run;
    EXPECT_EQ(run, 7 * module);
    EXPECT_EQ(box.width(), box.height());
    EXPECT_EQ(box.width() % module, 0);
    EXPECT_NEAR(box.centre2(), PngPaper::kWidth, module);
    EXPECT_TRUE(r.notes.empty());
  }
}

TEST(QrCode, CarriesBinaryAndLongData) {
  struct Case {
    const char* why;
    std::string data;
    int module;
  };
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  std::string longest;  // the most that one print command of the library can store
  for (int i = 0; i < 991; ++i) longest += static_cast<char>('A' + i % 26);
  for (const Case& c : {Case{"every byte value", binary, 3}, Case{"991 bytes", longest, 3}}) {
    SCOPED_TRACE(c.why);
    Roll r;
    print_alone(r.paper, symbol_of(SymbolKind::kQrModel2, c.data, c.module));
    const ZXing::Result res = read_code(r.paper, BarcodeFormat::QRCode);
    ASSERT_TRUE(res.isValid());
    EXPECT_EQ(bytes_of(res), c.data);
    EXPECT_LE(ink_box(r.paper).x1, PngPaper::kWidth);
  }
}

TEST(QrCode, ModelOneIsDrawnAsModelTwoAndSaidSo) {
  Roll r;
  print_alone(r.paper, symbol_of(SymbolKind::kQrModel1, "model one"));
  const ZXing::Result res = read_code(r.paper, BarcodeFormat::QRCode);
  ASSERT_TRUE(res.isValid());
  EXPECT_EQ(res.text(), "model one");
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("model 1"), std::string::npos) << r.notes[0];
}

TEST(MatrixSymbols, MicroQrAndDataMatrixReadBackAsTheirOwnKind) {
  struct Case {
    SymbolKind kind;
    BarcodeFormat format, not_format;
    std::string data;
  };
  // Digits up to 35 fit the largest Micro QR (M4) at level L.
  const Case cases[] = {
      {SymbolKind::kMicroQr, BarcodeFormat::MicroQRCode, BarcodeFormat::QRCode,
       "12345678901234567890"},
      {SymbolKind::kDataMatrix, BarcodeFormat::DataMatrix, BarcodeFormat::QRCode, "DataMatrix 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Roll r;
    print_alone(r.paper, symbol_of(c.kind, c.data, 4));
    const ZXing::Result res = read_code(r.paper, c.format);
    ASSERT_TRUE(res.isValid());
    EXPECT_EQ(res.text(), c.data);
    EXPECT_FALSE(read_code(r.paper, c.not_format).isValid());
    EXPECT_TRUE(r.notes.empty());
  }
  // Data that no Micro QR holds: nothing drawn, and said so.
  Roll big;
  print_alone(big.paper, symbol_of(SymbolKind::kMicroQr, std::string(60, 'W')));
  EXPECT_EQ(ink_count(big.paper), 0);
  ASSERT_EQ(big.notes.size(), 1u);
  EXPECT_NE(big.notes[0].find("Micro QR not drawn"), std::string::npos) << big.notes[0];
}

TEST(Pdf417, ErrorCorrectionByRatioGrowsWithTheRatio) {
  // The same data at 10 %, 100 % and 400 % of its codewords: each symbol reads back, and more
  // correction makes a larger symbol of the same columns.
  const std::string data = "PDF417 with error correction by ratio, receipt 0001";
  int last_height = 0;
  for (int ratio : {1, 10, 40}) {
    SCOPED_TRACE(ratio);
    Roll r;
    Symbol2D s = symbol_of(SymbolKind::kPdf417, data, 2);
    s.pdf_columns = 4;
    s.error_level = -1;
    s.pdf_ratio = ratio;
    print_alone(r.paper, s, Align::kLeft);
    const ZXing::Result res = read_code(r.paper, BarcodeFormat::PDF417);
    ASSERT_TRUE(res.isValid());
    EXPECT_EQ(res.text(), data);
    const int height = ink_box(r.paper).height();
    EXPECT_GT(height, last_height);
    last_height = height;
  }
}

TEST(Pdf417, ReadsBackWithTheShapeSent) {
  struct Case {
    int module, columns, rows, row_height;
  };
  const std::string data = "PDF417 receipt 0001, total 19.99";
  for (const Case c : {Case{2, 0, 0, 3}, Case{3, 0, 0, 3}, Case{2, 4, 0, 3}, Case{2, 3, 12, 4}}) {
    SCOPED_TRACE(std::to_string(c.module) + " " + std::to_string(c.columns) + " " +
                 std::to_string(c.rows) + " " + std::to_string(c.row_height));
    Roll r;
    Symbol2D s = symbol_of(SymbolKind::kPdf417, data, c.module);
    s.pdf_columns = c.columns;
    s.pdf_rows = c.rows;
    s.pdf_row_height = c.row_height;
    print_alone(r.paper, s, Align::kLeft);
    const ZXing::Result res = read_code(r.paper, BarcodeFormat::PDF417);
    ASSERT_TRUE(res.isValid());
    EXPECT_EQ(res.text(), data);
    const InkBox box = ink_box(r.paper);
    EXPECT_EQ(box.x0, 0);
    // Start and stop patterns, two row indicators and the data columns, 17 modules each
    // (the stop pattern one more); every row is row_height modules tall.
    if (c.columns > 0) {
      EXPECT_EQ(box.width(), ((c.columns + 4) * 17 + 1) * c.module);
    }
    EXPECT_EQ(box.height() % (c.row_height * c.module), 0);
    if (c.rows > 0) {
      EXPECT_EQ(box.height(), c.rows * c.row_height * c.module);
    }
    EXPECT_TRUE(r.notes.empty());
  }
}

TEST(MaxiCode, EachModeReadsBack) {
  struct Case {
    const char* why;
    int mode;
    std::string data;
    std::string text;  // as the reader gives it, when not the data itself
    size_t notes;
  };
  const Case cases[] = {
      {"mode 4, plain message", 4, "Parcel 42 for zev", "", 0},
      {"mode 5, enhanced error correction", 5, "Fragile", "", 0},
      {"mode 2, numeric postcode with the message header", 2,
       "[)>\x1e"
       "01\x1d"
       "96152382802\x1d"
       "840\x1d"
       "001\x1d"
       "1Z00004951\x1dUPSN\x1d",
       "", 0},
      // The reader pads a mode 3 postcode to its six characters.
      {"mode 3, alphanumeric postcode", 3,
       "B1050\x1d"
       "056\x1d"
       "999\x1dHello",
       "B1050 \x1d"
       "056\x1d"
       "999\x1dHello",
       0},
      {"mode 2 without a postcode falls back to mode 4", 2, "no carrier data", "", 1},
      {"unknown mode is drawn as mode 4", 9, "mode nine", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Roll r;
    Symbol2D s = symbol_of(SymbolKind::kMaxiCode, c.data);
    s.maxicode_mode = c.mode;
    print_alone(r.paper, s);
    const ZXing::Result res = read_code(r.paper, BarcodeFormat::MaxiCode);
    ASSERT_TRUE(res.isValid());
    EXPECT_EQ(res.text(), c.text.empty() ? c.data : c.text);
    EXPECT_EQ(r.notes.size(), c.notes);
    // About an inch square at 203 dots per inch, centred.
    const InkBox box = ink_box(r.paper);
    EXPECT_NEAR(box.width(), 230, 20);
    EXPECT_NEAR(box.height(), 225, 20);
    EXPECT_NEAR(box.centre2(), PngPaper::kWidth, 4);
  }
}

// One horizontal band of identical dot rows.
struct Band {
  int height = 0;
  std::vector<bool> modules;
};

// The bands of a left-aligned symbol, sampled one dot per module.
std::vector<Band> bands(const PngPaper& p, int module) {
  std::vector<Band> out;
  for (int y = 0; y < p.height(); ++y) {
    std::vector<bool> row;
    for (int x = 0; x < PngPaper::kWidth; x += module) row.push_back(p.dot(x, y));
    if (std::find(row.begin(), row.end(), true) == row.end()) continue;
    if (!out.empty() && out.back().modules == row) {
      ++out.back().height;
    } else {
      out.push_back({1, row});
    }
  }
  return out;
}

// Lays the data rows (the bands at least five modules tall) end to end as one linear
// symbol. Each row carries two guard modules at either end: space and bar on the left and
// bar and space on the right when it starts with a space, the colours swapped when it starts
// with a bar; the linear symbol keeps the outer guards of the first and the last row. With
// an even count of segment pairs a row, every second row runs right to left; mirror_even
// turns those back.
std::vector<bool> as_linear(const std::vector<Band>& all, int module, bool mirror_even) {
  std::vector<std::vector<bool>> rows;
  for (const Band& b : all) {
    if (b.height < 5 * module) continue;
    int last_ink = static_cast<int>(b.modules.size()) - 1;
    while (last_ink > 0 && !b.modules[static_cast<size_t>(last_ink)]) --last_ink;
    const int width = b.modules[0] ? last_ink + 1 : last_ink + 2;
    rows.emplace_back(b.modules.begin(), b.modules.begin() + width);
    if (mirror_even && rows.size() % 2 == 0) std::reverse(rows.back().begin(), rows.back().end());
  }
  std::vector<bool> out;
  if (rows.empty()) return out;
  out.assign(rows.front().begin(), rows.front().begin() + 2);
  for (const auto& m : rows) out.insert(out.end(), m.begin() + 2, m.end() - 2);
  out.insert(out.end(), rows.back().end() - 2, rows.back().end());
  return out;
}

ZXing::Result read_linear(const std::vector<bool>& modules, BarcodeFormat format) {
  const int m = 2, quiet = 20, h = 60;
  const int w = static_cast<int>(modules.size()) * m + 2 * quiet;
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 255);
  for (int y = 0; y < h; ++y) {
    for (size_t i = 0; i < modules.size(); ++i) {
      if (!modules[i]) continue;
      for (int k = 0; k < m; ++k) grey[static_cast<size_t>(y * w + quiet) + i * m + k] = 0;
    }
  }
  ZXing::DecodeHints hints;
  hints.setFormats(format).setTryHarder(true);
  return ZXing::ReadBarcode(ZXing::ImageView(grey.data(), w, h, ZXing::ImageFormat::Lum), hints);
}

TEST(DataBar, StackedFormsHaveTheirRowsAndRead) {
  struct Case {
    const char* why;
    std::string data;
    int module;
    std::vector<int> band_modules;  // band heights in modules, top to bottom (empty: unchecked)
    BarcodeFormat format;
    std::string text;
  };
  const Case cases[] = {
      {"stacked, the check digit added",
       "H0012345678905",
       2,
       {5, 1, 7},
       BarcodeFormat::DataBar,
       "00123456789050"},
      {"stacked, AI 01 and a check digit",
       "H(01)00123456789050",
       3,
       {5, 1, 7},
       BarcodeFormat::DataBar,
       "00123456789050"},
      {"stacked omnidirectional",
       "I2001234567890",
       2,
       {33, 1, 1, 1, 33},
       BarcodeFormat::DataBar,
       "20012345678909"},
      {"expanded stacked, two rows",
       "L[01]98898765432106[3202]012345[15]991231",
       2,
       {34, 1, 1, 1, 34},
       BarcodeFormat::DataBarExpanded,
       "(01)98898765432106(3202)012345(15)991231"},
      {"expanded stacked from raw element strings",
       "0198898765432106320201234510ABC123\x1d"
       "21XYZ",
       3,
       {},
       BarcodeFormat::DataBarExpanded,
       "(01)98898765432106(3202)012345(10)ABC123(21)XYZ"},
      {"expanded stacked, two pairs a row at module 3",
       "L[01]98898765432106[3202]012345[15]991231[10]ABCDEF123456[21]XYZ123456",
       3,
       {},
       BarcodeFormat::DataBarExpanded,
       "(01)98898765432106(3202)012345(15)991231(10)ABCDEF123456(21)XYZ123456"},
      {"expanded stacked, four rows",
       "L[01]98898765432106[3202]012345[15]991231[10]ABCDEF123456[21]XYZ123456",
       2,
       {},
       BarcodeFormat::DataBarExpanded,
       "(01)98898765432106(3202)012345(15)991231(10)ABCDEF123456(21)XYZ123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Roll r;
    r.paper.symbol(symbol_of(SymbolKind::kDataBarStacked, c.data, c.module), Align::kLeft);
    ASSERT_GT(r.paper.height(), 0);
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
    EXPECT_LE(ink_box(r.paper).x1, PngPaper::kWidth);
    const std::vector<Band> found = bands(r.paper, c.module);
    if (!c.band_modules.empty()) {
      ASSERT_EQ(found.size(), c.band_modules.size());
      for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].height, c.band_modules[i] * c.module) << "band " << i;
      }
    }
    // A reader tells the direction of each row by its finder patterns; here both are tried.
    ZXing::Result res = read_linear(as_linear(found, c.module, false), c.format);
    if (!res.isValid()) res = read_linear(as_linear(found, c.module, true), c.format);
    ASSERT_TRUE(res.isValid());
    EXPECT_EQ(res.text(), c.text);
  }
}

TEST(Symbols, DataThatCannotBeEncodedDrawsNothing) {
  struct Case {
    const char* why;
    SymbolKind kind;
    std::string data;
  };
  const Case cases[] = {
      {"empty QR Code", SymbolKind::kQrModel2, ""},
      {"QR Code over its capacity", SymbolKind::kQrModel2, std::string(8000, '7')},
      {"empty PDF417", SymbolKind::kPdf417, ""},
      {"stacked DataBar with letters", SymbolKind::kDataBarStacked, "H12345ABC"},
      {"stacked DataBar with a wrong check digit", SymbolKind::kDataBarStacked, "I00123456789051"},
      {"stacked DataBar GTIN too long", SymbolKind::kDataBarStacked, "H001234567890501"},
      {"expanded DataBar that is no element string", SymbolKind::kDataBarStacked, "Lhello"},
      {"expanded DataBar with an unknown AI", SymbolKind::kDataBarStacked, "L9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Roll r;
    r.paper.symbol(symbol_of(c.kind, c.data), Align::kCenter);
    EXPECT_EQ(r.paper.height(), 0);
    EXPECT_FALSE(r.notes.empty());
  }
}

TEST(Symbols, OutOfRangeSettingsAreHeldAndNoted) {
  Roll r;
  print_alone(r.paper, symbol_of(SymbolKind::kQrModel2, "held", 0));
  ASSERT_TRUE(read_code(r.paper, BarcodeFormat::QRCode).isValid());
  EXPECT_EQ(ink_box(r.paper).width(), 21);  // version 1 at one dot a module
  EXPECT_EQ(r.notes.size(), 1u);
}

TEST(Symbols, BarcodesAndSymbolsWiderThanThePrintAreaAreNotPrintedAndNoted) {
  struct Case {
    const char* why;
    bool linear;      // a CODE128 of ten characters (145 modules), else a QR Code of 40 bytes
    int print_width;  // GS W; 0 the whole paper
    int module;
    bool printed;
  };
  const Case cases[] = {
      {"QR Code wider than the paper", false, 0, 16, false},
      {"QR Code wider than a narrowed print area", false, 200, 8, false},
      {"QR Code as wide as the print area allows", false, 200, 4, true},
      {"barcode wider than the paper", true, 0, 3, false},
      {"barcode wider than a narrowed print area", true, 250, 2, false},
      {"barcode narrow enough", true, 250, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Roll r;
    r.paper.set_layout(Layout{0, c.print_width, -1});
    r.paper.text(U"kept", TextStyle{});
    if (c.linear) {
      LinearBarcode code;
      code.data = "{B" + std::string(10, 'W');
      code.module_width = c.module;
      code.height = 20;
      r.paper.barcode(code, Align::kCenter);
    } else {
      r.paper.symbol(symbol_of(SymbolKind::kQrModel2, std::string(40, 'x'), c.module),
                     Align::kLeft);
    }
    if (c.printed) {
      EXPECT_GT(r.paper.height(), 24);
      EXPECT_TRUE(r.notes.empty());
    } else {
      // Nothing of it is drawn (the line waiting before it is not printed either).
      EXPECT_EQ(r.paper.height(), 0);
      EXPECT_EQ(ink_count(r.paper), 0);
      ASSERT_EQ(r.notes.size(), 1u);
      EXPECT_NE(r.notes[0].find("not printed"), std::string::npos) << r.notes[0];
    }
  }
}

// Whatever the settings and data, a symbol is either drawn or refused with a note, and
// nothing lands off the paper or past the roll's end.
TEST(Symbols, AbsurdSettingsAreDrawnOrRefusedNeverMore) {
  const int sizes[] = {INT_MIN, -1, 0, 1, 17, 1000, INT_MAX};
  const std::string datas[] = {"", "x", std::string(5000, '\xff'), "L(01)1"};
  for (SymbolKind kind : {SymbolKind::kPdf417, SymbolKind::kQrModel1, SymbolKind::kQrModel2,
                          SymbolKind::kMaxiCode, SymbolKind::kDataBarStacked}) {
    for (int size : sizes) {
      for (const std::string& data : datas) {
        SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " size " + std::to_string(size) +
                     " data " + std::to_string(data.size()));
        Roll r;
        Symbol2D s = symbol_of(kind, data, size);
        s.pdf_columns = size;
        s.pdf_rows = ~size;  // the other end of the range
        s.pdf_row_height = size;
        s.maxicode_mode = size;
        r.paper.symbol(s, Align::kRight);
        EXPECT_TRUE(r.paper.height() > 0 || !r.notes.empty());
        EXPECT_LE(r.paper.height(), PngPaper::kMaxItemDots);
      }
    }
  }
}

TEST(Gs1, RawElementStringsGetTheirBrackets) {
  struct Case {
    std::string raw;
    std::string bracketed;  // empty: cannot be told apart
  };
  const Case cases[] = {
      {"0198898765432106", "[01]98898765432106"},
      {"0198898765432106\x1d"
       "10ABC",
       "[01]98898765432106[10]ABC"},
      {"10ABC\x1d"
       "17201231",
       "[10]ABC[17]201231"},
      {"10ABC{121XYZ", "[10]ABC[21]XYZ"},
      {"3103001250"
       "01"
       "98898765432106",
       "[3103]001250[01]98898765432106"},
      {"[01]98898765432106", "[01]98898765432106"},
      {"(01)98898765432106", "(01)98898765432106"},
      {"\x1d", ""},
      {"05123", ""},  // 05 is no AI
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::optional<std::string> b = gs1_bracketed(c.raw);
    if (c.bracketed.empty()) {
      EXPECT_FALSE(b.has_value());
    } else {
      ASSERT_TRUE(b.has_value());
      EXPECT_EQ(*b, c.bracketed);
    }
  }
}

}  // namespace
}  // namespace zev::sim
