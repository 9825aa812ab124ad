// SPDX-License-Identifier: MIT
// Page mode on the roll: what is printed is laid out in the print area in each of the four
// directions, at the positions it was moved to, and reaches the roll only when the page is
// printed, whole or as far as it was drawn.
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

struct DirectionCase {
  const char* name;
  PageDirection direction;
  // Where four characters of font A must land in a 200 x 100 area: the corner they start
  // from, and whether they run across (48 x 24) or up and down (24 x 48).
  bool right, bottom, across;
};
void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class PageDirections : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(PageDirections, TextStartsInItsCornerAndRunsItsWay) {
  const DirectionCase& c = GetParam();
  PngPaper p;
  p.text(U"above", TextStyle{});
  p.line_feed(Align::kLeft);
  const int top = p.height();
  p.begin_page(PageArea{0, 0, 200, 100}, c.direction);
  p.text(U"HHHH", TextStyle{});
  EXPECT_EQ(p.height(), top);  // nothing reaches the roll before the page is printed
  p.print_page(false);
  ASSERT_EQ(p.height(), top + 100);  // an area with a height prints whole
  const InkBox box = ink_box(p, top);
  ASSERT_FALSE(box.empty());
  EXPECT_LE(box.width(), c.across ? 48 : 24);
  EXPECT_LE(box.height(), c.across ? 24 : 48);
  EXPECT_GT(box.width(), c.across ? 36 : 12);
  EXPECT_GT(box.height(), c.across ? 12 : 36);
  EXPECT_EQ(box.x0 >= 200 - 48, c.right);
  EXPECT_EQ(box.x1 <= 48, !c.right);
  EXPECT_EQ(box.y0 - top >= 100 - 48, c.bottom);
  EXPECT_EQ(box.y1 - top <= 48, !c.bottom);
  // The page is gone: what follows prints on the roll in standard mode again.
  p.text(U"after", TextStyle{});
  p.line_feed(Align::kLeft);
  EXPECT_FALSE(ink_box(p, top + 100).empty());
}

INSTANTIATE_TEST_SUITE_P(
    All, PageDirections,
    ::testing::Values(DirectionCase{"LeftToRight", PageDirection::kLeftToRight, false, false, true},
                      DirectionCase{"BottomToTop", PageDirection::kBottomToTop, false, true, false},
                      DirectionCase{"RightToLeft", PageDirection::kRightToLeft, true, true, true},
                      DirectionCase{"TopToBottom", PageDirection::kTopToBottom, true, false,
                                    false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Page, PositionsPlaceWhatFollowsAndAreKeptInsideTheArea) {
  PngPaper p;
  p.begin_page(PageArea{40, 0, 300, 120}, PageDirection::kLeftToRight);
  p.move(Axis::kVertical, 60, false);
  p.move(Axis::kHorizontal, 100, false);
  p.text(U"H", TextStyle{});
  p.move(Axis::kHorizontal, 50, true);  // 100 + 12 + 50
  p.text(U"H", TextStyle{});
  p.move(Axis::kVertical, 5000, false);  // past the area: held at its edge, nothing drawn there
  p.text(U"H", TextStyle{});
  p.print_page(false);
  ASSERT_EQ(p.height(), 120);
  const InkBox first = ink_box(p, 0, -1, 0, 40 + 112);
  const InkBox second = ink_box(p, 0, -1, 40 + 112, PngPaper::kWidth);
  EXPECT_GE(first.x0, 40 + 100);
  EXPECT_GE(first.y0, 60);
  EXPECT_LE(first.y1, 84);
  EXPECT_GE(second.x0, 40 + 162);
  EXPECT_LE(second.x1, 40 + 174);
  EXPECT_GE(second.y0, 60);
}

TEST(Page, KeptPrintedClearedAndDropped) {
  PngPaper p;
  p.begin_page(PageArea{0, 0, 100, 40}, PageDirection::kLeftToRight);
  p.text(U"HH", TextStyle{});
  p.print_page(true);  // ESC FF: printed, and kept for another copy
  p.print_page(true);
  ASSERT_EQ(p.height(), 80);
  EXPECT_EQ(ink_count(p, 0, 40), ink_count(p, 40, 80));
  EXPECT_GT(ink_count(p, 0, 40), 0);
  p.clear_page();  // CAN: the page is blank again
  p.print_page(true);
  EXPECT_EQ(p.height(), 120);
  EXPECT_EQ(ink_count(p, 80, 120), 0);
  p.text(U"dropped", TextStyle{});
  p.drop_page();  // ESC S: page mode ends and the page is not printed
  p.line_feed(Align::kLeft);
  EXPECT_EQ(ink_count(p, 120), 0);
}

TEST(Page, ACutWhileAPageIsLaidOutLeavesItsTextOnThePage) {
  PngPaper p;
  p.begin_page(PageArea{0, 0, 200, 50}, PageDirection::kLeftToRight);
  p.text(U"HH", TextStyle{});
  p.cut(false);
  ASSERT_EQ(p.pages_cut(), 1);
  // The page cut holds only the cut line: two rows of dashes.
  const std::vector<uint8_t> cut_page = p.last_page_grey();
  int inked_rows = 0;
  for (int y = 0; y < p.last_page_height(); ++y) {
    bool ink = false;
    for (int x = 0; x < PngPaper::kWidth; ++x)
      ink = ink || cut_page[static_cast<size_t>(y) * PngPaper::kWidth + x] == 0;
    inked_rows += ink;
  }
  EXPECT_EQ(inked_rows, 2);
  p.print_page(false);
  EXPECT_EQ(p.height(), 50);
  EXPECT_FALSE(ink_box(p, 0, 24, 0, 24).empty());
}

TEST(Page, WithoutAnAreaHeightThePagePrintsAsFarAsItIsDrawn) {
  PngPaper p;
  p.begin_page(PageArea{}, PageDirection::kLeftToRight);
  p.text(U"one", TextStyle{});
  p.line_feed(Align::kLeft);
  p.text(U"two", TextStyle{});
  p.print_page(false);
  EXPECT_GT(p.height(), 24 + PngPaper::kLineSpacing - 8);
  EXPECT_LE(p.height(), 24 + PngPaper::kLineSpacing);
  EXPECT_FALSE(ink_box(p, PngPaper::kLineSpacing).empty());  // the second line is there
}

TEST(Page, ImagesAndBarcodesArePlacedAtThePositionAndTheNextLineGoesBelow) {
  PngPaper p;
  p.begin_page(PageArea{0, 0, 384, 200}, PageDirection::kLeftToRight);
  p.move(Axis::kHorizontal, 64, false);
  p.raster(std::vector<uint8_t>(2 * 10, 0xFF), 2, 10, Align::kCenter, 1, 1);
  p.text(U"H", TextStyle{});
  p.print_page(false);
  const InkBox image = ink_box(p, 0, 10);
  EXPECT_EQ(image.x0, 64);
  EXPECT_EQ(image.x1, 80);
  const InkBox text = ink_box(p, 10);
  EXPECT_GE(text.y0, 10);
  EXPECT_LT(text.x0, 12);  // the line below starts at the area's left edge
}

}  // namespace
}  // namespace zev::sim
