// SPDX-License-Identifier: MIT
// Text on the roll: character cells of both fonts at every size, the print modes, alignment,
// wrapping and line spacing, judged by where the ink lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "paper_probe.h"
#include "png_paper.h"

namespace zev::sim {
namespace {

using test::ink_box;
using test::ink_count;
using test::InkBox;

TextStyle style(Font font = Font::kA, int width_mul = 1, int height_mul = 1) {
  TextStyle s;
  s.font = font;
  s.width_mul = width_mul;
  s.height_mul = height_mul;
  return s;
}

// Prints one line and returns the ink box of it.
InkBox line_ink(PngPaper& p, std::u32string_view text, const TextStyle& s,
                Align align = Align::kLeft) {
  const int top = p.height();
  p.text(text, s);
  p.line_feed(align);
  return ink_box(p, top);
}

struct CellCase {
  const char* name;
  TextStyle style;
  int cell_w, cell_h;  // the cell the style must fill
};
// Shown in a test's name and failures: the row's name, not its bytes.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class CellSize : public ::testing::TestWithParam<CellCase> {};

// A run of capitals stays inside its cells, fills a fair part of them, and scales with the
// magnifiers against the normal size of the same font.
TEST_P(CellSize, GlyphsFillTheirCellsAndScale) {
  const CellCase& c = GetParam();
  PngPaper normal, sized;
  const InkBox base = line_ink(normal, U"HHHH", style(c.style.font));
  const InkBox box = line_ink(sized, U"HHHH", c.style);
  ASSERT_FALSE(box.empty());
  EXPECT_GE(box.x0, 0);
  EXPECT_LE(box.x1, 4 * c.cell_w);
  EXPECT_GT(box.x1, 3 * c.cell_w);
  EXPECT_GE(box.y0, 0);
  EXPECT_LE(box.y1, c.cell_h);
  EXPECT_GE(box.height(), c.cell_h / 2);
  const int wm = c.cell_w / font_cell_width(c.style.font);
  const int hm = c.cell_h / font_cell_height(c.style.font);
  EXPECT_NEAR(box.width(), base.width() * wm, 2 * wm);
  EXPECT_NEAR(box.height(), base.height() * hm, 2 * hm);
  // The line feed moves on by the taller of the normal spacing and the cell plus its gap.
  EXPECT_EQ(sized.height(), std::max(PngPaper::kLineSpacing, c.cell_h + PngPaper::kLineGap));
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, CellSize,
    ::testing::Values(CellCase{"FontA", style(Font::kA), 12, 24},
                      CellCase{"FontB", style(Font::kB), 9, 17},
                      CellCase{"FontC", style(Font::kC), 8, 16},
                      CellCase{"FontADoubleWidth", style(Font::kA, 2, 1), 24, 24},
                      CellCase{"FontADoubleHeight", style(Font::kA, 1, 2), 12, 48},
                      CellCase{"FontBTriple", style(Font::kB, 3, 3), 27, 51},
                      CellCase{"FontAEightfold", style(Font::kA, 8, 8), 96, 192},
                      // Out-of-range magnifiers are held to 1..8.
                      CellCase{"HeldBelow", style(Font::kA, 0, -3), 12, 24},
                      CellCase{"HeldAbove", style(Font::kB, 9, 100), 72, 136}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Text, FontAHolds32CharactersFontB42AndFontC48PerLine) {
  struct Case {
    Font font;
    int per_line, cell_w;
  };
  for (const Case c : {Case{Font::kA, 32, 12}, Case{Font::kB, 42, 9}, Case{Font::kC, 48, 8}}) {
    SCOPED_TRACE(font_cell_width(c.font));
    PngPaper p;
    p.text(std::u32string(static_cast<size_t>(c.per_line) + 1, U'H'), style(c.font));
    p.line_feed(Align::kLeft);
    // Two lines: a full one and one character wrapped onto the next.
    const InkBox first = ink_box(p, 0, PngPaper::kLineSpacing);
    const InkBox second = ink_box(p, PngPaper::kLineSpacing);
    EXPECT_GT(first.x1, (c.per_line - 1) * c.cell_w);
    EXPECT_LE(first.x1, c.per_line * c.cell_w);
    EXPECT_LE(second.x1, c.cell_w);
    EXPECT_FALSE(second.empty());
    EXPECT_EQ(p.height(), 2 * PngPaper::kLineSpacing);
  }
}

TEST(Text, AlignmentPlacesTheLine) {
  PngPaper left, centre, right;
  const InkBox l = line_ink(left, U"HHHH", style(), Align::kLeft);
  const InkBox c = line_ink(centre, U"HHHH", style(), Align::kCenter);
  const InkBox r = line_ink(right, U"HHHH", style(), Align::kRight);
  // Four cells of 12 dots: at the left edge, in the middle (168..216), at the right edge.
  EXPECT_EQ(c.x0 - l.x0, 168);
  EXPECT_EQ(r.x0 - l.x0, 336);
  EXPECT_NEAR(c.centre2(), PngPaper::kWidth, 4);
  EXPECT_LE(r.x1, PngPaper::kWidth);
  EXPECT_GT(r.x1, PngPaper::kWidth - 12);
  // A line wider than the paper wraps; each piece is aligned on its own.
  PngPaper wrapped;
  wrapped.text(std::u32string(36, U'H'), style());
  wrapped.line_feed(Align::kRight);
  const InkBox tail = ink_box(wrapped, PngPaper::kLineSpacing);
  EXPECT_GT(tail.x0, PngPaper::kWidth - 4 * 12 - 1);
  EXPECT_LE(tail.x1, PngPaper::kWidth);
}

TEST(Text, EmphasisThickensTheStrokesInTheSameCells) {
  PngPaper plain, bold;
  TextStyle b = style();
  b.emphasized = true;
  const InkBox pb = line_ink(plain, U"Receipt 42", style());
  const InkBox bb = line_ink(bold, U"Receipt 42", b);
  EXPECT_GT(ink_count(bold), ink_count(plain) * 115 / 100);
  EXPECT_LE(bb.x1, 10 * 12);
  EXPECT_LE(bb.y1, 24);
  EXPECT_NEAR(bb.x0, pb.x0, 2);
}

TEST(Text, UnderlineRunsUnderEveryCellIncludingSpaces) {
  for (int thickness : {1, 2}) {
    SCOPED_TRACE(thickness);
    PngPaper p;
    TextStyle s = style();
    s.underline = thickness;
    p.text(U"a b  c", s);
    p.line_feed(Align::kLeft);
    // The bottom rows of the six cells are solid ink; the row above them is not.
    for (int y = 24 - thickness; y < 24; ++y) {
      EXPECT_EQ(ink_count(p, y, y + 1, 0, 6 * 12), 6 * 12) << test::row_text(p, y, 0, 72);
    }
    EXPECT_LT(ink_count(p, 23 - thickness, 24 - thickness, 0, 72), 6 * 12);
    EXPECT_EQ(ink_count(p, 0, p.height(), 72), 0);  // nothing after the last cell
  }
  // Thickness beyond two dots is held to two.
  PngPaper p;
  TextStyle s = style();
  s.underline = 5;
  p.text(U"  ", s);
  p.line_feed(Align::kLeft);
  EXPECT_EQ(ink_count(p), 2 * 24);
}

TEST(Text, ReverseIsWhiteInkOnABlackBand) {
  PngPaper plain, rev;
  TextStyle r = style();
  r.reverse = true;
  r.underline = 1;  // not drawn on reversed text
  line_ink(plain, U"TOTAL", style());
  line_ink(rev, U"TOTAL", r);
  // The band covers the five cells exactly; inside it the paper shows where the glyphs are.
  const InkBox band = ink_box(rev);
  EXPECT_EQ(band.x0, 0);
  EXPECT_EQ(band.y0, 0);
  EXPECT_EQ(band.x1, 5 * 12);
  EXPECT_EQ(band.y1, 24);
  const int white_in_band = band.width() * band.height() - ink_count(rev, 0, 24, 0, 60);
  EXPECT_EQ(white_in_band, ink_count(plain));
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 60; ++x) {
      ASSERT_EQ(rev.dot(x, y), !plain.dot(x, y)) << x << "," << y;
    }
  }
}

TEST(Text, CellsOfDifferentHeightsShareTheirBottomEdge) {
  PngPaper alone, p;
  const InkBox base = line_ink(alone, U"H", style());
  p.text(U"H", style());
  p.text(U"H", style(Font::kA, 1, 3));
  p.line_feed(Align::kLeft);
  // The normal cell sits at the foot of the 72-dot line, drawn as it is on a line of its own.
  const InkBox small = ink_box(p, 0, -1, 0, 12);
  EXPECT_EQ(small.y0, base.y0 + 48);
  EXPECT_EQ(small.y1, base.y1 + 48);
  EXPECT_EQ(small.x0, base.x0);
  const InkBox tall = ink_box(p, 0, -1, 12, 24);
  EXPECT_LE(tall.y1, 72);
  EXPECT_GE(tall.height(), 3 * base.height() - 6);
  EXPECT_EQ(p.height(), 72 + PngPaper::kLineGap);
}

TEST(Text, FeedsMoveThePaperWithoutOverprinting) {
  PngPaper p;
  p.line_feed(Align::kLeft);  // an empty line feed is one blank line
  EXPECT_EQ(p.height(), PngPaper::kLineSpacing);
  p.feed_dots(7, Align::kLeft);
  EXPECT_EQ(p.height(), PngPaper::kLineSpacing + 7);
  EXPECT_EQ(ink_count(p), 0);
  // A feed shorter than the printed line still clears it, so the next line cannot overlap.
  const int top = p.height();
  p.text(U"HH", style(Font::kA, 1, 2));
  p.feed_dots(0, Align::kLeft);
  EXPECT_EQ(p.height(), top + 48);
  p.text(U"HH", style());
  p.form_feed(Align::kLeft);  // prints the buffer as a line
  EXPECT_EQ(p.height(), top + 48 + PngPaper::kLineSpacing);
  EXPECT_FALSE(ink_box(p, top + 48).empty());
  p.form_feed(Align::kLeft);  // nothing buffered: nothing moves
  EXPECT_EQ(p.height(), top + 48 + PngPaper::kLineSpacing);
}

TEST(Text, ResetDropsTheLineBuffer) {
  PngPaper p;
  p.text(U"never printed", style());
  p.reset();
  p.line_feed(Align::kLeft);
  EXPECT_EQ(ink_count(p), 0);
  EXPECT_EQ(p.height(), PngPaper::kLineSpacing);
}

TEST(Text, CharactersBeyondTheFontAreBoxesAndSpacesAreBlank) {
  PngPaper p;
  p.text(U"\ue000 \u20ac", style());
  p.line_feed(Align::kLeft);
  EXPECT_FALSE(ink_box(p, 0, -1, 0, 12).empty());   // a box for the missing glyph
  EXPECT_TRUE(ink_box(p, 0, -1, 12, 24).empty());   // the space
  EXPECT_FALSE(ink_box(p, 0, -1, 24, 36).empty());  // the euro sign, which the font has
  EXPECT_LE(ink_box(p).y1, 24);
}

// The first cell of a line holding `text`, as dots.
std::vector<uint8_t> first_cell(std::u32string_view text) {
  PngPaper p;
  p.text(text, style());
  p.line_feed(Align::kLeft);
  std::vector<uint8_t> out;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 12; ++x) out.push_back(p.dot(x, y));
  return out;
}

