// SPDX-License-Identifier: MIT
// The library calls the tool makes, behind an interface: one printer handle of include/zev.h
// at a time. The tool's program binds it to the library (library_api.cpp); the tool's unit
// tests bind it to a fake printer. Strings are UTF-8, numbers are zev.h's named constants.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zev::cli {

using RowProgress = std::function<void(uint64_t done, uint64_t total)>;

class Api {
 public:
  virtual ~Api() = default;
  // zev_open: opens the printer on the port and keeps its handle until close.
  virtual int32_t open(const std::string& port, uint32_t timeout_ms) = 0;
  // zev_close of the printer open; nothing when none is.
  virtual int32_t close() = 0;
  // zev_error_message: the library's words for the last failed call on the printer open, or
  // for the last failed open when none is.
  virtual std::string error_message() = 0;
  // zev_status: asks the printer; zev_get_state: what the last exchange left.
  virtual int32_t status(int32_t& state, int32_t& battery) = 0;
  virtual int32_t get_state(int32_t& state) = 0;
  // zev_raw: sends command; reads up to *reply_length bytes into reply, storing the count read.
  virtual int32_t raw(const uint8_t* command, uint32_t length, uint8_t* reply,
                      uint32_t* reply_length) = 0;
  virtual int32_t print_text(const std::string& text, int32_t align, int32_t attributes,
                             int32_t size) = 0;
  virtual int32_t set_code_table(int32_t table) = 0;
  virtual int32_t set_international_set(int32_t set) = 0;
  virtual int32_t line_feed(int32_t lines) = 0;
  virtual int32_t next_position() = 0;
  virtual int32_t print_bitmap(const std::string& path, int32_t width, int32_t align,
                               int32_t level) = 0;
  virtual int32_t print_barcode(const std::string& data, int32_t symbology, int32_t height,
                                int32_t width, int32_t align, int32_t hri) = 0;
  // zev_print_image: a PNG, JPEG, GIF or BMP file at a width (dots, ZEV_BITMAP_FULL_WIDTH or
  // ZEV_BITMAP_OWN_WIDTH) with a dithering (ZEV_DITHER_...); progress, where not empty, is
  // told the rows of the print done of all of them (zev_set_progress_handler) meanwhile.
  virtual int32_t print_image(const std::string& path, int32_t width, int32_t align,
                              int32_t dither, const RowProgress& progress) = 0;
  // zev_image_check: ZEV_OK when the file's format and headers would print, else the result
  // print_image would give; needs no printer and decodes nothing.
  virtual int32_t image_check(const std::string& path) = 0;
  // zev_barcode_check: ZEV_OK when print_barcode would accept the data for the symbology,
  // ZEV_ERR_BARCODE otherwise; needs no printer and sends nothing.
  virtual int32_t barcode_check(const std::string& data, int32_t symbology) = 0;
  virtual int32_t card_arm() = 0;
  virtual int32_t card_cancel() = 0;
  // Three buffers of ZEV_ENCIPHERED_RECORD_SIZE bytes (a track takes ZEV_TRACK_SIZE).
  virtual int32_t card_read_tracks(uint8_t* track1, uint8_t* track2, uint8_t* track3) = 0;
  virtual int32_t card_read_full_track(uint8_t* buffer, uint32_t length) = 0;
};

}  // namespace zev::cli
