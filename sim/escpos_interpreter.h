// SPDX-License-Identifier: MIT
// The printer's reading of its input stream: frames every command of its set to its full length
// by one table (escpos_commands.cpp), keeps the print modes, draws through a PaperSink and
// reports the queries and card-reader commands it meets. The commands are read by family:
// escpos_text.cpp (text, modes, layout, feeds, page mode), escpos_graphics.cpp (images),
// escpos_symbols.cpp (barcodes, two-dimensional symbols) and escpos_control.cpp (status, card
// reader, cut, pulse and the device's own queries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "paper/paper_sink.h"

namespace zev::sim {

// Something the printer has to act on, found at a command boundary of the stream.
enum class DeviceRequest {
  kVersion,         // GS I A: firmware version text
  kReaderSetting,   // ESC M I: card-reader type
  kOption,          // 08 5E 45 ...: card-reader option
  kTrackSetting,    // 08 4D 53 ... 34 n: track setting of track `arg`
  kStatus,          // DLE EOT n: status byte n = `arg`
  kBattery,         // `arg` 1: DLE DC4 07 05, `arg` 2: GS I b 00
  kArm,             // ESC M H/E/B: `arg` the letter
  kDisarm,          // `arg` 0x04 for EOT, 'c' for ESC M c
  kFormFeed,        // FF: the paper moved to the next print position
  kPaperSensor,     // GS r 1, ESC v: paper sensor status
  kDrawerStatus,    // GS r 2, ESC u: drawer kick connector status
  kPrinterId,       // GS I n (n not 65 nor 98): printer information `arg` = n
  kCut,             // GS V, ESC i, ESC m: the paper was cut, `arg` 1 when partially
  kProcessId,       // GS ( H fn 48: the process ID response; `arg` d1 d2 d3 d4, d1 highest
  kPowerOff,        // DLE DC4 2 1 8: the power-off notice
  kBuffersCleared,  // DLE DC4 8 1 3 20 1 6 2 8: the clear response
};

class InterpreterHost {
 public:
  virtual ~InterpreterHost() = default;
  // One decoded line per command or run of text.
  virtual void log(std::string line) = 0;
  virtual void request(DeviceRequest what, int arg) = 0;
};

// What a command does, as the command list says: it changes the paper, it answers (or acts on
// the card reader), it is decoded into the log only, or it is framed and logged by name.
enum class Handling { kDrawn, kAnswered, kLogged, kFramed };

// How the parameters after a command's introducer are counted.
enum class Shape : uint8_t {
  kFixed,           // `params` bytes
  kOptionalByte,    // one more byte when it is not above `params` (ESC 4 [0|1], GS I b [00])
  kLength16,        // `params` bytes, then pL pH and that many bytes (GS ( x, ESC ( x, FS ( x)
  kLength32,        // p1 p2 p3 p4 and that many bytes (GS 8 L)
  kBitImage,        // ESC * m nL nH, then columns of 1 (m 0, 1) or 3 (m 32, 33) bytes
  kRaster,          // GS v 0 m xL xH yL yH, then x * y bytes
  kDownloadImage,   // GS * x y, then x * y * 8 bytes
  kNvImages,        // FS q n, then n images of xL xH yL yH and x * y * 8 bytes
  kUserCharacters,  // ESC & y c1 c2, then for each character x and y * x bytes
  kTabs,            // ESC D n1 ... nk NUL: up to 32 ascending positions
  kBarcode,         // GS k m: data up to NUL or a byte the symbology lacks, or n and n bytes
  kOldSymbol,       // ESC Z m n k dL dH, then that many bytes
  kQuery,           // 08 a b pL pH, then that many bytes (the device's own queries)
  kDriverId,        // 1F 5A a 1F 7C b ...: the driver identification block
  kCounter,         // GS C 0 n m, GS C 1 aL aH bL bH n r, GS C 2 nL nH, GS C ; n ; n ; n ; n ; n ;
  kNvMemory,        // FS g 1 m a1 a2 a3 a4 nL nH and that many bytes, FS g 2 m a1 a2 a3 a4 nL nH
  kCut,             // GS V m, or GS V m n for m 65, 66, 97, 98, 103, 104
  kStatusQuery,     // DLE EOT n, or DLE EOT n a for n 7 and 8
  kRealTime,        // DLE DC4 fn and the parameters of fn 1, 2, 3, 7, 8
};

class Interpreter;
struct Command;
using CommandHandler = void (Interpreter::*)(const Command&);

// One command of the set, named by its introducer. Where introducers overlap ("GS (" and
// "GS ( k"), the longest one that the bytes begin with names the command.
struct CommandEntry {
  std::string_view intro;  // the bytes that name it ("\x1b" "a")
  Shape shape;
  int params;  // see Shape
  Handling handling;
  const char* name;  // "ESC a": as the log and the command list show it
  const char* what;  // what it does, for the command list (and the log of framed ones)
  CommandHandler handler = nullptr;  // null: framed and logged by name only
};

// A complete command as it is handed to its family's reader.
struct Command {
  const CommandEntry* entry;
  const uint8_t* bytes;  // from its first byte
  size_t size;           // the bytes held: the whole command, or its head when it is too large
  size_t length;         // the whole command's length; bytes past `size` are dropped as they come
  const uint8_t* params() const { return bytes + entry->intro.size(); }
  size_t param_count() const { return size - entry->intro.size(); }
  uint8_t param(size_t i) const { return params()[i]; }
  bool whole() const { return size == length; }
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
  // ESC D takes up to 32 tab positions.
  static constexpr size_t kMaxTabs = 32;

