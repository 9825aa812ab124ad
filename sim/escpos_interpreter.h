// SPDX-License-Identifier: MIT
// The printer's reading of its input stream: frames every ESC/POS command, keeps the print
// modes, draws through a PaperSink and reports the queries and card-reader commands it meets.
// The commands live by family: escpos_text.cpp (text, modes, layout, feeds),
// escpos_graphics.cpp (images), escpos_symbols.cpp (barcodes, two-dimensional symbols) and
// escpos_control.cpp (status, card reader, cut, pulse and the device's own queries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "paper/paper_sink.h"

namespace zev::sim {

// Something the printer has to act on, found at a command boundary of the stream.
enum class DeviceRequest {
  kVersion,        // GS I A: firmware version text
  kReaderSetting,  // ESC M I: card-reader type
  kOption,         // 08 5E 45 ...: card-reader option
  kTrackSetting,   // 08 4D 53 ... 34 n: track setting of track `arg`
  kStatus,         // DLE EOT n: status byte n = `arg`
  kBattery,        // `arg` 1: DLE DC4 07 05, `arg` 2: GS I b 00
  kArm,            // ESC M H/E/B: `arg` the letter
  kDisarm,         // `arg` 0x04 for EOT, 'c' for ESC M c
  kFormFeed,       // FF: the paper moved to the next print position
  kPaperSensor,    // GS r 1: paper sensor status
  kDrawerStatus,   // GS r 2: drawer kick connector status
  kPrinterId,      // GS I n (n not 65 nor 98): printer information `arg` = n
  kCut,            // GS V, ESC i, ESC m: the paper was cut, `arg` 1 when partially
};

class InterpreterHost {
 public:
  virtual ~InterpreterHost() = default;
  // One decoded line per command or run of text.
  virtual void log(std::string line) = 0;
  virtual void request(DeviceRequest what, int arg) = 0;
};

class Interpreter {
 public:
  // Oversized commands are skipped instead of buffered past these sizes.
  static constexpr size_t kMaxRasterBytes = 8u << 20;
  static constexpr size_t kMaxRasterRowBytes = 1024;
  static constexpr size_t kMaxBarcodeTextBytes = 1024;
  static constexpr size_t kMaxQueryParams = 4096;
  // Graphics (GS ( L, GS 8 L) and NV bit images (FS q) larger than this are skipped.
  static constexpr size_t kMaxGraphicsBytes = 1u << 20;
  // Stored graphics and NV images together, as a printer's memory holds them.
  static constexpr size_t kMaxStoredImageBytes = 4u << 20;

  Interpreter(InterpreterHost& host, PaperSink* paper);

  // Takes the next bytes of the stream. Complete commands are acted on at once; an incomplete
  // one waits for more bytes.
  void feed(const uint8_t* data, size_t size);
  // Ends a pending run of text or repeated bytes (the stream has gone quiet).
  void flush();
  // The stream has ended: ends a pending run and logs the bytes of an unfinished command.
  void finish();
  bool has_pending_run() const { return run_ != Run::kNone; }
  size_t pending_bytes() const { return buffer_.size(); }

  // While the paper is out nothing is drawn; commands are still read and logged.
  void set_paper_out(bool out) { paper_out_ = out; }

  const TextStyle& style() const { return style_; }
  Align align() const { return align_; }
  int code_table() const { return code_table_; }
  int international_set() const { return intl_; }
  const Layout& layout() const { return layout_; }

 private:
  enum class Run { kNone, kText, kNul, kLineFeed, kUnknown };
  // What a family's reader returns for a command that is not of its family.
  static constexpr size_t kNotMine = static_cast<size_t>(-1);

  // Reads one command (or a piece of a run) at the start of `in`; returns the bytes used, or 0
  // when the command is not complete yet.
  size_t step(const uint8_t* in, size_t n);
  size_t step_esc(const uint8_t* in, size_t n);
  size_t step_gs(const uint8_t* in, size_t n);
  size_t step_fs(const uint8_t* in, size_t n);

