// SPDX-License-Identifier: MIT
// Streams drawn on the paper renderer as a person would look at the receipt: the alignment a
// line was begun with, a line fed back over, user-defined characters, page mode turned on its
// side, and nothing drawn while the paper is out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/escpos_interpreter.h"

#if defined(ZEV_HAVE_PAPER)
#include "png_paper.h"

namespace zev::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

struct Drawing : InterpreterHost {
  std::vector<std::string> lines;
  PngPaper paper;
  Interpreter interpreter{*this, &paper};
  void log(std::string line) override { lines.push_back(std::move(line)); }
  void request(DeviceRequest, int) override {}
  void print(const std::string& bytes) {
    interpreter.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    interpreter.finish();
  }
  // The ink's extent in rows y0 to y1 and columns x0 to x1: {left, top, right, bottom} + 1.
  std::vector<int> ink(int y0 = 0, int y1 = -1, int x0 = 0, int x1 = PngPaper::kWidth) const {
    if (y1 < 0) y1 = paper.height();
    std::vector<int> box = {x1, y1, -1, -1};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (paper.dot(x, y)) {
          box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
                 std::max(box[3], y + 1)};
        }
    return box;
  }
};

TEST(Drawing, ALineKeepsTheAlignmentItWasBegunWith) {
  Drawing d;
  d.print(
      "\x1b"
      "a\x02"
      "RIGHT"
      "\x1b"
      "a\x00\n"
      "left\n"s);
  const std::vector<int> first = d.ink(0, PngPaper::kLineSpacing);
  const std::vector<int> second = d.ink(PngPaper::kLineSpacing);
  EXPECT_GE(first[2], PngPaper::kWidth - 2);  // against the right edge
  EXPECT_GT(first[0], PngPaper::kWidth - 5 * 12 - 2);
  EXPECT_LT(second[0], 3);  // the next line, begun after ESC a 0, on the left
}

TEST(Drawing, FeedingBackPrintsOverTheLineBefore) {
  Drawing d;
  d.print(
      "AAAA\n\x1b"
      "e\x01"
      "____\n");
  // Two lines of text, one line's height of paper: the underscores sit in the first line.
  EXPECT_EQ(d.paper.height(), PngPaper::kLineSpacing);
  const std::vector<int> box = d.ink();
  EXPECT_LT(box[3], 24 + 1);
  EXPECT_GT(box[2], 3 * 12);
}

TEST(Drawing, UserDefinedCharactersAreDrawnWithTheirDots) {
  Drawing d;
  // 'A' as a block of 12 columns of 24 dots, and 'B' as a single column; then printed.
  std::string define =
      "\x1b&\x03"
      "AB\x0c";
  define += std::string(36, '\xff');
  define += "\x01";
  define += std::string(3, '\xff');
  d.print(define +
          "\x1b%\x01"
          "AB"
          "\x1b%\x00"
          "A\n"s);
  int block = 0, column = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 12; ++x) {
      block += d.paper.dot(x, y);
      column += d.paper.dot(12 + x, y);
    }
  EXPECT_EQ(block, 12 * 24);
  EXPECT_EQ(column, 24);
  // After ESC % 0 the font's own A: far less ink than the block.
  int plain = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 24; x < 36; ++x) plain += d.paper.dot(x, y);
  EXPECT_GT(plain, 10);
  EXPECT_LT(plain, 12 * 24 / 2);
}

TEST(Drawing, PageModeTurnedOnItsSidePrintsUpwardsInItsArea) {
  Drawing d;
  // A 200 x 120 area 40 dots in, direction 1 (bottom to top), text, then FF.
  d.print(
      "\x1bL\x1bW\x28\x00\x00\x00\xc8\x00\x78\x00\x1bT\x01"
      "SIDEWAYS\x0c"s);
  ASSERT_EQ(d.paper.height(), 120);
  const std::vector<int> box = d.ink();
  EXPECT_GE(box[0], 40);           // inside the area
  EXPECT_LE(box[2], 40 + 24);      // one character cell across, from its left edge
  EXPECT_GT(box[3] - box[1], 80);  // eight characters upwards
  EXPECT_GE(box[3], 120 - 3);      // from the bottom
  EXPECT_FALSE(d.interpreter.page_mode());
}

TEST(Drawing, NothingIsDrawnWhileThePaperIsOut) {
  Drawing d;
  d.interpreter.set_paper_out(true);
  d.print(
      "lost\n\x1d"
      "v0\x00\x01\x00\x01\x00\xff"s);
  EXPECT_EQ(d.paper.height(), 0);
  int held = 0;
  for (const std::string& line : d.lines) held += line == "not printed: paper end";
  EXPECT_EQ(held, 2);
}

}  // namespace
}  // namespace zev::sim
#endif
