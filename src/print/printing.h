// SPDX-License-Identifier: MIT
// Printing: text with its mode blocks, paper feed, bitmaps and barcodes, each built by a pure
// builder and sent over the link, and the two text settings (code table, international set).
// It knows no printer state: the printer object gates each operation first.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "link/link.h"

namespace zev {

class Printing {
 public:
  explicit Printing(Link& link) : link_(link) {}

  // The code table (ESC t) and international character set (ESC R) that the next text is
  // printed with. Only their low byte is kept, as a signed 8-bit value: 200 reads back as -56
  // and goes out as C8.
  void set_code_table(int32_t table) { code_table_.store(static_cast<int8_t>(table)); }
  void set_international_set(int32_t set) { international_set_.store(static_cast<int8_t>(set)); }
  int32_t code_table() const { return code_table_.load(); }
  int32_t international_set() const { return international_set_.load(); }

  // The base-mode, alignment and size blocks, the driver identification block, then the text
  // in the code page of the code table: 0, or 300 when a block or the text went out short or
  // the text cannot be converted (nothing is sent then). With text_only, every control byte
  // of the converted text but LF, CR and HT goes out as '?', so that text cannot carry
  // commands; otherwise the text goes out byte for byte. A null text prints as the empty one.
  int32_t print_text(const char16_t* text, int32_t alignment, int32_t attribute, int32_t size,
                     bool text_only);
  // lines line feeds (none for 0 and below); 0 or 300.
  int32_t line_feed(int32_t lines);
  // One form feed; 0 or 300.
  int32_t next_position();
  // A BMP file scaled to the width (ZEV_BITMAP_FULL_WIDTH, ZEV_BITMAP_OWN_WIDTH or dots, at
  // most 384) and cut into dots by the level: 0, 300, 400 or 401.
  int32_t print_bitmap(const char16_t* path, int32_t width, int32_t alignment, int32_t level);
  // A PNG, JPEG, GIF or BMP file (UTF-8 path) scaled, dithered and sent as print_image of
  // print/image.h does it, through the link; on failure *message says why.
  int32_t print_image(const char* path, int32_t width, int32_t alignment, int32_t dither,
                      std::string* message);
  // A linear barcode or a two-dimensional symbol: 0, 300 or 500.
  int32_t print_barcode(const char* data, int32_t symbology, int32_t height, int32_t width,
                        int32_t alignment, int32_t text_position);

 private:
  Link& link_;
  std::atomic<int8_t> code_table_{0};
  std::atomic<int8_t> international_set_{0};
};

}  // namespace zev
