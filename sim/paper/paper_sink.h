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

// Print modes in force for a run of text (ESC !, GS B, GS !).
struct TextStyle {
  bool font_b = false;      // 9 x 17 cell instead of 12 x 24
  bool emphasized = false;  // ESC ! bit 3 (or ESC E)
  int underline = 0;        // 0 off, 1 one dot, 2 two dots
  bool reverse = false;     // GS B: white on black
  int width_mul = 1;        // GS ! high nibble + 1, 1..8
  int height_mul = 1;       // GS ! low nibble + 1, 1..8
};

// Human-readable text position of a linear barcode (GS H).
enum class HriPosition { kNone = 0, kAbove = 1, kBelow = 2, kBoth = 3 };

// Linear symbologies of GS k (second form, m = 65..73).
enum class LinearSymbology { kUpcA, kUpcE, kEan13, kEan8, kCode39, kItf, kCodabar, kCode93, kCode128 };

struct LinearBarcode {
  LinearSymbology symbology = LinearSymbology::kCode128;
  std::string data;  // bytes as sent (CODE128 still carries its {A / {B / {C code-set selectors)
  int height = 162;  // GS h, dots
  int module_width = 3;  // GS w
  HriPosition hri = HriPosition::kNone;
  bool hri_font_b = false;  // GS f
};

enum class SymbolKind { kPdf417, kQrModel1, kQrModel2, kMaxiCode, kDataBarStacked };

// A two-dimensional symbol printed with GS ( k ... fn 81, with the settings stored before it.
struct Symbol2D {
  SymbolKind kind = SymbolKind::kQrModel2;
  std::string data;      // the stored bytes, unchanged
  int module_size = 3;   // PDF417 module width, QR module size, DataBar module width
  int pdf_columns = 0;   // 0 automatic
  int pdf_rows = 0;      // 0 automatic
  int pdf_row_height = 3;
  int maxicode_mode = 2;  // 2..6
};

// The drawing side of the paper roll. All calls come from the interpreter's thread.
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
};

}  // namespace zev::sim
