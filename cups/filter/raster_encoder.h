// SPDX-License-Identifier: MIT
// The printer's commands for a job of raster pages. Rows go in one at a time and leave as
// GS v 0 bands of a few rows, so that memory stays one band however long the page; runs of
// white between them become paper feeds, and the white at a page's end is dropped. The
// encoder does no I/O: its bytes go to the sink as they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zev::cups {

class RasterEncoder {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;

  // The longest raster command, its head included. A link lost inside a command leaves the
  // printer waiting for the rest of it, and it takes the next bytes that come as pixel data:
  // the 255 zero bytes with which every opening handshake begins then complete the command
  // (as white) before the handshake's first query, so that the next open works.
  static constexpr uint32_t kMaxCommandBytes = 255;
  // The rows of one raster command for rows of `row_bytes` bytes: 3 at 576 dots, 5 at 384.
  static uint32_t band_rows(uint32_t row_bytes);
  // White runs of this many rows or more go out as a feed instead of white raster rows.
  static constexpr uint32_t kFeedGapRows = 24;
  // The density steps the printer takes either side of its standard setting.
  static constexpr int32_t kDensitySteps = 6;

  explicit RasterEncoder(Sink sink);

  // Resets the printer (ESC @) and, when given, selects a print density from -6 (lightest)
  // to +6 (darkest), 0 standard; values beyond are held to that range.
  void begin_job(std::optional<int32_t> density);
  // A page `width` dots wide (1 and up), centred when it is narrower than the print width.
  void begin_page(uint32_t width, bool centred);
  // One row of (width + 7) / 8 bytes, eight dots a byte, the leftmost in the top bit, 1 black.
  void add_row(const uint8_t* dots);
  // Ends the page: what is left of the band goes out; trailing white rows are dropped.
  void end_page();
  // Feeds the paper `dots` rows (ESC J, in steps of at most 255).
  void feed(uint32_t dots);

 private:
  void flush_band();
  void put_rows(const uint8_t* dots, uint32_t rows);
  void emit(std::initializer_list<uint8_t> bytes);

  Sink sink_;
  uint32_t row_bytes_ = 0;
  std::vector<uint8_t> band_;  // band_rows() rows, after the command's 8 head bytes
  uint32_t band_limit_ = 0;    // band_rows() of this page's rows
  uint32_t band_rows_ = 0;
  uint32_t white_rows_ = 0;  // white rows seen and not yet sent
};

}  // namespace zev::cups
