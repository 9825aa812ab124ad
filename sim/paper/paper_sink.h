// SPDX-License-Identifier: MIT
// What the virtual printer's ESC/POS interpreter hands to whatever draws the paper.
// The interpreter decodes commands and keeps the print modes; a sink only draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zev::sim {

enum class Align { kLeft = 0, kCenter = 1, kRight = 2 };

// The character fonts: A 12 x 24 dots, B 9 x 17, C 8 x 16.
enum class Font { kA = 0, kB = 1, kC = 2 };
constexpr int font_cell_width(Font f) { return f == Font::kA ? 12 : f == Font::kB ? 9 : 8; }
constexpr int font_cell_height(Font f) { return f == Font::kA ? 24 : f == Font::kB ? 17 : 16; }

// Print modes in force for a run of text (ESC !, ESC M, ESC E, ESC -, ESC 4, ESC SP, ESC {,
// ESC V, GS B, GS !).
struct TextStyle {
  Font font = Font::kA;
  bool emphasized = false;   // ESC ! bit 3 (or ESC E)
  int underline = 0;         // 0 off, 1 one dot, 2 two dots
  bool reverse = false;      // GS B: white on black
  int width_mul = 1;         // GS ! high nibble + 1, 1..8
  int height_mul = 1;        // GS ! low nibble + 1, 1..8
  bool italic = false;       // ESC 4: slanted
  bool upside_down = false;  // ESC {: the line turned by 180 degrees
  bool rotated = false;      // ESC V: each character turned 90 degrees clockwise
  int spacing = 0;           // ESC SP: blank dots right of each character, times width_mul
};

// Code points that stand for user-defined characters (ESC &): this base, plus the font times
// 256, plus the character code. The paper draws them from the dots it was given for them.
constexpr char32_t kUserCharacterBase = 0xF000;

// The print area and line spacing in force (GS L, GS W, ESC 2, ESC 3), in dots.
struct Layout {
  int left_margin = 0;
  int print_width = 0;    // 0: from the margin to the paper's right edge
  int line_spacing = -1;  // -1: the default, the tallest cell plus a gap and at least 30
};

// Human-readable text position of a linear barcode (GS H).
enum class HriPosition { kNone = 0, kAbove = 1, kBelow = 2, kBoth = 3 };

// Linear symbologies of GS k (second form, m = 65..73).
enum class LinearSymbology {
  kUpcA,
  kUpcE,
  kEan13,
  kEan8,
  kCode39,
  kItf,
  kCodabar,
  kCode93,
  kCode128
};

struct LinearBarcode {
  LinearSymbology symbology = LinearSymbology::kCode128;
  std::string data;  // bytes as sent (CODE128 still carries its {A / {B / {C code-set selectors)
  int height = 162;  // GS h, dots
  int module_width = 3;  // GS w
  HriPosition hri = HriPosition::kNone;
  bool hri_font_b = false;  // GS f
};

enum class SymbolKind {
  kPdf417,
  kQrModel1,
  kQrModel2,
  kMaxiCode,
  kDataBarStacked,
  kMicroQr,
  kDataMatrix
};

// A two-dimensional symbol printed with GS ( k ... fn 81, with the settings stored before it.
struct Symbol2D {
  SymbolKind kind = SymbolKind::kQrModel2;
  std::string data;     // the stored bytes, unchanged
  int module_size = 3;  // PDF417 module width, QR module size, DataBar module width
  int pdf_columns = 0;  // 0 automatic
  int pdf_rows = 0;     // 0 automatic
  int pdf_row_height = 3;
  int maxicode_mode = 2;  // 2..6
  // QR, Micro QR: 0 L, 1 M, 2 Q, 3 H. PDF417: 0..8 the level, -1 automatic.
  int error_level = 0;
  // PDF417 error correction as a share of the data codewords, in tenths (1..40); 0 when the
  // level above holds.
  int pdf_ratio = 0;
  bool pdf_truncated = false;
};

// A black-and-white picture, one byte per dot (1 = ink), row after row.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;
  bool at(int x, int y) const { return dots[static_cast<size_t>(y) * width + x] != 0; }
};

// What a printer does without printing that the paper notes at its edge.
enum class Mark { kDrawerPulse, kBuzzer };