  Interpreter(InterpreterHost& host, PaperSink* paper);

  // The command set, in the order of the command list.
  static std::span<const CommandEntry> commands();
  // The command whose introducer begins `bytes` (nullptr when none does, or when more bytes
  // must come to tell); `wait` says which.
  static const CommandEntry* find_command(const uint8_t* bytes, size_t n, bool* wait = nullptr);

  // Takes the next bytes of the stream. Complete commands are acted on at once; an incomplete
  // one waits for more bytes.
  void feed(const uint8_t* data, size_t size);
  // Ends a pending run of text or repeated bytes (the stream has gone quiet).
  void flush();
  // The stream has ended: ends a pending run and logs the bytes of an unfinished command.
  void finish();
  bool has_pending_run() const { return run_ != Run::kNone; }
  size_t pending_bytes() const { return buffer_.size(); }

  // While the paper is out nothing is drawn; commands are still read and logged, and each line
  // or picture held back is noted.
  void set_paper_out(bool out) { paper_out_ = out; }

  const TextStyle& style() const { return style_; }
  Align align() const { return align_; }
  int code_table() const { return code_table_; }
  int international_set() const { return intl_; }
  const Layout& layout() const { return layout_; }
  bool page_mode() const { return page_mode_; }

 private:
  enum class Run { kNone, kText, kNul, kLineFeed, kUnknown };
  // The length of a command, as its shape counts it.
  struct Extent {
    size_t length = 0;  // 0: more bytes must come to tell
    size_t held = 0;    // the bytes read as its head when it is too large to hold whole
  };
  static constexpr size_t kToItsEnd = static_cast<size_t>(-1);

  // Reads one command (or a piece of a run) at the start of `in`; returns the bytes used, or 0
  // when the command is not complete yet.
  size_t step(const uint8_t* in, size_t n);
  Extent measure(const CommandEntry& entry, const uint8_t* in, size_t n) const;
  void framed(const Command& c);

  // escpos_text.cpp
  void on_tab(const Command& c);
  void on_form_feed(const Command& c);
  void on_carriage_return(const Command& c);
  void on_cancel(const Command& c);
  void on_print_page(const Command& c);
  void on_spacing(const Command& c);
  void on_print_mode(const Command& c);
  void on_absolute_position(const Command& c);
  void on_relative_position(const Command& c);
  void on_vertical_position(const Command& c);
  void on_user_set(const Command& c);
  void on_define_characters(const Command& c);
  void on_cancel_character(const Command& c);
  void on_underline(const Command& c);
  void on_line_spacing(const Command& c);
  void on_italic(const Command& c);
  void on_emphasis(const Command& c);
  void on_feed(const Command& c);
  void on_page_mode(const Command& c);
  void on_standard_mode(const Command& c);
  void on_page_direction(const Command& c);
  void on_page_area(const Command& c);
  void on_font(const Command& c);
  void on_international_set(const Command& c);
  void on_rotation(const Command& c);
  void on_align(const Command& c);
  void on_code_table(const Command& c);
  void on_upside_down(const Command& c);
  void on_size(const Command& c);
  void on_reverse(const Command& c);
  void on_margin(const Command& c);
  void on_line_start(const Command& c);
  void on_tabs(const Command& c);
  void on_kanji(const Command& c);
  void horizontal_tab();
  void layout_changed();
  void note_content();
  void print_pending_line();
  // The alignment that the line being filled prints with.
  Align line_align() const { return line_started_ ? line_align_ : align_; }
  // escpos_graphics.cpp
  void on_bit_image(const Command& c);
  void on_raster(const Command& c);
  void on_graphics(const Command& c);
  void on_download_image(const Command& c);
  void on_print_download_image(const Command& c);
  void on_nv_define(const Command& c);
  void on_nv_print(const Command& c);
  void graphics_function(int fn, const uint8_t* p, size_t len);
  void print_image(const Bitmap& image, int scale_x, int scale_y);
  // escpos_symbols.cpp
  void on_barcode(const Command& c);
  void on_barcode_setting(const Command& c);
  void on_symbol(const Command& c);
  void on_old_symbol(const Command& c);
  void on_old_symbol_type(const Command& c);
  void print_symbol(const Symbol2D& s);
  // escpos_control.cpp
  void on_initialize(const Command& c);
  void on_bell(const Command& c);
  void on_disarm_byte(const Command& c);
  void on_reader(const Command& c);
  void on_pulse(const Command& c);
  void on_buzzer(const Command& c);
  void on_beeper(const Command& c);
  void on_cut(const Command& c);
  void on_gs_cut(const Command& c);
  void on_peripheral_status(const Command& c);
  void on_paper_status(const Command& c);
  void on_information(const Command& c);
  void on_battery(const Command& c);
  void on_gs_status(const Command& c);
  void on_process_id(const Command& c);
  void on_status(const Command& c);
  void on_realtime_request(const Command& c);
  void on_realtime(const Command& c);
  void on_query(const Command& c);
  void on_driver_id(const Command& c);
  void on_settings(const Command& c);
  void cut(bool partial, int feed);
  void mark(Mark what);

