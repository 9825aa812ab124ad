// SPDX-License-Identifier: MIT
// The print area, line spacing, tabs, character spacing, turned and slanted text, bit images in
// the line, marks at the edge and 80 mm paper, judged by where the ink lands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paper_probe.h"
#include "png_paper.h"

namespace zev::sim {
namespace {

using test::ink_box;
using test::ink_count;
using test::InkBox;
using test::Roll;

InkBox print_line(PngPaper& p, std::u32string_view text, const TextStyle& s = {},
                  Align align = Align::kLeft) {
  const int top = p.height();
  p.text(text, s);
  p.line_feed(align);
  return ink_box(p, top, -1, 0, p.width());
}

TEST(Layout, MarginAndPrintAreaPlaceAlignAndWrapTheText) {
  PngPaper p;
  p.set_layout({40, 120, -1});
  // Ten cells of 12 dots fill the area; the eleventh wraps onto a second line.
  const InkBox both = print_line(p, std::u32string(11, U'H'));
  EXPECT_GE(both.x0, 40);
  EXPECT_LE(both.x1, 160);
  EXPECT_EQ(p.height(), 2 * PngPaper::kLineSpacing);
  const InkBox centred = print_line(p, U"HH", {}, Align::kCenter);
  EXPECT_NEAR(centred.centre2(), 2 * 100, 4);  // the area's middle, not the paper's
  const InkBox right = print_line(p, U"HH", {}, Align::kRight);
  EXPECT_LE(right.x1, 160);
  EXPECT_GT(right.x1, 148);
  // A margin past the paper leaves room for one character, as does an area too narrow.
  PngPaper narrow;
  narrow.set_layout({1000, 1, -1});
  EXPECT_FALSE(print_line(narrow, U"H").empty());
}

TEST(Layout, LineSpacingSetsTheFeedButNeverBelowTheTallestCell) {
  struct Case {
    int spacing, feed;
    const char* why;
  };
  for (const Case c : {Case{-1, 30, "default: the cell and its gap, at least 30"},
                       Case{50, 50, "ESC 3 50"}, Case{10, 24, "less than the cell: the cell"},
                       Case{24, 24, "exactly the cell, as column images use it"}}) {
    PngPaper p;
    p.set_layout({0, 0, c.spacing});
    print_line(p, U"H");
    EXPECT_EQ(p.height(), c.feed) << c.why;
  }
}

TEST(Layout, TabsMoveThePenToTheNextStop) {
  PngPaper p;
  p.text(U"a", {});
  p.tab({24, 60}, {});
  p.text(U"b", {});
  p.tab({24, 60}, {});
  p.text(U"c", {});
  p.tab({24, 60}, {});  // no stop left: nothing happens
  p.text(U"d", {});
  p.line_feed(Align::kLeft);
  EXPECT_FALSE(ink_box(p, 0, -1, 24, 36).empty()) << "b at the first stop";
  EXPECT_TRUE(ink_box(p, 0, -1, 12, 24).empty()) << "blank between a and b";
  EXPECT_FALSE(ink_box(p, 0, -1, 60, 72).empty()) << "c at the second stop";
  EXPECT_FALSE(ink_box(p, 0, -1, 72, 84).empty()) << "d right after c";
  EXPECT_TRUE(ink_box(p, 0, -1, 84, PngPaper::kWidth).empty());
}

TEST(Layout, CharacterSpacingWidensEachCell) {
  PngPaper plain, spaced;
  TextStyle s;
  s.spacing = 6;
  const InkBox a = print_line(plain, U"HHHH");
  const InkBox b = print_line(spaced, U"HHHH", s);
  EXPECT_EQ(b.x0, a.x0);
  EXPECT_EQ(b.width(), a.width() + 3 * 6);
  s.width_mul = 2;  // the spacing doubles with the width
  PngPaper wide;
  EXPECT_GT(print_line(wide, U"HH", s).width(), 24 + 12 + 12);
}

TEST(Layout, TurnedSlantedAndUpsideDownText) {
  TextStyle turned, slanted, upside;
  turned.rotated = true;
  slanted.italic = true;
  upside.upside_down = true;
  PngPaper a, b, c, d;
  const InkBox upright = print_line(a, U"|");
  const InkBox rotated = print_line(b, U"|", turned);
  EXPECT_GT(upright.height(), 2 * upright.width());
  EXPECT_GT(rotated.width(), 2 * rotated.height()) << "a tall stroke lies down when turned";
  // Slanted: the top of an upright stroke lands further right than its foot.
  print_line(c, U"|", slanted);
  const InkBox top = ink_box(c, upright.y0, upright.y0 + 4),
               foot = ink_box(c, upright.y1 - 4, upright.y1);
  EXPECT_GT(top.centre2(), foot.centre2() + 4);
  // Upside down, a line printed at the left ends at the right, the T's bar at the bottom.
  const InkBox t = print_line(d, U"T", upside);
  EXPECT_GE(t.x0, PngPaper::kWidth - 12);
  const int bar = ink_count(d, t.y1 - 3, t.y1), stem = ink_count(d, t.y0, t.y0 + 3);
  EXPECT_GT(bar, 2 * stem);
}

TEST(Layout, BitImagesAreInTheLineAndClippedToTheArea) {
  Roll r;
  r.paper.set_layout({0, 0, 24});
  Bitmap band{24, 24, std::vector<uint8_t>(24 * 24, 1)};
  r.paper.bit_image(band);
  r.paper.text(U"H", {});
  r.paper.line_feed(Align::kLeft);
  r.paper.bit_image(band);
  r.paper.line_feed(Align::kLeft);
  // Two 24-dot bands meet without a gap; the text follows the image on its line.
  EXPECT_EQ(r.paper.height(), 48);
  EXPECT_EQ(ink_count(r.paper, 0, 48, 0, 24), 24 * 48);
  EXPECT_FALSE(ink_box(r.paper, 0, 24, 24, 36).empty());
  // A band wider than the paper is cut at its edge, with a note.
  Bitmap wide{500, 24, std::vector<uint8_t>(500 * 24, 1)};
  r.paper.bit_image(wide);
  r.paper.line_feed(Align::kLeft);
  EXPECT_EQ(ink_count(r.paper, 48, 72), PngPaper::kWidth * 24);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("clipped to 384"), std::string::npos);
}

TEST(Layout, PulsesAndTheBuzzerAreMarkedAtTheRightEdge) {
  PngPaper p;
  print_line(p, U"H");
  p.mark(Mark::kDrawerPulse);
  const int at = p.height();
  print_line(p, U"H");
  p.mark(Mark::kBuzzer);
  const int w = p.width();
  EXPECT_EQ(ink_count(p, at, at + 8, w - 8, w), 64) << "a filled square for the drawer";
  const int y = p.height();
  p.feed_dots(8, Align::kLeft);
  EXPECT_EQ(ink_count(p, y, y + 8, w - 8, w), 28) << "a hollow square for the buzzer";
  EXPECT_TRUE(ink_box(p, y, y + 8, 0, w - 8).empty());
}

TEST(Layout, EightyMillimetrePaperIs576DotsWide) {
  PngPaper p({}, PngPaper::kWidth80);
  EXPECT_EQ(p.width(), 576);
  EXPECT_EQ(p.bytes_per_row(), 72);
  // Font A holds 48 characters a line on it.
  print_line(p, std::u32string(48, U'H'));
  EXPECT_EQ(p.height(), PngPaper::kLineSpacing);
  const InkBox r = print_line(p, U"HH", {}, Align::kRight);
  EXPECT_GT(r.x1, 576 - 12);
  EXPECT_LE(r.x1, 576);
  // Any other width is taken as 58 mm paper.
  EXPECT_EQ(PngPaper({}, 500).width(), 384);
}

}  // namespace
}  // namespace zev::sim
