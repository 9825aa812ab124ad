// SPDX-License-Identifier: MIT
// Linear barcodes on the roll: every symbology drawn and read back by a barcode reader, at
// the bar height, module width and HRI position sent; data a printer would refuse draws nothing.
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
using test::InkBox;
using test::read_code;
using test::Roll;
using ZXing::BarcodeFormat;

LinearBarcode code_of(LinearSymbology sym, std::string data, int module = 2, int height = 80) {
  LinearBarcode c;
  c.symbology = sym;
  c.data = std::move(data);
  c.module_width = module;
  c.height = height;
  return c;
}

// Prints the barcode between two margins of white paper, as a reader wants it.
void print_alone(PngPaper& p, const LinearBarcode& code) {
  p.feed_dots(20, Align::kLeft);
  p.barcode(code, Align::kCenter);
  p.feed_dots(20, Align::kLeft);
}

struct DecodeCase {
  const char* name;
  LinearSymbology symbology;
  std::string data;  // as the printer receives it
  BarcodeFormat format;
  std::string text;  // what a reader must find
};
// Shown in a test's name and failures: the row's name, not its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReaderFindsTheDataSent) {
  const DecodeCase& c = GetParam();
  Roll r;
  print_alone(r.paper, code_of(c.symbology, c.data));
  ASSERT_GT(r.paper.height(), 40);
  const ZXing::Result res = read_code(r.paper, c.format);
  ASSERT_TRUE(res.isValid()) << "nothing read";
  EXPECT_EQ(res.format(), c.format);
  EXPECT_EQ(res.text(), c.text);
  EXPECT_TRUE(r.notes.empty()) << r.notes.front();
}

