// SPDX-License-Identifier: MIT
// Helpers that look at a rendered roll the way a person would: where the ink is, how much of
// it there is, and what a barcode reader makes of the picture.
#pragma once

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "png_paper.h"

namespace zev::sim::test {

// A roll that keeps the notes it logs.
struct Roll {
  std::vector<std::string> notes;
  PngPaper paper{[this](const std::string& s) { notes.push_back(s); }};
};

// The smallest rectangle holding all ink between rows y0 and y1 (exclusive); empty when none.
struct InkBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  // Centre doubled, so that odd widths stay exact.
  int centre2() const { return x0 + x1; }
};

inline InkBox ink_box(const PngPaper& p, int y0 = 0, int y1 = -1, int x0 = 0,
                      int x1 = PngPaper::kWidth) {
  if (y1 < 0) y1 = p.height();
  InkBox b{x1, y1, x0, y0};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!p.dot(x, y)) continue;
      b.x0 = std::min(b.x0, x);
      b.x1 = std::max(b.x1, x + 1);
      b.y0 = std::min(b.y0, y);
      b.y1 = std::max(b.y1, y + 1);
    }
  }
  if (b.x1 <= b.x0) return InkBox{};
  return b;
}

inline int ink_count(const PngPaper& p, int y0 = 0, int y1 = -1, int x0 = 0,
                     int x1 = PngPaper::kWidth) {
  if (y1 < 0) y1 = p.height();
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += p.dot(x, y) ? 1 : 0;
  }
  return n;
}

// Reads one barcode of the given format off the roll (or off rows y0..y1 of it). Pure mode
// tells the reader that the picture holds nothing but the symbol and white paper. CODABAR
// comes back with its start and stop characters, as they were sent.
inline ZXing::Result read_code(const PngPaper& p, ZXing::BarcodeFormat format, bool pure = false,
                               int y0 = 0, int y1 = -1) {
  if (y1 < 0) y1 = p.height();
  const std::vector<uint8_t> grey = p.grey();
  ZXing::DecodeHints hints;
  hints.setFormats(format).setTryHarder(true).setIsPure(pure).setReturnCodabarStartEnd(true);
  const ZXing::ImageView view(grey.data() + static_cast<size_t>(y0) * p.width(), p.width(), y1 - y0,
                              ZXing::ImageFormat::Lum);
  return ZXing::ReadBarcode(view, hints);
}

// A line of one dot rows packed as text ('#' ink, '.' paper), for readable failure messages.
inline std::string row_text(const PngPaper& p, int y, int x0 = 0, int x1 = PngPaper::kWidth) {
  std::string s;
  for (int x = x0; x < x1; ++x) s += p.dot(x, y) ? '#' : '.';
  return s;
}

}  // namespace zev::sim::test
