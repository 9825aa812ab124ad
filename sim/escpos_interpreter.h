// The printer's reading of its input stream: frames every ESC/POS command, keeps the print
// modes, draws through a PaperSink and reports the queries and card-reader commands it meets.
#pragma once

#include <cstddef>
#include <cstdint>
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

 private:
  enum class Run { kNone, kText, kNul, kLineFeed, kUnknown };

  // Reads one command (or a piece of a run) at the start of `in`; returns the bytes used, or 0
  // when the command is not complete yet.
  size_t step(const uint8_t* in, size_t n);
  size_t step_esc(const uint8_t* in, size_t n);
  size_t step_gs(const uint8_t* in, size_t n);
  size_t step_dle(const uint8_t* in, size_t n);
  size_t step_fs(const uint8_t* in, size_t n);
  size_t step_query(const uint8_t* in, size_t n);
  size_t step_driver_id(const uint8_t* in, size_t n);
  size_t step_raster(const uint8_t* in, size_t n);
  size_t step_barcode(const uint8_t* in, size_t n);
  size_t step_symbol(const uint8_t* in, size_t n);

  void add_to_run(Run kind, const uint8_t* bytes, size_t n);
  void end_run();
  void unknown(const uint8_t* bytes, size_t n);
  void reset_modes();
  bool drawing() const { return paper_ != nullptr && !paper_out_; }
  void log(std::string line) { host_.log(std::move(line)); }

  InterpreterHost& host_;
  PaperSink* paper_;
  bool paper_out_ = false;

  std::vector<uint8_t> buffer_;  // bytes not yet read as a whole command
  size_t discard_ = 0;           // payload bytes of a skipped oversized command still to drop
  bool skip_to_nul_ = false;     // dropping an oversized NUL-ended barcode up to its NUL

  Run run_ = Run::kNone;
  std::string run_bytes_;
  size_t run_count_ = 0;

  TextStyle style_;
  Align align_ = Align::kLeft;
  int code_table_ = 0;
  int intl_ = 0;
  int line_spacing_ = 30;  // dots per line for ESC d n; ESC 3 n sets it, ESC 2 restores it
  LinearBarcode barcode_;
  // Two-dimensional symbol memory and settings, by cn - 48: PDF417, QR, MaxiCode, DataBar.
  std::string stored_data_[4];
  bool stored_[4] = {};
  int pdf_columns_ = 0;
  int pdf_rows_ = 0;
  int pdf_row_height_ = 3;
  int pdf_module_ = 3;
  int qr_model_ = 2;
  int qr_module_ = 3;
  int maxicode_mode_ = 2;
  int databar_module_ = 2;
};

// Hex dump of bytes ("1F 5A 41"), at most `limit` bytes shown.
std::string hex_bytes(const uint8_t* bytes, size_t n, size_t limit = 32);

// Printable form of bytes for the log: quoted, control bytes as \xHH; bytes 80 to FF as \xHH
// too, unless `utf8` says they are UTF-8 text to be kept.
std::string quoted(std::string_view bytes, size_t limit = 64, bool utf8 = false);

}  // namespace zev::sim

namespace zev::sim {

// The identification block a genuine driver sends for the random bytes a and b, as the printer
// expects it; empty when a and b break the rule (outside 21..7E, or equal).
std::vector<uint8_t> expected_driver_id_block(uint8_t a, uint8_t b);

}  // namespace zev::sim