INSTANTIATE_TEST_SUITE_P(
    Symbologies, Decode,
    ::testing::Values(
        DecodeCase{"UpcA11", LinearSymbology::kUpcA, "03600029145", BarcodeFormat::UPCA,
                   "036000291452"},
        DecodeCase{"UpcA12", LinearSymbology::kUpcA, "036000291452", BarcodeFormat::UPCA,
                   "036000291452"},
        // UPC-E arrives as the full UPC-A number; the zeros are suppressed on the paper.
        DecodeCase{"UpcE11", LinearSymbology::kUpcE, "04210000526", BarcodeFormat::UPCE,
                   "04252614"},
        DecodeCase{"UpcE12", LinearSymbology::kUpcE, "042100005264", BarcodeFormat::UPCE,
                   "04252614"},
        DecodeCase{"Ean13", LinearSymbology::kEan13, "490123456789", BarcodeFormat::EAN13,
                   "4901234567894"},
        DecodeCase{"Ean13WithCheck", LinearSymbology::kEan13, "4901234567894", BarcodeFormat::EAN13,
                   "4901234567894"},
        DecodeCase{"Ean8", LinearSymbology::kEan8, "4901234", BarcodeFormat::EAN8, "49012347"},
        DecodeCase{"Ean8WithCheck", LinearSymbology::kEan8, "49012347", BarcodeFormat::EAN8,
                   "49012347"},
        DecodeCase{"Code39", LinearSymbology::kCode39, "ZEV-39 $/+%.", BarcodeFormat::Code39,
                   "ZEV-39 $/+%."},
        DecodeCase{"Code39StartStop", LinearSymbology::kCode39, "*A1*", BarcodeFormat::Code39,
                   "A1"},
        DecodeCase{"Itf", LinearSymbology::kItf, "00123456789012", BarcodeFormat::ITF,
                   "00123456789012"},
        DecodeCase{"Codabar", LinearSymbology::kCodabar, "A40156-$:/.+B", BarcodeFormat::Codabar,
                   "A40156-$:/.+B"},
        DecodeCase{"Code93", LinearSymbology::kCode93, "Zev-93 ok", BarcodeFormat::Code93,
                   "Zev-93 ok"},
        DecodeCase{"Code128SetB", LinearSymbology::kCode128, "{BReceipt no. 42",
                   BarcodeFormat::Code128, "Receipt no. 42"},
        DecodeCase{"Code128SetA", LinearSymbology::kCode128, "{AZEV\tA1", BarcodeFormat::Code128,
                   "ZEV\tA1"},
        // Code set C carries one byte per pair of digits.
        DecodeCase{"Code128SetC", LinearSymbology::kCode128, std::string("{C\x0c\x22\x38\x00", 6),
                   BarcodeFormat::Code128, "12345600"},
        DecodeCase{"Code128Switching", LinearSymbology::kCode128, "{BNo.{C\x01\x63{B{{x}",
                   BarcodeFormat::Code128, "No.0199{x}"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Barcode, Fnc1FirstMakesGs1128) {
  struct Case {
    const char* why;
    std::string data;
    int module;
    std::string text;  // as the reader gives it, GS between variable fields
  };
  const Case cases[] = {
      {"code set C pairs", std::string("{C{1\x01\x62\x59\x57\x41\x2b\x15\x06"), 2,
       "0198898765432106"},
      {"a variable field ended by FNC1",
       "{B{10198898765432106"
       "10ABC{121XYZ",
       1,
       "0198898765432106"
       "10ABC\x1d"
       "21XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Roll r;
    print_alone(r.paper, code_of(LinearSymbology::kCode128, c.data, c.module));
    const ZXing::Result res = read_code(r.paper, BarcodeFormat::Code128);
    ASSERT_TRUE(res.isValid());
    EXPECT_EQ(res.symbologyIdentifier(), "]C1");  // FNC1 in first position
    EXPECT_EQ(res.text(), c.text);
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
  }
  // Data that no AI can begin is refused.
  Roll bad;
  bad.paper.barcode(code_of(LinearSymbology::kCode128, "{B{1ABC"), Align::kCenter);
  EXPECT_EQ(bad.paper.height(), 0);
  EXPECT_EQ(bad.notes.size(), 1u);
}

// Run lengths of ink and paper along one dot row between x0 and x1.
std::vector<int> runs(const PngPaper& p, int y, int x0, int x1) {
  std::vector<int> out;
  for (int x = x0; x < x1;) {
    const bool ink = p.dot(x, y);
    int n = 0;
    while (x < x1 && p.dot(x, y) == ink) ++x, ++n;
    out.push_back(n);
  }
  return out;
}

TEST(Barcode, BarsHaveTheHeightAndModuleWidthSent) {
  struct Case {
    int module, height;
  };
  for (const Case c : {Case{1, 1}, Case{2, 40}, Case{3, 162}, Case{4, 255}}) {
    SCOPED_TRACE(std::to_string(c.module) + " x " + std::to_string(c.height));
    PngPaper p;
    p.barcode(code_of(LinearSymbology::kCode128, "{B1234", c.module, c.height), Align::kLeft);
    ASSERT_EQ(p.height(), c.height);
    const InkBox box = ink_box(p);
    EXPECT_EQ(box.y0, 0);
    EXPECT_EQ(box.y1, c.height);
    EXPECT_EQ(box.x0, 0);
    // CODE128: start, four data characters in set B or two in set C, check, stop: every
    // element a whole number of modules, the narrowest exactly one, the stop bar two.
    const std::vector<int> r = runs(p, c.height - 1, box.x0, box.x1);
    int narrowest = r.front();
    for (int n : r) {
      EXPECT_EQ(n % c.module, 0);
      narrowest = std::min(narrowest, n);
    }
    EXPECT_EQ(narrowest, c.module);
    EXPECT_EQ(r.back(), 2 * c.module);
    EXPECT_EQ(box.width() % (11 * c.module), 2 * c.module);
    // Every row of the bars is the same.
    for (int y = 0; y < c.height; ++y) ASSERT_EQ(runs(p, y, box.x0, box.x1), r) << y;
  }
  // Sizes no command can carry are held to the nearest.
  Roll out;
  out.paper.barcode(code_of(LinearSymbology::kCode128, "{B1234", 0, 1000), Align::kLeft);
  EXPECT_EQ(out.paper.height(), 255);
  EXPECT_EQ(runs(out.paper, 0, 0, PngPaper::kWidth).front(), 2);  // the start bar at module 1
  EXPECT_EQ(out.notes.size(), 2u);
}

TEST(Barcode, HriTextGoesWhereItWasAsked) {
  struct Case {
    HriPosition hri;
    bool font_b;
    bool above, below;
  };
  const int bars = 50;
  for (const Case c :
       {Case{HriPosition::kNone, false, false, false},
        Case{HriPosition::kAbove, false, true, false}, Case{HriPosition::kBelow, true, false, true},
        Case{HriPosition::kBoth, true, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.hri));
    PngPaper p;
    LinearBarcode code = code_of(LinearSymbology::kEan13, "490123456789", 2, bars);
    code.hri = c.hri;
    code.hri_font_b = c.font_b;
    p.barcode(code, Align::kCenter);
    const int text_h = c.font_b ? 17 : 24;
    const int top = c.above ? text_h + 2 : 0;  // the bars start under the text and its gap
    ASSERT_EQ(p.height(), top + bars + (c.below ? 2 + text_h : 0));
    const InkBox bar_box = ink_box(p, top, top + bars);
    EXPECT_EQ(bar_box.height(), bars);
    EXPECT_NEAR(bar_box.centre2(), PngPaper::kWidth, 2);
    const InkBox above = ink_box(p, 0, top);
    const InkBox below = ink_box(p, top + bars);
    EXPECT_EQ(!above.empty(), c.above);
    EXPECT_EQ(!below.empty(), c.below);
    for (const InkBox& t : {above, below}) {
      if (t.empty()) continue;
      // Thirteen characters, centred under (or over) the bars.
      EXPECT_NEAR(t.centre2(), bar_box.centre2(), c.font_b ? 9 : 12);
      EXPECT_GT(t.width(), 12 * (c.font_b ? 9 : 12));
      EXPECT_LE(t.width(), 13 * (c.font_b ? 9 : 12));
    }
  }
}

TEST(Barcode, TextInTheBufferIsPrintedFirst) {
  PngPaper p;
  TextStyle s;
  p.text(U"Item", s);
  p.barcode(code_of(LinearSymbology::kCode39, "A1", 2, 30), Align::kRight);
  ASSERT_EQ(p.height(), PngPaper::kLineSpacing + 30);
  // The pending line is printed with the alignment in force, above the bars.
  const InkBox text = ink_box(p, 0, PngPaper::kLineSpacing);
  EXPECT_GT(text.x0, PngPaper::kWidth - 4 * 12 - 1);
  EXPECT_LE(text.y1, 24);
  const InkBox bars = ink_box(p, PngPaper::kLineSpacing);
  EXPECT_EQ(bars.x1, PngPaper::kWidth);
  EXPECT_EQ(bars.height(), 30);
}

TEST(Barcode, DataThePrinterWouldRefuseDrawsNothing) {
  struct Case {
    const char* why;
    LinearSymbology symbology;
    std::string data;
  };
  const Case cases[] = {
      {"EAN-13 too short", LinearSymbology::kEan13, "12345"},
      {"EAN-8 too long", LinearSymbology::kEan8, "123456789"},
      {"UPC-A of ten digits", LinearSymbology::kUpcA, "0123456789"},
      {"UPC-A with a wrong check digit", LinearSymbology::kUpcA, "036000291453"},
      {"UPC-A with a letter", LinearSymbology::kUpcA, "03600029A45"},
      {"UPC-A number without a UPC-E form", LinearSymbology::kUpcE, "01234567890"},
      {"CODE39 lower case", LinearSymbology::kCode39, "abc"},
      {"CODE39 asterisk inside", LinearSymbology::kCode39, "A*B"},
      {"ITF of an odd count of digits", LinearSymbology::kItf, "12345"},
      {"empty ITF", LinearSymbology::kItf, ""},
      {"CODABAR without start character", LinearSymbology::kCodabar, "1234"},
      {"CODE128 code set C byte over 99", LinearSymbology::kCode128, "{C\x64"},
      {"CODE93 byte over 7F", LinearSymbology::kCode93, "\x80\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Roll r;
    r.paper.barcode(code_of(c.symbology, c.data), Align::kLeft);
    EXPECT_EQ(r.paper.height(), 0);
    EXPECT_FALSE(r.notes.empty());
  }
}

// Whatever the settings and data, a barcode is either drawn or refused with a note, and
// its bars never reach past the height that GS h can give.
TEST(Barcode, AbsurdSettingsAreDrawnOrRefusedNeverMore) {
  const int sizes[] = {INT_MIN, -1, 0, 1, 9, 256, INT_MAX};
  const std::string datas[] = {"", "{", "{C", std::string("\0\x7f\xff", 3), std::string(300, '1')};
  for (int sym = 0; sym <= static_cast<int>(LinearSymbology::kCode128); ++sym) {
    for (int size : sizes) {
      for (const std::string& data : datas) {
        SCOPED_TRACE(std::to_string(sym) + " size " + std::to_string(size) + " data " +
                     std::to_string(data.size()));
        Roll r;
        LinearBarcode c = code_of(static_cast<LinearSymbology>(sym), data, size, size);
        c.hri = static_cast<HriPosition>(size & 3);
        r.paper.barcode(c, Align::kCenter);
        EXPECT_TRUE(r.paper.height() > 0 || !r.notes.empty());
        EXPECT_LE(r.paper.height(), 255 + 2 * (24 + 2));
      }
    }
  }
}

TEST(Code128Text, SelectorsBecomeTheCharactersCarried) {
  struct Case {
    std::string data;
    std::string text;
    bool reader_init, gs1, ok;
    size_t notes;
    const char* why;
  };
  const Case cases[] = {
      {"{BAbc", "Abc", false, false, true, 0, "code set B"},
      {std::string("{C\x00\x09\x63", 5), "000999", false, false, true, 0, "digit pairs, 00 kept"},
      {"{A{{{B}", "{}", false, false, true, 0, "{{ is a literal brace"},
      {"{B{3X", "X", true, false, true, 0, "{3 first is reader initialisation"},
      {"{B{110A{121B",
       "10A\x1d"
       "21B",
       false, true, true, 0, "{1 first is GS1, then GS"},
      {"{BX{1Y", "XY", false, false, true, 1, "FNC1 inside the data is left out, and said"},
      {"{BX{3Y{2{4", "XY", false, false, true, 1, "FNC2 to FNC4 are left out, said once"},
      {"ABC", "ABC", false, false, true, 1, "no code set: read as B, and said"},
      {"{BX{", "X", false, false, true, 1, "a lone brace at the end"},
      {"{BX{Q", "X", false, false, true, 1, "unknown selector"},
      {"{C\x65", "", false, false, false, 1, "101 is no digit pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Code128Text t = code128_text(c.data);
    EXPECT_EQ(t.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(t.text, c.text);
    }
    EXPECT_EQ(t.reader_init, c.reader_init);
    EXPECT_EQ(t.gs1, c.gs1);
    EXPECT_EQ(t.notes.size(), c.notes);
  }
}

TEST(UpcE, ZeroSuppressionOfEachForm) {
  struct Case {
    const char* upca;
    const char* upce;  // empty: no UPC-E form
  };
  const Case cases[] = {
      {"01200000345", "0123450"},    // manufacturer ends 000..200: last digit 0..2
      {"01230000045", "0123453"},    // manufacturer ends 00: last digit 3
      {"01234000005", "0123454"},    // manufacturer ends 0: last digit 4
      {"01234500007", "0123457"},    // product 00005..00009
      {"042100005264", "04252614"},  // the check digit is kept
      {"01234500004", ""},           // product 00004 after a full manufacturer number
      {"21200000345", ""},           // number system 2
      {"0120000034", ""},            // ten digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upca);
    const std::optional<std::string> e = upce_from_upca(c.upca);
    if (*c.upce) {
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(*e, c.upce);
    } else {
      EXPECT_FALSE(e.has_value());
    }
  }
}

}  // namespace
}  // namespace zev::sim