  // escpos_text.cpp
  size_t text_control(const uint8_t* in, size_t n);
  size_t text_esc(const uint8_t* in, size_t n);
  size_t text_gs(const uint8_t* in, size_t n);
  size_t text_fs(const uint8_t* in, size_t n);
  void horizontal_tab();
  void layout_changed();
  // escpos_graphics.cpp
  size_t graphics_esc(const uint8_t* in, size_t n);
  size_t graphics_gs(const uint8_t* in, size_t n);
  size_t graphics_fs(const uint8_t* in, size_t n);
  size_t step_raster(const uint8_t* in, size_t n);
  size_t step_bit_image(const uint8_t* in, size_t n);
  size_t step_graphics(const uint8_t* in, size_t n);
  void graphics_function(int fn, const uint8_t* p, size_t len);
  size_t step_nv_define(const uint8_t* in, size_t n);
  void print_image(const Bitmap& image, int scale_x, int scale_y);
  // escpos_symbols.cpp
  size_t symbols_gs(const uint8_t* in, size_t n);
  size_t step_barcode(const uint8_t* in, size_t n);
  size_t step_symbol(const uint8_t* in, size_t n);
  // escpos_control.cpp
  size_t control_byte(const uint8_t* in, size_t n);
  size_t control_esc(const uint8_t* in, size_t n);
  size_t control_gs(const uint8_t* in, size_t n);
  size_t step_dle(const uint8_t* in, size_t n);
  size_t step_query(const uint8_t* in, size_t n);
  size_t step_driver_id(const uint8_t* in, size_t n);
  void cut(bool partial, int feed);
  void mark(Mark what);

  void add_to_run(Run kind, const uint8_t* bytes, size_t n);
  void end_run();
  void unknown(const uint8_t* bytes, size_t n);
  void reset_modes();
  bool drawing() const { return paper_ != nullptr && !paper_out_; }
  void log(std::string line) { host_.log(std::move(line)); }
  // A command with a fixed count of parameter bytes that is only framed and logged:
  // "ESC c 35 01 what". 0 while the parameters have not all come.
  size_t logged(const char* intro, const uint8_t* in, size_t n, size_t params, const char* what);

  InterpreterHost& host_;
  PaperSink* paper_;
  bool paper_out_ = false;

  std::vector<uint8_t> buffer_;  // bytes not yet read as a whole command
  size_t discard_ = 0;           // payload bytes of a skipped oversized command still to drop
  bool skip_to_nul_ = false;     // dropping an oversized NUL-ended barcode up to its NUL
  int skip_nv_images_ = 0;       // images of an oversized FS q still to drop, after discard_

  Run run_ = Run::kNone;
  std::string run_bytes_;
  size_t run_count_ = 0;

  TextStyle style_;
  Align align_ = Align::kLeft;
  int code_table_ = 0;
  int intl_ = 0;
  Layout layout_;
  std::vector<int> tabs_;  // tab positions in characters (ESC D)
  LinearBarcode barcode_;
  // Two-dimensional symbol memory and settings, by cn - 48: PDF417, QR, MaxiCode, DataBar.
  std::string stored_data_[4];
  bool stored_[4] = {};
  int pdf_columns_ = 0;
  int pdf_rows_ = 0;
  int pdf_row_height_ = 3;
  int pdf_module_ = 3;
  int pdf_level_ = -1;
  bool pdf_truncated_ = false;
  int qr_model_ = 2;
  int qr_module_ = 3;
  int qr_level_ = 0;
  int maxicode_mode_ = 2;
  int databar_module_ = 2;
  // Images kept by the printer: the graphics print buffer (GS ( L fn 112/113), download and NV
  // graphics by key code (fn 67/68/83/84) and NV bit images by number (FS q).
  Bitmap print_buffer_;
  int print_buffer_scale_x_ = 1, print_buffer_scale_y_ = 1;
  std::map<int, Bitmap> graphics_;   // key kc1 << 8 | kc2, NV keys with 0x10000 added
  std::map<int, Bitmap> nv_images_;  // FS q number 1..255
  size_t stored_image_bytes_ = 0;
};

// Hex dump of bytes ("1F 5A 41"), at most `limit` bytes shown.
std::string hex_bytes(const uint8_t* bytes, size_t n, size_t limit = 32);

// Printable form of bytes for the log: quoted, control bytes as \xHH; bytes 80 to FF as \xHH
// too, unless `utf8` says they are UTF-8 text to be kept.
std::string quoted(std::string_view bytes, size_t limit = 64, bool utf8 = false);

// The identification block a genuine driver sends for the random bytes a and b, as the printer
// expects it; empty when a and b break the rule (outside 21..7E, or equal).
std::vector<uint8_t> expected_driver_id_block(uint8_t a, uint8_t b);

}  // namespace zev::sim