// The print area of page mode (ESC W), in dots from the paper's left edge and the page's top.
// A width of 0 reaches the paper's right edge; a height of 0 ends the page below what is
// printed on it.
struct PageArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Page mode's print directions (ESC T): where the first line starts and which way it runs.
enum class PageDirection {
  kLeftToRight = 0,  // from the upper left, lines downwards
  kBottomToTop = 1,  // from the lower left, characters upwards
  kRightToLeft = 2,  // from the lower right, upside down
  kTopToBottom = 3,  // from the upper right, characters downwards
};

enum class Axis { kHorizontal, kVertical };

// The drawing side of the paper roll. All calls come from the interpreter's thread. The calls
// with a body are later additions: a sink that draws only text, images and symbols may leave
// them out.
class PaperSink {
 public:
  virtual ~PaperSink() = default;

  // Adds decoded characters to the line buffer in the given style.
  virtual void text(std::u32string_view chars, const TextStyle& style) = 0;
  // Prints the line buffer (aligned as given) and feeds one line of the current line height.
  virtual void line_feed(Align align) = 0;
  // Prints the line buffer and feeds the paper by the given number of dot rows (ESC J, ESC d n).
  virtual void feed_dots(int dots, Align align) = 0;
  // Form feed: prints the line buffer and moves to the next print position.
  virtual void form_feed(Align align) = 0;
  // GS v 0: bytes_per_row x rows bytes, MSB leftmost, 1 = black. scale_x/scale_y from m.
  virtual void raster(const std::vector<uint8_t>& dots, int bytes_per_row, int rows, Align align,
                      int scale_x, int scale_y) = 0;
  virtual void barcode(const LinearBarcode& code, Align align) = 0;
  virtual void symbol(const Symbol2D& symbol, Align align) = 0;
  // ESC @: clears the line buffer (modes are the interpreter's business).
  virtual void reset() = 0;

  // The print area or line spacing changed; it holds from the next line on.
  virtual void set_layout(const Layout&) {}
  // HT: moves on in the line buffer to the first of `stops` (dots from the start of the print
  // area, ascending) past what the line holds; without one, nothing happens.
  virtual void tab(const std::vector<int>& /*stops*/, const TextStyle&) {}
  // ESC *: a bit image that is part of the line, printed with it.
  virtual void bit_image(const Bitmap&) {}
  // GS V, ESC i, ESC m: prints the line buffer and cuts the paper; what follows is a new page.
  virtual void cut(bool /*partial*/) {}
  // ESC p, DLE DC4 1, BEL, ESC B, ESC ( A: a drawer pulse or a sound, noted on the paper.
  virtual void mark(Mark) {}
  // A job has ended (its connection closed): prints the line buffer, and what the page holds
  // becomes a page of its own, as after a cut but without a cut line. An empty page stays.
  virtual bool end_page() { return false; }  // true when it made a page
  // ESC e, ESC K: prints the line buffer, then feeds the paper back by `dots` rows (never above
  // the top of the page), so that what follows prints over what came before.
  virtual void feed_back(int /*dots*/, Align align) { feed_dots(0, align); }
  // GS T 0, DLE DC4 8: the line buffer is dropped unprinted.
  virtual void discard_line() {}
  // ESC $, ESC \ (horizontal, in the line) and GS $, GS \ (vertical, page mode only): moves
  // the print position to `dots` from the start of the line or page, or by `dots` when
  // relative. In standard mode the position moves forward only.
  virtual void move(Axis /*axis*/, int /*dots*/, bool /*relative*/) {}
  // ESC &: the dots of user-defined character `code` (kUserCharacterBase and on).
  virtual void define_character(char32_t /*code*/, const Bitmap&) {}

  // Page mode. ESC L starts a page (and ESC W, ESC T change its area and direction: the line
  // buffer goes onto the page first, and the position moves to the new start); what is printed
  // then is laid out on the page instead of the roll. ESC FF prints the page and keeps it
  // (`keep`), FF prints it and ends page mode; CAN clears it; ESC S (drop_page) and ESC @ end
  // page mode without printing it.
  virtual void begin_page(const PageArea&, PageDirection) {}
  virtual void print_page(bool /*keep*/) {}
  virtual void clear_page() {}
  virtual void drop_page() {}
};

}  // namespace zev::sim
