// The virtual printer's paper: a 384-dot roll (203 dpi, 48 mm) that grows as it is printed
// on, with text, raster images, barcodes and symbols drawn onto it, written out as PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paper_sink.h"

namespace zev::sim {

class GlyphSource;

// Nothing here is locked: the owner makes every call, write_png included, from one thread at
// a time.
class PngPaper : public PaperSink {
 public:
  using Log = std::function<void(const std::string&)>;

  static constexpr int kWidth = 384;
  static constexpr int kBytesPerRow = kWidth / 8;
  // The tallest single raster image or symbol drawn: a two-byte row count at double height.
  static constexpr int kMaxItemDots = 2 * 65535;
  // The longest roll kept in memory, about 130 m of paper; drawing stops there.
  static constexpr int kMaxRollDots = 1 << 20;
  // Line spacing when nothing taller is on the line, and the gap under the tallest cell.
  static constexpr int kLineSpacing = 30;
  static constexpr int kLineGap = 6;

  explicit PngPaper(Log log = {});
  ~PngPaper() override;
  PngPaper(const PngPaper&) = delete;
  PngPaper& operator=(const PngPaper&) = delete;

  void text(std::u32string_view chars, const TextStyle& style) override;
  void line_feed(Align align) override;
  void feed_dots(int dots, Align align) override;
  void form_feed(Align align) override;
  void raster(const std::vector<uint8_t>& dots, int bytes_per_row, int rows, Align align,
              int scale_x, int scale_y) override;
  void barcode(const LinearBarcode& code, Align align) override;
  void symbol(const Symbol2D& symbol, Align align) override;
  void reset() override;

  // With the paper out nothing more is drawn or fed, as on a real printer; the text that
  // arrives meanwhile is dropped.
  void set_paper_end(bool out) { paper_end_ = out; }
  bool paper_end() const { return paper_end_; }

  // Writes the roll so far as a 1-bit greyscale PNG (black ink on white paper). An empty roll
  // is written as one white row. A regular file is replaced whole or not at all. False (and
  // a note) when the file cannot be written.
  bool write_png(const std::string& path) const;

  int width() const { return kWidth; }
  // Dot rows printed or fed so far.
  int height() const { return height_; }
  // True for ink; false outside the roll.
  bool dot(int x, int y) const;
  // Row y packed MSB first (leftmost dot in bit 7), 1 = ink, kBytesPerRow bytes.
  const uint8_t* row(int y) const { return bits_.data() + static_cast<size_t>(y) * kBytesPerRow; }
  // The roll as 8-bit grey, one byte per dot (0 ink, 255 paper), width() x height().
  std::vector<uint8_t> grey() const;

 private:
  struct Cell {
    char32_t ch;
    TextStyle style;
  };

  void note(const std::string& text) const;
  bool reserve(int rows);
  void set(int x, int y, bool ink);
  void fill(int x, int y, int w, int h, bool ink);
  // Prints the line buffer, wrapped at the paper width; returns the tallest cell of the
  // last printed line (0 when the buffer was empty) after feeding every line but the last.
  int print_lines(Align align);
  // Prints what the line buffer holds, if anything, as a line feed would.
  void flush_text(Align align);
  int draw_line(const std::vector<Cell>& cells, Align align);
  int draw_text_at(const std::vector<Cell>& cells, int x0, int y0, int tallest);
  void advance(int rows);
  void draw_image(int x0, int w, int h, const std::function<bool(int, int)>& ink);
  static int cell_width(const TextStyle& s);
  static int cell_height(const TextStyle& s);
  static int aligned_x(int width, Align align);

  Log log_;
  std::unique_ptr<GlyphSource> glyphs_;
  std::vector<uint8_t> bits_;
  int height_ = 0;
  bool paper_end_ = false;
  bool roll_full_ = false;
  std::vector<Cell> line_;
};

}  // namespace zev::sim
