// SPDX-License-Identifier: MIT
// Layout of the paper roll: the line buffer and its wrapping, alignment and line spacing,
// raster images and symbols placed and clipped to the roll, and the PNG writer.
#include "png_paper.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "glyphs.h"
#include "symbols.h"

namespace zev::sim {

namespace {

// More buffered characters than this without a line feed are printed as they stand, so a
// stream that never feeds cannot hold memory without end.
constexpr size_t kMaxBufferedCells = 8192;
// Space between the bars of a barcode and its human-readable text.
constexpr int kHriGap = 2;

TextStyle sane(TextStyle s) {
  s.width_mul = std::clamp(s.width_mul, 1, 8);
  s.height_mul = std::clamp(s.height_mul, 1, 8);
  s.underline = std::clamp(s.underline, 0, 2);
  return s;
}

}  // namespace

PngPaper::PngPaper(Log log, int width)
    : log_(std::move(log)),
      glyphs_(std::make_unique<GlyphSource>([this](const std::string& s) { note(s); })),
      width_(width == kWidth80 ? kWidth80 : kWidth),
      bytes_per_row_(width_ / 8) {}

PngPaper::~PngPaper() = default;

void PngPaper::note(const std::string& text) const {
  if (log_) log_(text);
}

int PngPaper::glyph_width(const TextStyle& s) { return font_cell_width(s.font) * s.width_mul; }
int PngPaper::glyph_height(const TextStyle& s) { return font_cell_height(s.font) * s.height_mul; }

int PngPaper::cell_width(const Cell& c) {
  if (c.image) return c.image->width;
  if (c.gap > 0) return c.gap;
  return glyph_width(c.style) + c.style.spacing * c.style.width_mul;
}

int PngPaper::cell_height(const Cell& c) {
  if (c.image) return c.image->height;
  if (c.gap > 0) return 0;
  return glyph_height(c.style);
}

// A margin or print area that leaves no room for one character is widened to one, as the
// printer does.
constexpr int kOneCharacter = 12;

int PngPaper::area_left() const {
  if (page_) return 0;
  return std::clamp(layout_.left_margin, 0, width_ - kOneCharacter);
}

int PngPaper::area_width() const {
  if (page_) return page_->logical_width();
  const int room = width_ - area_left();
  if (layout_.print_width <= 0) return room;
  return std::clamp(layout_.print_width, kOneCharacter, room);
}

int PngPaper::aligned_x(int width, Align align) const {
  const int area = area_width();
  if (width >= area) return area_left();
  switch (align) {
    case Align::kCenter:
      return area_left() + (area - width) / 2;
    case Align::kRight:
      return area_left() + area - width;
    case Align::kLeft:
      break;
  }
  return area_left();
}

bool PngPaper::reserve(int rows) {
  if (rows > kMaxRollDots) {
    if (!roll_full_) note("the roll is full; nothing more is drawn");
    roll_full_ = true;
    return false;
  }
  const size_t need = static_cast<size_t>(rows) * bytes_per_row_;
  if (bits_.size() < need) bits_.resize(need, 0);
  return true;
}

void PngPaper::set(int x, int y, bool ink) {
  if (target_) {
    target_(x, y, ink);
    return;
  }
  if (x < 0 || x >= width_ || y < 0) return;
  if (static_cast<size_t>(y) * bytes_per_row_ >= bits_.size() && !reserve(y + 1)) return;
  uint8_t& byte = bits_[static_cast<size_t>(y) * bytes_per_row_ + static_cast<size_t>(x >> 3)];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  byte = ink ? (byte | bit) : (byte & ~bit);
  inked_ = inked_ || ink;
}

void PngPaper::fill(int x, int y, int w, int h, bool ink) {
  for (int yy = y; yy < y + h; ++yy) {
    const int right = target_ ? x + w : std::min(x + w, width_);
    for (int xx = std::max(x, 0); xx < right; ++xx) set(xx, yy, ink);
  }
}

void PngPaper::advance(int rows) {
  if (rows <= 0) return;
  const int target = static_cast<int>(std::min<long long>(static_cast<long long>(height_) + rows,
                                                          static_cast<long long>(kMaxRollDots)));
  if (target == kMaxRollDots && static_cast<long long>(height_) + rows > kMaxRollDots) {
    if (!roll_full_) note("the roll is full; nothing more is drawn");
    roll_full_ = true;
  }
  reserve(target);
  height_ = target;
}

int PngPaper::line_advance(int tallest) const {
  if (layout_.line_spacing < 0) return std::max(kLineSpacing, tallest + kLineGap);
  // A line never feeds less than its tallest cell, so lines are never printed over.
  return std::max(layout_.line_spacing, tallest);
}

int PngPaper::page_rows() const { return std::max({height_, bottom_, marks_bottom_}); }

bool PngPaper::dot(int x, int y) const {
  if (x < 0 || x >= width_ || y < 0 || y >= std::max(height_, bottom_)) return false;
  return (row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

namespace {

std::vector<uint8_t> grey_of(const std::vector<uint8_t>& bits, int width, int height) {
  const int bpr = width / 8;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((bits[static_cast<size_t>(y) * bpr + (x >> 3)] >> (7 - (x & 7))) & 1)
        out[static_cast<size_t>(y) * width + x] = 0;
  return out;
}

}  // namespace

std::vector<uint8_t> PngPaper::grey() const {
  std::vector<uint8_t> bits = bits_;
  const int rows = std::max(height_, bottom_);
  bits.resize(static_cast<size_t>(rows) * bytes_per_row_, 0);
  return grey_of(bits, width_, rows);
}

std::vector<uint8_t> PngPaper::last_page_grey() const {
  return grey_of(last_bits_, width_, last_height_);
}

// ---- text ------------------------------------------------------------------------------

void PngPaper::text(std::u32string_view chars, const TextStyle& style) {
  if (paper_end_ || roll_full_) return;
  const TextStyle s = sane(style);
  for (char32_t c : chars) {
    // A combining mark (a Thai vowel or tone above or below) goes over the character before.
    const bool combining =
        c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
    if (combining && !line_.empty() && line_.back().gap == 0 && !line_.back().image &&
        line_.back().marks.size() < 4) {
      line_.back().marks.push_back(c);
      continue;
    }
    if (line_.size() >= kMaxBufferedCells) {
      note("very long line without a line feed; printed as it stands");
      line_feed(Align::kLeft);
    }
    Cell cell;
    cell.ch = c;
    cell.style = s;
    line_.push_back(std::move(cell));
  }
}

int PngPaper::line_width() const {
  // The pen's place in the last line that the buffer will make, as print_lines wraps it.
  int width = 0;
  for (const Cell& c : line_) {
    const int w = cell_width(c);
    if (width > 0 && width + w > area_width()) width = 0;
    width += w;
  }
  return width;
}

void PngPaper::tab(const std::vector<int>& stops, const TextStyle& style) {
  if (paper_end_ || roll_full_ || line_.size() >= kMaxBufferedCells) return;
  const int pen = line_width() + (page_ ? page_->x : 0);
  for (int stop : stops) {
    if (stop <= pen) continue;
    if (stop > area_width()) break;  // past the print area: the tab is ignored
    Cell gap;
    gap.style = sane(style);
    gap.gap = stop - pen;
    line_.push_back(std::move(gap));
    return;
  }
}

void PngPaper::bit_image(const Bitmap& image) {
  if (paper_end_ || roll_full_ || image.width <= 0 || image.height <= 0) return;
  if (line_.size() >= kMaxBufferedCells) line_feed(Align::kLeft);
  // Columns past the print area are dropped, as the printer drops them.
  const int room = area_width() - line_width();
  if (room <= 0) {
    note("bit image of " + std::to_string(image.width) + " dots past the print area, dropped");
    return;
  }
  auto kept = std::make_shared<Bitmap>();
  if (image.width > room) {
    note("bit image " + std::to_string(image.width) + " dots wide, clipped to " +
         std::to_string(room));
    kept->width = room;
    kept->height = image.height;
    kept->dots.resize(static_cast<size_t>(room) * image.height);
    for (int y = 0; y < image.height; ++y)
      std::copy_n(image.dots.begin() + static_cast<std::ptrdiff_t>(y) * image.width, room,
                  kept->dots.begin() + static_cast<std::ptrdiff_t>(y) * room);
  } else {
    *kept = image;
  }
  Cell cell;
  cell.image = std::move(kept);
  line_.push_back(std::move(cell));
}

void PngPaper::draw_glyph(const Cell& c, int x, int top, int w, int h) {
  const TextStyle& s = c.style;
  const int gw = glyph_width(s), gh = glyph_height(s);
  const bool rev = s.reverse;
  if (rev) fill(x, top, w, h, true);
  // A turned character is drawn from the glyph of the turned cell's shape.
  auto put = [&](const GlyphCell& g) {
    for (int gy = 0; gy < g.height; ++gy) {
      for (int gx = 0; gx < g.width; ++gx) {
        if (!g.at(gx, gy)) continue;
        int px = gx, py = gy;
        if (s.rotated) {  // 90 degrees clockwise: the glyph's rows become columns from the right
          px = g.height - 1 - gy;
          py = gx;
        }
        // Italic leans the upper rows to the right: one dot for every six rows.
        if (s.italic) px += (gh - 1 - py) / 6;
        if (px < gw) set(x + px, top + py, !rev);
      }
    }
  };
  auto glyph = [&](char32_t ch) -> const GlyphCell& {
    return s.rotated ? glyphs_->cell(ch, s.emphasized, gh, gw)
                     : glyphs_->cell(ch, s.emphasized, gw, gh);
  };
  auto user = user_glyphs_.find(c.ch);
  if (user != user_glyphs_.end()) {
    // A user-defined character: its dots stretched over the cell (times the multipliers).
    const Bitmap& b = user->second;
    GlyphCell g{s.rotated ? gh : gw, s.rotated ? gw : gh, {}};
    g.dots.assign(static_cast<size_t>(g.width) * g.height, 0);
    for (int yy = 0; yy < g.height; ++yy)
      for (int xx = 0; xx < g.width; ++xx)
        if (b.width > 0 && b.height > 0 && b.at(xx * b.width / g.width, yy * b.height / g.height))
          g.dots[static_cast<size_t>(yy) * g.width + xx] = 1;
    put(g);
  } else {
    put(glyph(c.ch));
  }
  for (char32_t mark : c.marks) put(glyph(mark));
  // As on the printer, underline is not drawn under reversed or turned text.
  if (!rev && !s.rotated && s.underline > 0) fill(x, top + h - s.underline, w, s.underline, true);
}

int PngPaper::draw_text_at(const std::vector<Cell>& cells, int x0, int y0, int tallest) {
  int x = x0;
  for (const Cell& c : cells) {
    const int w = cell_width(c), h = cell_height(c);
    const int top = y0 + tallest - h;  // cells of one line share their bottom edge
    if (c.image) {
      const Bitmap& img = *c.image;
      for (int y = 0; y < img.height; ++y)
        for (int xx = 0; xx < img.width; ++xx)
          if (img.at(xx, y)) set(x + xx, top + y, true);
    } else if (c.gap == 0) {
      draw_glyph(c, x, top, w, h);
    }
    x += w;
  }
  return x;
}

void PngPaper::turn_band(int y0, int rows) {
  // Turns the rows of one line by 180 degrees within the print area.
  const int left = area_left(), right = left + area_width();
  std::vector<uint8_t> band;
  for (int y = y0; y < y0 + rows; ++y)
    for (int x = left; x < right; ++x) band.push_back(dot(x, y) || false);
  for (int y = y0; y < y0 + rows; ++y)
    for (int x = left; x < right; ++x) set(x, y, false);
  const int w = right - left;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x)
      if (band[static_cast<size_t>(y) * w + x]) set(right - 1 - x, y0 + rows - 1 - y, true);
}

int PngPaper::draw_line(const std::vector<Cell>& cells, Align align) {
  int width = 0, tallest = 0;
  for (const Cell& c : cells) {
    width += cell_width(c);
    tallest = std::max(tallest, cell_height(c));
  }
  // The rows must exist for dot() to see them while the line is turned.
  if (tallest > 0 && !reserve(height_ + tallest)) return tallest;
  const int saved = height_;
  height_ = std::max(height_, saved + tallest);
  draw_text_at(cells, aligned_x(width, align), saved, tallest);
  // Upside-down printing is a mode of the whole line, taken from its first character.
  if (!cells.empty() && cells.front().style.upside_down && tallest > 0) turn_band(saved, tallest);
  height_ = saved;
  return tallest;
}

int PngPaper::print_lines(Align align) {
  if (line_.empty()) return 0;
  std::vector<Cell> cells;
  int width = 0, tallest = 0;
  for (const Cell& c : line_) {
    const int w = cell_width(c);
    if (!cells.empty() && width + w > area_width()) {
      tallest = draw_line(cells, align);
      advance(line_advance(tallest));
      cells.clear();
      width = 0;
    }
    cells.push_back(c);
    width += w;
  }
  line_.clear();
  return draw_line(cells, align);
}

void PngPaper::line_feed(Align align) {
  if (paper_end_) return;
  if (page_) {
    page_advance(line_advance(page_flush()));
    return;
  }
  advance(line_advance(print_lines(align)));
}

void PngPaper::feed_dots(int dots, Align align) {
  if (paper_end_) return;
  const int n = std::clamp(dots, 0, kMaxItemDots);
  if (n != dots) note("feed of " + std::to_string(dots) + " dots held to " + std::to_string(n));
  if (page_) {
    page_advance(std::max(n, page_flush()));
    return;
  }
  // Printed text is never overprinted by what follows, even on a short feed.
  advance(std::max(n, print_lines(align)));
}

void PngPaper::flush_text(Align align) {
  const int tallest = print_lines(align);
  if (tallest > 0) advance(line_advance(tallest));
}

void PngPaper::form_feed(Align align) {
  if (paper_end_) return;
  if (page_) {
    const int tallest = page_flush();
    if (tallest > 0) page_advance(line_advance(tallest));
    return;
  }
  flush_text(align);
}

void PngPaper::feed_back(int dots, Align align) {
  if (paper_end_) return;
  const int n = std::clamp(dots, 0, kMaxItemDots);
  if (page_) {
    page_flush();
    page_->y = std::max(0, page_->y - n);
    page_->x = 0;
    return;
  }
  // The line prints where it stands; the paper then goes back, never above the page's top.
  const int tallest = print_lines(align);
  bottom_ = std::max({bottom_, height_ + tallest, height_});
  height_ = std::max(0, height_ - n);
}

void PngPaper::discard_line() { line_.clear(); }

void PngPaper::move(Axis axis, int dots, bool relative) {
  if (paper_end_ || roll_full_) return;
  if (page_) {
    page_flush();
    if (axis == Axis::kHorizontal)
      page_->x = std::clamp(relative ? page_->x + dots : dots, 0, page_->logical_width());
    else
      page_->y = std::clamp(relative ? page_->y + dots : dots, 0, page_->logical_height());
    return;
  }
  if (axis != Axis::kHorizontal || line_.size() >= kMaxBufferedCells) return;
  // In the line the position moves forward only, and not past the print area.
  const int pen = line_width();
  const int to = relative ? pen + dots : dots;
  if (to <= pen || to > area_width()) return;
  Cell gap;
  gap.gap = to - pen;
  line_.push_back(std::move(gap));
}

void PngPaper::define_character(char32_t code, const Bitmap& dots) { user_glyphs_[code] = dots; }

void PngPaper::reset() {
  line_.clear();
  layout_ = Layout{};
  page_.reset();
  user_glyphs_.clear();
}

// ---- page mode ------------------------------------------------------------------------

int PageModeBuffer::logical_width() const {
  const bool across =
      direction == PageDirection::kLeftToRight || direction == PageDirection::kRightToLeft;
  return across ? area.width : area.height;
}

int PageModeBuffer::logical_height() const {
  const bool across =
      direction == PageDirection::kLeftToRight || direction == PageDirection::kRightToLeft;
  return across ? area.height : area.width;
}

void PngPaper::page_plot(int x, int y, bool ink) {
  PageModeBuffer& p = *page_;
  if (x < 0 || y < 0 || x >= p.logical_width() || y >= p.logical_height()) return;
  const int w = p.area.width, h = p.area.height;
  int px = x, py = y;
  switch (p.direction) {
    case PageDirection::kLeftToRight:
      break;
    case PageDirection::kRightToLeft:
      px = w - 1 - x;
      py = h - 1 - y;
      break;
    case PageDirection::kBottomToTop:
      px = y;
      py = h - 1 - x;
      break;
    case PageDirection::kTopToBottom:
      px = w - 1 - y;
      py = x;
      break;
  }
  p.dots[static_cast<size_t>(p.area.y + py) * width_ + static_cast<size_t>(p.area.x + px)] = ink;
  p.inked = p.inked || ink;
}

int PngPaper::page_flush() {
  if (!page_ || line_.empty()) return 0;
  PageModeBuffer& p = *page_;
  target_ = [this](int x, int y, bool ink) { page_plot(x, y, ink); };
  std::vector<Cell> cells;
  int x = p.x, width = 0, tallest = 0;
  auto draw = [&] {
    tallest = 0;
    for (const Cell& c : cells) tallest = std::max(tallest, cell_height(c));
    draw_text_at(cells, x, p.y, tallest);
  };
  for (const Cell& c : line_) {
    const int w = cell_width(c);
    if (!cells.empty() && x + width + w > p.logical_width()) {
      draw();
      p.y += line_advance(tallest);
      cells.clear();
      x = 0;
      width = 0;
    }
    cells.push_back(c);
    width += w;
  }
  draw();
  target_ = nullptr;
  p.x = x + width;
  line_.clear();
  return tallest;
}

void PngPaper::page_advance(int rows) {
  page_->y = std::min(page_->y + rows, page_->logical_height());
  page_->x = 0;
}

void PngPaper::page_place(int w, int h, const std::function<bool(int, int)>& ink) {
  const int tallest = page_flush();
  if (tallest > 0) page_advance(line_advance(tallest));
  PageModeBuffer& p = *page_;
  for (int y = 0; y < h && p.y + y < p.logical_height(); ++y)
    for (int x = 0; x < w && p.x + x < p.logical_width(); ++x)
      if (ink(x, y)) page_plot(p.x + x, p.y + y, true);
  page_advance(h);
}

void PngPaper::begin_page(const PageArea& area, PageDirection direction) {
  if (page_) {
    page_flush();
  } else {
    flush_text(Align::kLeft);
  }
  // A page with nothing on it yet takes the new area alone (ESC W after ESC L).
  if (!page_ || !page_->inked) page_.emplace();
  PageModeBuffer& p = *page_;
  PageArea a;
  a.x = std::clamp(area.x, 0, width_ - 1);
  a.width = area.width > 0 ? std::min(area.width, width_ - a.x) : width_ - a.x;
  a.y = std::clamp(area.y, 0, kMaxPageHeight - 1);
  a.height = std::min(area.height > 0 ? area.height : kDefaultPageHeight, kMaxPageHeight - a.y);
  p.sized = p.sized || area.height > 0;
  p.area = a;
  p.direction = direction;
  if (p.rows < a.y + a.height) {
    p.rows = a.y + a.height;
    p.dots.resize(static_cast<size_t>(p.rows) * width_, 0);
  }
  p.x = p.y = 0;
}

void PngPaper::print_page(bool keep) {
  if (!page_ || paper_end_) return;
  page_flush();
  PageModeBuffer& p = *page_;
  int first = 0, last = p.rows;
  if (!p.sized) {
    // A page without an area height prints from where its direction starts to its last ink.
    int top = p.rows, bottom = -1;
    for (int y = 0; y < p.rows; ++y)
      for (int x = 0; x < width_; ++x)
        if (p.dots[static_cast<size_t>(y) * width_ + x]) {
          top = std::min(top, y);
          bottom = y;
        }
    const bool from_top =
        p.direction == PageDirection::kLeftToRight || p.direction == PageDirection::kTopToBottom;
    if (bottom < 0) {
      last = first = 0;
    } else if (from_top) {
      last = bottom + 1;
    } else {
      first = top;
    }
  }
  if (last > first && reserve(height_ + last - first)) {
    for (int y = first; y < last; ++y)
      for (int x = 0; x < width_; ++x)
        if (p.dots[static_cast<size_t>(y) * width_ + x]) set(x, height_ + y - first, true);
    advance(last - first);
  }
  if (keep) {
    p.x = p.y = 0;
  } else {
    page_.reset();
  }
}

void PngPaper::clear_page() {
  if (!page_) return;
  std::fill(page_->dots.begin(), page_->dots.end(), uint8_t{0});
  page_->inked = false;
  line_.clear();
  page_->x = page_->y = 0;
}

void PngPaper::drop_page() {
  page_.reset();
  line_.clear();
}

void PngPaper::set_layout(const Layout& layout) { layout_ = layout; }

// ---- pages -----------------------------------------------------------------------------

void PngPaper::cut(bool partial) {
  if (paper_end_) return;
  // In page mode the line being filled belongs to the page, which prints when it is printed.
  if (page_)
    page_flush();
  else
    flush_text(Align::kLeft);
  // The cut line: dashes of 8 dots across the paper, two rows, a little below the last print.
  advance(4);
  const int y = height_;
  for (int x = 0; x < width_; x += 12) {
    const bool in_gap = partial && std::abs(x + 4 - width_ / 2) < 24;
    if (!in_gap) fill(x, y, 8, 2, true);
  }
  advance(2);
  finish_page();
}

bool PngPaper::end_page() {
  if (paper_end_) return false;
  // A page being laid out in page mode stays there; the line it is filling stays with it.
  if (page_)
    page_flush();
  else
    flush_text(Align::kLeft);
  if (!inked_) return false;
  finish_page();
  return true;
}

void PngPaper::finish_page() {
  height_ = page_rows();
  ++pages_cut_;
  last_bits_ = std::move(bits_);
  last_bits_.resize(static_cast<size_t>(height_) * bytes_per_row_, 0);
  last_height_ = height_;
  bits_.clear();
  height_ = 0;
  bottom_ = 0;
  marks_bottom_ = 0;
  inked_ = false;
  roll_full_ = false;
}

void PngPaper::mark(Mark what) {
  if (paper_end_) return;
  constexpr int kSize = 8;
  const bool on_last = !inked_ && line_.empty() && pages_cut_ > 0;
  auto put = [&](std::vector<uint8_t>& bits, int top) {
    const size_t need = static_cast<size_t>(top + kSize) * bytes_per_row_;
    if (bits.size() < need) bits.resize(need, 0);
    for (int y = top; y < top + kSize; ++y)
      for (int x = width_ - kSize; x < width_; ++x) {
        const bool edge =
            y == top || y == top + kSize - 1 || x == width_ - kSize || x == width_ - 1;
        if (what == Mark::kDrawerPulse || edge)
          bits[static_cast<size_t>(y) * bytes_per_row_ + (x >> 3)] |=
              static_cast<uint8_t>(0x80 >> (x & 7));
      }
  };
  if (on_last) {
    // Nothing printed since the cut: the mark goes at the foot of the page just cut.
    put(last_bits_, std::max(0, last_height_ - kSize - 4));
    return;
  }
  if (!reserve(height_ + kSize)) return;
  put(bits_, height_);
  marks_bottom_ = std::max(marks_bottom_, height_ + kSize);
  inked_ = true;
}

// ---- images ----------------------------------------------------------------------------

void PngPaper::draw_image(int x0, int w, int h, const std::function<bool(int, int)>& ink) {
  if (roll_full_) return;
  const int visible = std::min(w, width_ - x0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < visible; ++x) {
      if (ink(x, y)) set(x0 + x, height_ + y, true);
    }
  }
  advance(h);
}

void PngPaper::raster(const std::vector<uint8_t>& dots, int bytes_per_row, int rows, Align align,
                      int scale_x, int scale_y) {
  if (paper_end_) return;
  if (bytes_per_row <= 0 || rows <= 0 || scale_x < 1 || scale_x > 8 || scale_y < 1 || scale_y > 8) {
    note("raster image of " + std::to_string(bytes_per_row) + " x " + std::to_string(rows) +
         " bytes at scale " + std::to_string(scale_x) + "x" + std::to_string(scale_y) + " refused");
    return;
  }
  const long long need = static_cast<long long>(bytes_per_row) * rows;
  if (static_cast<long long>(dots.size()) < need) {
    note("raster image data shorter than its size; refused");
    return;
  }
  const long long w = static_cast<long long>(bytes_per_row) * 8 * scale_x;
  const long long h = static_cast<long long>(rows) * scale_y;
  if (h > kMaxItemDots) {
    note("raster image " + std::to_string(h) + " dots tall refused");
    return;
  }
  auto ink = [&](int x, int y) {
    const int sx = x / scale_x, sy = y / scale_y;
    const uint8_t byte =
        dots[static_cast<size_t>(sy) * bytes_per_row + static_cast<size_t>(sx >> 3)];
    return ((byte >> (7 - (sx & 7))) & 1) != 0;
  };
  if (page_) {
    page_place(static_cast<int>(w), static_cast<int>(h), ink);
    return;
  }
  if (w > area_width())
    note("raster image " + std::to_string(w) + " dots wide, clipped to " +
         std::to_string(area_width()));
  const int width = static_cast<int>(std::min<long long>(w, area_width()));
  flush_text(align);
  draw_image(aligned_x(width, align), width, static_cast<int>(h), ink);
}

void PngPaper::barcode(const LinearBarcode& code, Align align) {
  if (paper_end_) return;
  std::optional<DotImage> img = draw_linear(code, [this](const std::string& s) { note(s); });
  if (!img) return;
  // As printers do, a barcode wider than the print area is not printed at all.
  if (img->width > area_width()) {
    note("barcode " + std::to_string(img->width) + " dots wide, wider than the print area (" +
         std::to_string(area_width()) + "): not printed");
    return;
  }
  if (page_) {
    const DotImage& bars = *img;
    page_place(bars.width, bars.height, [&](int x, int y) { return bars.at(x, y); });
    return;
  }
  flush_text(align);
  const int x0 = aligned_x(img->width, align);
  const int visible = img->width;

  TextStyle hri_style;
  hri_style.font = code.hri_font_b ? Font::kB : Font::kA;
  std::vector<Cell> hri;
  for (char c : img->hri) {
    Cell cell;
    cell.ch = static_cast<char32_t>(static_cast<unsigned char>(c));
    cell.style = hri_style;
    hri.push_back(std::move(cell));
  }
  const int hri_w = static_cast<int>(hri.size()) * glyph_width(hri_style);
  const int hri_h = glyph_height(hri_style);
  const int hri_x = x0 + std::max(0, (visible - hri_w) / 2);
  const bool above = code.hri == HriPosition::kAbove || code.hri == HriPosition::kBoth;
  const bool below = code.hri == HriPosition::kBelow || code.hri == HriPosition::kBoth;

  if (above && !hri.empty()) {
    draw_text_at(hri, hri_x, height_, hri_h);
    advance(hri_h + kHriGap);
  }
  const DotImage& bars = *img;
  draw_image(x0, std::min(bars.width, area_width()), bars.height,
             [&](int x, int y) { return bars.at(x, y); });
  if (below && !hri.empty()) {
    advance(kHriGap);
    draw_text_at(hri, hri_x, height_, hri_h);
    advance(hri_h);
  }
}

void PngPaper::symbol(const Symbol2D& sym, Align align) {
  if (paper_end_) return;
  std::optional<DotImage> img = draw_symbol(sym, [this](const std::string& s) { note(s); });
  if (!img) return;
  if (img->height > kMaxItemDots) {
    note("symbol " + std::to_string(img->height) + " dots tall refused");
    return;
  }
  if (img->width > area_width()) {
    note("symbol " + std::to_string(img->width) + " dots wide, wider than the print area (" +
         std::to_string(area_width()) + "): not printed");
    return;
  }
  const DotImage& s = *img;
  if (page_) {
    page_place(s.width, s.height, [&](int x, int y) { return s.at(x, y); });
    return;
  }
  flush_text(align);
  draw_image(aligned_x(s.width, align), s.width, s.height,
             [&](int x, int y) { return s.at(x, y); });
}

// ---- output ----------------------------------------------------------------------------

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void flush_nothing(png_structp) {}

// libpng reports errors by longjmp; keep that away from objects with destructors.
bool write_rows(png_structp png, png_infop info, int width, int height, const uint8_t* bits) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_invert_mono(png);  // 1 is ink here, black in PNG's 1-bit grey is 0
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(bits + static_cast<size_t>(y) * (width / 8)));
  png_write_end(png, nullptr);
  return true;
}

