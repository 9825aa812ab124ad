// SPDX-License-Identifier: MIT
// Character cells for the paper: FreeType renders DejaVu Sans Mono fitted to the printer's
// 12 x 24 and 9 x 17 cells (times the size multipliers) as 1-bit dot masks, cached.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace zev::sim {

// One rendered cell: width x height dots, row after row, 1 = ink.
struct GlyphCell {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;
  bool at(int x, int y) const { return dots[static_cast<size_t>(y) * width + x] != 0; }
};

class GlyphSource {
 public:
  using Log = std::function<void(const std::string&)>;

  explicit GlyphSource(Log log);
  ~GlyphSource();
  GlyphSource(const GlyphSource&) = delete;
  GlyphSource& operator=(const GlyphSource&) = delete;

  // The cell of one character. Characters the font lacks (and all characters when no font
  // could be loaded) come back as an outlined box, so the line keeps its layout.
  const GlyphCell& cell(char32_t ch, bool bold, int cell_width, int cell_height);

 private:
  struct Faces;
  GlyphCell render(char32_t ch, bool bold, int cell_width, int cell_height);

  Log log_;
  std::unique_ptr<Faces> faces_;
  std::map<std::tuple<char32_t, bool, int, int>, GlyphCell> cache_;
};

}  // namespace zev::sim
