// SPDX-License-Identifier: MIT
// A paper that keeps only the characters of each printed line, for tests that look at what the
// interpreter decodes rather than at the dots.
#pragma once

#include <string>
#include <vector>

#include "sim/paper/paper_sink.h"

namespace zev::sim::test {

struct TextLines : PaperSink {
  std::vector<std::u32string> lines{{}};
  void text(std::u32string_view chars, const TextStyle&) override { lines.back() += chars; }
  void line_feed(Align) override { lines.emplace_back(); }
  void feed_dots(int, Align) override {}
  void form_feed(Align) override {}
  void raster(const std::vector<uint8_t>&, int, int, Align, int, int) override {}
  void barcode(const LinearBarcode&, Align) override {}
  void symbol(const Symbol2D&, Align) override {}
  void reset() override {}
};

}  // namespace zev::sim::test
