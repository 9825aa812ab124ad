// Layout of the paper roll: the line buffer and its wrapping, alignment and line spacing,
// raster images and symbols placed and clipped to the roll, and the PNG writer.
#include "png_paper.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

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

PngPaper::PngPaper(Log log)
    : log_(std::move(log)),
      glyphs_(std::make_unique<GlyphSource>([this](const std::string& s) { note(s); })) {}

PngPaper::~PngPaper() = default;

void PngPaper::note(const std::string& text) const {
  if (log_) log_(text);
}

int PngPaper::cell_width(const TextStyle& s) { return (s.font_b ? 9 : 12) * s.width_mul; }
int PngPaper::cell_height(const TextStyle& s) { return (s.font_b ? 17 : 24) * s.height_mul; }

int PngPaper::aligned_x(int width, Align align) {
  if (width >= kWidth) return 0;
  switch (align) {
    case Align::kCenter:
      return (kWidth - width) / 2;
    case Align::kRight:
      return kWidth - width;
    case Align::kLeft:
      break;
  }
  return 0;
}

bool PngPaper::reserve(int rows) {
  if (rows > kMaxRollDots) {
    if (!roll_full_) note("the roll is full; nothing more is drawn");
    roll_full_ = true;
    return false;
  }
  const size_t need = static_cast<size_t>(rows) * kBytesPerRow;
  if (bits_.size() < need) bits_.resize(need, 0);
  return true;
}

void PngPaper::set(int x, int y, bool ink) {
  if (x < 0 || x >= kWidth || y < 0) return;
  if (static_cast<size_t>(y) * kBytesPerRow >= bits_.size() && !reserve(y + 1)) return;
  uint8_t& byte = bits_[static_cast<size_t>(y) * kBytesPerRow + static_cast<size_t>(x >> 3)];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  byte = ink ? (byte | bit) : (byte & ~bit);
}

void PngPaper::fill(int x, int y, int w, int h, bool ink) {
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = std::max(x, 0); xx < std::min(x + w, kWidth); ++xx) set(xx, yy, ink);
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

bool PngPaper::dot(int x, int y) const {
  if (x < 0 || x >= kWidth || y < 0 || y >= height_) return false;
  return (row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

std::vector<uint8_t> PngPaper::grey() const {
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * height_, 255);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (dot(x, y)) out[static_cast<size_t>(y) * kWidth + x] = 0;
    }
  }
  return out;
}

// ---- text ------------------------------------------------------------------------------

void PngPaper::text(std::u32string_view chars, const TextStyle& style) {
  if (paper_end_ || roll_full_) return;
  const TextStyle s = sane(style);
  for (char32_t c : chars) {
    if (line_.size() >= kMaxBufferedCells) {
      note("very long line without a line feed; printed as it stands");
      line_feed(Align::kLeft);
    }
    line_.push_back({c, s});
  }
}

int PngPaper::draw_text_at(const std::vector<Cell>& cells, int x0, int y0, int tallest) {
  int x = x0;
  for (const Cell& c : cells) {
    const int w = cell_width(c.style), h = cell_height(c.style);
    const int top = y0 + tallest - h;  // cells of one line share their bottom edge
    const bool rev = c.style.reverse;
    if (rev) fill(x, top, w, h, true);
    const GlyphCell& g = glyphs_->cell(c.ch, c.style.emphasized, w, h);
    for (int gy = 0; gy < g.height; ++gy) {
      for (int gx = 0; gx < g.width; ++gx) {
        if (g.at(gx, gy)) set(x + gx, top + gy, !rev);
      }
    }
    // As on the printer, underline is not drawn under reversed text.
    if (!rev && c.style.underline > 0)
      fill(x, top + h - c.style.underline, w, c.style.underline, true);
    x += w;
  }
  return x;
}

int PngPaper::draw_line(const std::vector<Cell>& cells, Align align) {
  int width = 0, tallest = 0;
  for (const Cell& c : cells) {
    width += cell_width(c.style);
    tallest = std::max(tallest, cell_height(c.style));
  }
  draw_text_at(cells, aligned_x(width, align), height_, tallest);
  return tallest;
}

