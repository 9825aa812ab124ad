// SPDX-License-Identifier: MIT
// The virtual printer's paper: a roll 384 dots wide (58 mm paper, 203 dpi) or 576 (80 mm) that
// grows as it is printed on, with text, images, barcodes and symbols drawn onto it, cut into
// pages, written out as PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paper_sink.h"

namespace zev::sim {

class GlyphSource;

// Page mode's page, laid out beside the roll: one byte per dot, the paper's width wide.
struct PageModeBuffer {
  std::vector<uint8_t> dots;
  int rows = 0;
  PageArea area;  // the print area in force, resolved to the paper
  PageDirection direction = PageDirection::kLeftToRight;
  bool sized = false;  // an area height was given: the page prints whole
  bool inked = false;  // something drawn on it since it began or was cleared
  int x = 0, y = 0;    // the print position within the area, in the direction's own axes
  int logical_width() const;
  int logical_height() const;
};

// Nothing here is locked: the owner makes every call, write_png included, from one thread at
// a time.
class PngPaper : public PaperSink {
 public:
  using Log = std::function<void(const std::string&)>;

  // The print width of 58 mm paper, the default, and of 80 mm paper.
  static constexpr int kWidth = 384;
  static constexpr int kWidth80 = 576;
  // The tallest single raster image or symbol drawn: a two-byte row count at double height.
  static constexpr int kMaxItemDots = 2 * 65535;
  // The longest roll kept in memory, about 130 m of paper; drawing stops there.
  static constexpr int kMaxRollDots = 1 << 20;
  // Line spacing when nothing taller is on the line, and the gap under the tallest cell.
  static constexpr int kLineSpacing = 30;
  static constexpr int kLineGap = 6;

  explicit PngPaper(Log log = {}, int width = kWidth);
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
  void set_layout(const Layout& layout) override;
  void tab(const std::vector<int>& stops, const TextStyle& style) override;
  void bit_image(const Bitmap& image) override;
  // Draws a dashed line (with a gap in its middle for a partial cut) under what was printed
  // and starts a new, empty page.
  void cut(bool partial) override;
  // A small square at the right edge of the paper: filled for a drawer pulse, hollow for the
  // buzzer. Until something is printed after a cut, it goes at the foot of the page just cut.
  void mark(Mark what) override;
  bool end_page() override;
  void feed_back(int dots, Align align) override;
  void discard_line() override;
  void move(Axis axis, int dots, bool relative) override;
  void define_character(char32_t code, const Bitmap& dots) override;
  void begin_page(const PageArea& area, PageDirection direction) override;
  void print_page(bool keep) override;
  void clear_page() override;
  void drop_page() override;

  // Page mode's print area when ESC W gave none: the paper's width and this height; such a
  // page prints only as far as something is drawn on it.
  static constexpr int kDefaultPageHeight = 1600;
  // The tallest page laid out in page mode.
  static constexpr int kMaxPageHeight = 8192;

  // With the paper out nothing more is drawn or fed, as on a real printer; the text that
  // arrives meanwhile is dropped.
  void set_paper_end(bool out) { paper_end_ = out; }
  bool paper_end() const { return paper_end_; }

  // Writes the latest page as a 1-bit greyscale PNG (black ink on white paper): the page in
  // progress, or the page just cut while nothing is printed on the next (feeds do not count).
  // A path with one number conversion (%d, %03d) gets the page's number (from 1); one with a
  // bad conversion is refused. An empty page is written as one white row. The file is made
  // for the owner only (0600) and replaces a regular file whole or not at all; a link, a FIFO,
  // a device or a folder at the path is left alone. False (and a note) when the file cannot
  // be written.
  bool write_png(const std::string& path) const;
  // Why write_png leaves `path` alone: a symbolic link, a FIFO, a device or a folder there;
  // empty for a regular file or nothing.
  static std::string refusal(const std::string& path);
  // The page in progress, or the last page cut (`last_cut`), as write_png writes it.
  std::vector<uint8_t> page_png(bool last_cut) const;
  // `pattern` with its one number conversion filled in with `page`; the pattern as it stands
  // when it has none (%% is a percent sign); nothing for any other % sequence or for more
  // than one conversion.
  static std::optional<std::string> page_path(const std::string& pattern, int page);

  int width() const { return width_; }
  int bytes_per_row() const { return bytes_per_row_; }
  // Pages cut so far; the page in progress is number pages_cut() + 1.
  int pages_cut() const { return pages_cut_; }
  // Dot rows printed or fed so far on the page in progress.
  int height() const { return height_; }
  // True for ink; false outside the page in progress.
  bool dot(int x, int y) const;
  // Row y packed MSB first (leftmost dot in bit 7), 1 = ink, bytes_per_row() bytes.
  const uint8_t* row(int y) const {
    return bits_.data() + static_cast<size_t>(y) * static_cast<size_t>(bytes_per_row_);
  }
  // The page in progress as 8-bit grey, one byte per dot (0 ink, 255 paper), width() x height().
  std::vector<uint8_t> grey() const;
  // The last page cut, as 8-bit grey width() x last_page_height() (empty before the first cut).
  std::vector<uint8_t> last_page_grey() const;
  int last_page_height() const { return last_height_; }

 private:
  // A character, a blank stretch (tab) or a bit image in the line buffer.
  struct Cell {
    char32_t ch = U' ';
    std::u32string marks;  // combining marks drawn over the character (Thai vowels, tones)
    TextStyle style;
    int gap = 0;                          // a tab's blank width, when > 0
    std::shared_ptr<const Bitmap> image;  // ESC * bit image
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
  void draw_glyph(const Cell& c, int x, int top, int w, int h);
  void turn_band(int y0, int rows);
  void advance(int rows);
  void finish_page();  // the page in progress becomes the last page cut
  int line_advance(int tallest) const;
  void draw_image(int x0, int w, int h, const std::function<bool(int, int)>& ink);
  // The rows of the page in progress: as far as anything was printed, fed or fed back over.
  int page_rows() const;
  // Page mode: the line buffer drawn onto the page at the print position (wrapped at the
  // area's edge), without moving on to the next line; returns the tallest cell of its last line.
  int page_flush();
  void page_advance(int rows);
  // An image, barcode or symbol placed at the print position; the position moves below it.
  void page_place(int w, int h, const std::function<bool(int, int)>& ink);
  void page_plot(int x, int y, bool ink);
  static int cell_width(const Cell& c);
  static int cell_height(const Cell& c);
  static int glyph_width(const TextStyle& s);
  static int glyph_height(const TextStyle& s);
  int area_left() const;
  int area_width() const;
  int aligned_x(int width, Align align) const;
  int line_width() const;

  Log log_;
  std::unique_ptr<GlyphSource> glyphs_;
  int width_;
  int bytes_per_row_;
  Layout layout_;
  std::vector<uint8_t> bits_;
  int height_ = 0;
  int marks_bottom_ = 0;  // rows a mark below height_ needs on the page
  bool inked_ = false;    // anything printed on the page in progress
  bool paper_end_ = false;
  bool roll_full_ = false;
  std::vector<Cell> line_;
  int bottom_ = 0;  // the lowest row reached before a feed back
  std::map<char32_t, Bitmap> user_glyphs_;
  std::optional<PageModeBuffer> page_;
  // While set, drawing goes through it instead of onto the roll (page mode).
  std::function<void(int, int, bool)> target_;
  int pages_cut_ = 0;
  std::vector<uint8_t> last_bits_;  // the last page cut
  int last_height_ = 0;
};

}  // namespace zev::sim