  void add_to_run(Run kind, const uint8_t* bytes, size_t n);
  void end_run();
  void unknown(const uint8_t* bytes, size_t n);
  void reset_modes();
  bool drawing() const { return paper_ != nullptr && !paper_out_; }
  // False, after a note, while the paper is out: what would be printed now is held back.
  bool printing_item();
  bool printing_line();
  void log(std::string line) { host_.log(std::move(line)); }
  // "ESC c 35 01 what": the command's name, its parameters in hex and a few words.
  void log_command(const Command& c, const std::string& what);

  InterpreterHost& host_;
  PaperSink* paper_;
  bool paper_out_ = false;

  std::vector<uint8_t> buffer_;  // bytes not yet read as a whole command
  size_t discard_ = 0;           // payload bytes of a skipped oversized command still to drop
  int skip_barcode_ = -1;        // dropping an oversized barcode of form A m up to its end
  int skip_nv_images_ = 0;       // images of an oversized FS q still to drop, after discard_

  Run run_ = Run::kNone;
  std::string run_bytes_;
  size_t run_count_ = 0;

  TextStyle style_;
  Align align_ = Align::kLeft;
  Align line_align_ = Align::kLeft;  // latched when the line's first character was placed
  bool line_started_ = false;        // something placed in the line since it was last printed
  bool line_on_paper_ = false;       // and some of it handed to the paper
  int code_table_ = 0;
  int intl_ = 0;
  Layout layout_;
  std::vector<int> tabs_;  // tab positions in characters (ESC D)
  // User-defined characters (ESC &) by font and code, used while ESC % 1 is in force.
  bool user_set_ = false;
  std::map<int, Bitmap> user_characters_;  // key: font << 8 | code
  bool page_mode_ = false;
  PageArea page_area_;
  int page_direction_ = 0;
  LinearBarcode barcode_;
  // Two-dimensional symbol memory and settings, by cn - 48: PDF417, QR, MaxiCode, DataBar.
  std::string stored_data_[4];
  bool stored_[4] = {};
  int pdf_columns_ = 0;
  int pdf_rows_ = 0;
  int pdf_row_height_ = 3;
  int pdf_module_ = 3;
  int pdf_level_ = -1;
  int pdf_ratio_ = 0;
  bool pdf_truncated_ = false;
  int qr_model_ = 2;
  int qr_module_ = 3;
  int qr_level_ = 0;
  int maxicode_mode_ = 2;
  int databar_module_ = 2;
  int old_symbol_type_ = 2;  // GS Z: 0 PDF417, 1 DataMatrix, 2 QR Code for ESC Z
  // Images kept by the printer: the graphics print buffer (GS ( L fn 112/113), download and NV
  // graphics by key code (fn 67/68/83/84), NV bit images by number (FS q) and the downloaded
  // bit image (GS *).
  Bitmap print_buffer_;
  int print_buffer_scale_x_ = 1, print_buffer_scale_y_ = 1;
  std::map<int, Bitmap> graphics_;   // key kc1 << 8 | kc2, NV keys with 0x10000 added
  std::map<int, Bitmap> nv_images_;  // FS q number 1..255
  Bitmap download_image_;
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

// The printable name of a handling in the command list: drawn, answered, logged, framed only.
const char* handling_word(Handling h);

// The command list as a Markdown section, one table per family, as sim/README.md holds it.
std::string command_list_markdown();

}  // namespace zev::sim