// A 1-bit PNG of `height` rows packed MSB first; empty when libpng fails.
std::vector<uint8_t> encode_png(int width, int height, const uint8_t* bits) {
  std::vector<uint8_t> out;
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.info) return {};
  png_set_write_fn(w.png, &out, append_bytes, flush_nothing);
  if (!write_rows(w.png, w.info, width, height, bits)) return {};
  return out;
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Puts `bytes` at `path` whole or not at all: written to `path`.part, made afresh for the
// owner only (a leftover or a link planted under that name is removed first, never
// followed), then renamed over `path`. On failure returns the reason.
std::string replace_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temp = path + ".part";
  struct stat st {};
  if (::lstat(temp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(temp.c_str());
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
  bool ok = write_all(fd, bytes);
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return "";
  const std::string why = path + ": " + std::strerror(errno);
  ::unlink(temp.c_str());
  return why;
}

}  // namespace

std::optional<std::string> PngPaper::page_path(const std::string& pattern, int page) {
  std::string out;
  bool converted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %d or %0Nd, N a digit or two: nothing else, and only once.
    size_t j = i + 1;
    const bool zeros = j < pattern.size() && pattern[j] == '0';
    if (zeros) ++j;
    int digits = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && j - i <= 3)
      digits = digits * 10 + (pattern[j++] - '0');
    if (converted || j >= pattern.size() || pattern[j] != 'd') return std::nullopt;
    std::string number = std::to_string(page);
    if (number.size() < static_cast<size_t>(digits))
      number.insert(0, static_cast<size_t>(digits) - number.size(), zeros ? '0' : ' ');
    out += number;
    converted = true;
    i = j;
  }
  return out;
}