TEST(Text, KatakanaAndThaiAreDrawnFromTheirFontsAndThaiMarksSitOnTheirCharacter) {
  const std::vector<uint8_t> box = first_cell(U"\ue000");
  for (std::u32string_view text : {U"\uff71", U"\uff9d", U"\u0e01", U"\u0e2d"}) {
    const std::vector<uint8_t> cell = first_cell(text);
    EXPECT_NE(cell, box) << static_cast<uint32_t>(text[0]);
    EXPECT_GT(std::count(cell.begin(), cell.end(), 1), 10) << static_cast<uint32_t>(text[0]);
  }
  // Sara i over ko kai and mai ek over it: one cell, more ink than the consonant alone.
  PngPaper marked;
  marked.text(U"\u0e01\u0e34\u0e48", style());
  marked.line_feed(Align::kLeft);
  EXPECT_LE(ink_box(marked).x1, 12);
  const std::vector<uint8_t> plain = first_cell(U"\u0e01");
  EXPECT_GT(ink_count(marked), std::count(plain.begin(), plain.end(), 1) + 4);
}

TEST(Text, AnEndlessLineIsPrintedAsItStands) {
  test::Roll out;
  out.paper.text(std::u32string(20000, U'x'), style());
  EXPECT_GT(out.paper.height(), 0);  // printed before any line feed came
  EXPECT_FALSE(out.notes.empty());
  out.paper.line_feed(Align::kLeft);
  // 20000 characters at 32 a line.
  EXPECT_EQ(out.paper.height(), (20000 + 31) / 32 * PngPaper::kLineSpacing);
}

}  // namespace
}  // namespace zev::sim