int PngPaper::print_lines(Align align) {
  if (line_.empty()) return 0;
  std::vector<Cell> cells;
  int width = 0, tallest = 0;
  for (const Cell& c : line_) {
    const int w = cell_width(c.style);
    if (!cells.empty() && width + w > kWidth) {
      tallest = draw_line(cells, align);
      advance(std::max(kLineSpacing, tallest + kLineGap));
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
  const int tallest = print_lines(align);
  advance(tallest == 0 ? kLineSpacing : std::max(kLineSpacing, tallest + kLineGap));
}

void PngPaper::feed_dots(int dots, Align align) {
  if (paper_end_) return;
  const int n = std::clamp(dots, 0, kMaxItemDots);
  if (n != dots)
    note("feed of " + std::to_string(dots) + " dots held to " + std::to_string(n));
  // Printed text is never overprinted by what follows, even on a short feed.
  advance(std::max(n, print_lines(align)));
}

void PngPaper::flush_text(Align align) {
  const int tallest = print_lines(align);
  if (tallest > 0) advance(std::max(kLineSpacing, tallest + kLineGap));
}

void PngPaper::form_feed(Align align) {
  if (paper_end_) return;
  flush_text(align);
}

void PngPaper::reset() { line_.clear(); }

// ---- images ----------------------------------------------------------------------------

void PngPaper::draw_image(int x0, int w, int h, const std::function<bool(int, int)>& ink) {
  if (roll_full_) return;
  const int visible = std::min(w, kWidth - x0);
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
  if (w > kWidth) note("raster image " + std::to_string(w) + " dots wide, clipped to 384");
  const int width = static_cast<int>(std::min<long long>(w, kWidth));
  flush_text(align);
  draw_image(aligned_x(width, align), width, static_cast<int>(h), [&](int x, int y) {
    const int sx = x / scale_x, sy = y / scale_y;
    const uint8_t byte =
        dots[static_cast<size_t>(sy) * bytes_per_row + static_cast<size_t>(sx >> 3)];
    return ((byte >> (7 - (sx & 7))) & 1) != 0;
  });
}

void PngPaper::barcode(const LinearBarcode& code, Align align) {
  if (paper_end_) return;
  std::optional<DotImage> img = draw_linear(code, [this](const std::string& s) { note(s); });
  if (!img) return;
  flush_text(align);
  if (img->width > kWidth)
    note("barcode " + std::to_string(img->width) + " dots wide, clipped to 384");
  const int x0 = aligned_x(img->width, align);
  const int visible = std::min(img->width, kWidth);

  TextStyle hri_style;
  hri_style.font_b = code.hri_font_b;
  std::vector<Cell> hri;
  for (char c : img->hri)
    hri.push_back({static_cast<char32_t>(static_cast<unsigned char>(c)), hri_style});
  const int hri_w = static_cast<int>(hri.size()) * cell_width(hri_style);
  const int hri_h = cell_height(hri_style);
  const int hri_x = x0 + std::max(0, (visible - hri_w) / 2);
  const bool above = code.hri == HriPosition::kAbove || code.hri == HriPosition::kBoth;
  const bool below = code.hri == HriPosition::kBelow || code.hri == HriPosition::kBoth;

  if (above && !hri.empty()) {
    draw_text_at(hri, hri_x, height_, hri_h);
    advance(hri_h + kHriGap);
  }
  const DotImage& bars = *img;
  draw_image(x0, bars.width, bars.height, [&](int x, int y) { return bars.at(x, y); });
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
  flush_text(align);
  if (img->width > kWidth)
    note("symbol " + std::to_string(img->width) + " dots wide, clipped to 384");
  const DotImage& s = *img;
  draw_image(aligned_x(s.width, align), s.width, s.height,
             [&](int x, int y) { return s.at(x, y); });
}

// ---- output ----------------------------------------------------------------------------

namespace {

struct PngWriter {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};

// libpng reports errors by longjmp; keep that away from objects with destructors.
bool write_rows(png_structp png, png_infop info, int height, const uint8_t* bits,
                const uint8_t* blank) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, PngPaper::kWidth, static_cast<png_uint_32>(height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_invert_mono(png);  // 1 is ink here, black in PNG's 1-bit grey is 0
  for (int y = 0; y < height; ++y) {
    const uint8_t* r = bits ? bits + static_cast<size_t>(y) * PngPaper::kBytesPerRow : blank;
    png_write_row(png, const_cast<png_bytep>(r));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool PngPaper::write_png(const std::string& path) const {
  // A regular file is replaced whole, through a temporary file beside it, so that a viewer
  // never sees half a picture and a failed write leaves the last one in place. Anything
  // else (a pipe, a device) is written straight.
  struct stat st {};
  const bool replace = ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  const std::string target = replace ? path + ".part" : path;
  PngWriter w;
  w.file = std::fopen(target.c_str(), "wb");
  if (!w.file) {
    note("cannot open " + target + " for writing");
    return false;
  }
  bool ok = false;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (w.info) {
    png_init_io(w.png, w.file);
    static const uint8_t kBlank[kBytesPerRow] = {};
    ok = height_ > 0 ? write_rows(w.png, w.info, height_, bits_.data(), nullptr)
                     : write_rows(w.png, w.info, 1, nullptr, kBlank);
  }
  FILE* f = w.file;
  w.file = nullptr;
  ok = std::fclose(f) == 0 && ok;
  if (ok && replace) ok = std::rename(target.c_str(), path.c_str()) == 0;
  if (!ok) {
    if (replace) std::remove(target.c_str());
    note("writing " + path + " failed");
  }
  return ok;
}

}  // namespace zev::sim