std::string PngPaper::refusal(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "" : path + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  return "";
}

std::vector<uint8_t> PngPaper::page_png(bool last_cut) const {
  const int rows = last_cut ? last_height_ : page_rows();
  std::vector<uint8_t> blank;
  const uint8_t* bits = last_cut ? last_bits_.data() : bits_.data();
  if (rows == 0) {
    blank.assign(static_cast<size_t>(bytes_per_row_), 0);
    bits = blank.data();
  }
  return encode_png(width_, std::max(rows, 1), bits);
}

bool PngPaper::write_png(const std::string& pattern) const {
  // The latest page: the one in progress, unless nothing is printed on it since a cut (paper
  // fed out after a cut stays blank).
  const bool last = pages_cut_ > 0 && !inked_;
  const std::optional<std::string> named = page_path(pattern, last ? pages_cut_ : pages_cut_ + 1);
  if (!named) {
    note("cannot write " + pattern + ": the file name holds a % other than one %d");
    return false;
  }
  const std::string& path = *named;
  // Only a regular file is replaced: writing never follows a link or blocks on a FIFO.
  if (const std::string why = refusal(path); !why.empty()) {
    note("not written: " + why);
    return false;
  }
  const std::vector<uint8_t> png = page_png(last);
  const std::string why = png.empty() ? "cannot encode the page" : replace_file(path, png);
  if (!why.empty()) note("writing " + path + " failed: " + why);
  return why.empty();
}

}  // namespace zev::sim
