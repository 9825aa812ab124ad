// SPDX-License-Identifier: MIT
// Printing: text with its mode blocks, paper feed, bitmaps and barcodes, each built by a pure
// builder and sent over the link, and the two text settings (code table, international set).
// It knows no printer state: the printer object gates each operation first.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/bitmap.h"
#include "print/progress.h"
#include "print/text_stream.h"

namespace zev {

class Printing {
 public:
  explicit Printing(Link& link) : link_(link) {}

  // Who is told the progress of images and bitmaps (rows of the print) and of raw sends
  // (bytes): empty for nobody. Set and used under the printer's call.
  void set_progress(ProgressObserver observer) { progress_ = std::move(observer); }
  const ProgressObserver& progress() const { return progress_; }

  // The code table (ESC t) and international character set (ESC R) that the next text is
  // printed with. Only their low byte is kept, as a signed 8-bit value: 200 reads back as -56
  // and goes out as C8.
  // Setting a table ends the automatic choice.
  void set_code_table(int32_t table) {
    code_table_.store(static_cast<int8_t>(table));
    choose_tables_.store(false);
  }
  void set_international_set(int32_t set) { international_set_.store(static_cast<int8_t>(set)); }
  int32_t code_table() const { return code_table_.load(); }
  int32_t international_set() const { return international_set_.load(); }
  // The automatic choice of code tables for the handles' text (their default), until a table
  // is set.
  void choose_code_tables() { choose_tables_.store(true); }
  bool choosing_code_tables() const { return choose_tables_.load(); }

  // The text of the 29 exports: the base-mode, alignment and size blocks, the driver
  // identification block, then the text in the code page of the code table, byte for byte
  // (applications embed commands in it): 0, or 300 when a block or the text went out short or
  // the text cannot be converted (nothing is sent then). A null text prints as the empty one.
  int32_t print_text(const char16_t* text, int32_t alignment, int32_t attribute, int32_t size);
  // The text of a handle, UTF-8, as print/text_stream.h builds it: in the tables chosen for
  // it or in the table set, no control byte in it but LF, CR and HT, in one write. With
  // ZEV_TEXT_CONTINUES in attribute the text goes on in the next call. 0 or 300.
  int32_t print_handle_text(const char* text, int32_t alignment, int32_t attribute, int32_t size);
  // Sends what a handle's text left open for its next piece still holds; 0 (nothing held) or
  // 300. Every other operation that prints runs this first, so that nothing is lost or
  // printed out of turn.
  int32_t end_text();
  // lines line feeds (none for 0 and below); 0 or 300.
  int32_t line_feed(int32_t lines);
  // One form feed; 0 or 300.
  int32_t next_position();
  // A BMP file scaled to the width (ZEV_BITMAP_FULL_WIDTH, ZEV_BITMAP_OWN_WIDTH or dots, at
  // most 384) and cut into dots by the level: 0, 300, 400, 401 or 404; when the file does
  // not load (400, 404), *message, where given, names it and says why.
  int32_t print_bitmap(const char16_t* path, int32_t width, int32_t alignment, int32_t level,
                       std::string* message = nullptr);
  // A PNG, JPEG, GIF or BMP file (UTF-8 path) scaled, dithered and sent as print_image of
  // print/image.h does it, through the link; on failure *message says why.
  int32_t print_image(const char* path, int32_t width, int32_t alignment, int32_t dither,
                      std::string* message);
  // A linear barcode or a two-dimensional symbol: 0, 300 or 500.
  int32_t print_barcode(const char* data, int32_t symbology, int32_t height, int32_t width,
                        int32_t alignment, int32_t text_position);

 private:
  int32_t send_text(const std::vector<uint8_t>& bytes);

  Link& link_;
  ProgressObserver progress_;
  // A bitmap's buffers and the thread that scales every other stripe of a large one
  // (platform/bitmap.h), kept from one bitmap to the next.
  platform::KeptMemory memory_;
  platform::HelperThread helper_;
  std::atomic<int8_t> code_table_{0};
  std::atomic<int8_t> international_set_{0};
  std::atomic<bool> choose_tables_{false};
  TextStream text_;  // a handle's text; used under the printer's call
};

}  // namespace zev
