// SPDX-License-Identifier: MIT
// FreeType rendering of printer character cells: the monospaced face is stretched so that
// its advance fills the cell width and ascender plus descender fill the cell height.
#include "glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

namespace zev::sim {

namespace {

constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
// For the scripts the monospaced face lacks, in order: the same family's sans face (Hebrew,
// Arabic), VL Gothic (the halfwidth Katakana) and TlwgMono (Thai).
constexpr const char* kFallbackFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
    "/usr/share/fonts/truetype/tlwg/TlwgMono.ttf",
};

// Keeps the cache from growing without end when an application cycles through many
// characters and sizes; the cells are cheap to render again.
constexpr size_t kMaxCachedCells = 4096;

GlyphCell box_cell(int w, int h) {
  GlyphCell c{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
  // Inset by a sixth of the cell so neighbouring boxes stay apart.
  int mx = std::max(1, w / 6), my = std::max(1, h / 6);
  for (int y = my; y < h - my; ++y) {
    for (int x = mx; x < w - mx; ++x) {
      bool edge = y == my || y == h - my - 1 || x == mx || x == w - mx - 1;
      if (edge) c.dots[static_cast<size_t>(y) * w + x] = 1;
    }
  }
  return c;
}

}  // namespace

struct GlyphSource::Faces {
  FT_Library library = nullptr;
  FT_Face regular = nullptr;
  FT_Face bold = nullptr;
  std::vector<FT_Face> fallbacks;
  ~Faces() {
    for (FT_Face f : fallbacks) FT_Done_Face(f);
    if (bold) FT_Done_Face(bold);
    if (regular) FT_Done_Face(regular);
    if (library) FT_Done_FreeType(library);
  }
};

GlyphSource::GlyphSource(Log log) : log_(std::move(log)), faces_(std::make_unique<Faces>()) {
  if (FT_Init_FreeType(&faces_->library) != 0) {
    faces_->library = nullptr;
    if (log_) log_("FreeType could not start; text is drawn as boxes");
    return;
  }
  if (FT_New_Face(faces_->library, kRegularFont, 0, &faces_->regular) != 0) {
    faces_->regular = nullptr;
    if (log_) log_(std::string("cannot load ") + kRegularFont + "; text is drawn as boxes");
  }
  // Without the bold face, emphasis falls back to smearing the regular glyphs by one dot.
  if (FT_New_Face(faces_->library, kBoldFont, 0, &faces_->bold) != 0) faces_->bold = nullptr;
  for (const char* path : kFallbackFonts) {
    FT_Face face = nullptr;
    if (FT_New_Face(faces_->library, path, 0, &face) == 0) faces_->fallbacks.push_back(face);
  }
}

GlyphSource::~GlyphSource() = default;

const GlyphCell& GlyphSource::cell(char32_t ch, bool bold, int cell_width, int cell_height) {
  auto key = std::make_tuple(ch, bold, cell_width, cell_height);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  if (cache_.size() >= kMaxCachedCells) cache_.clear();
  return cache_.emplace(key, render(ch, bold, cell_width, cell_height)).first->second;
}

GlyphCell GlyphSource::render(char32_t ch, bool bold, int w, int h) {
  GlyphCell out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
  if (ch == U' ') return out;
  FT_Face face = faces_->regular;
  bool smear = false;
  if (bold) {
    if (faces_->bold) {
      face = faces_->bold;
    } else {
      smear = true;
    }
  }
  if (!face) return box_cell(w, h);
  FT_UInt index = FT_Get_Char_Index(face, ch);
  if (index == 0 && face == faces_->bold && faces_->regular) {
    // The bold face may lack what the regular face has: take the regular glyph, smeared.
    face = faces_->regular;
    smear = true;
    index = FT_Get_Char_Index(face, ch);
  }
  for (FT_Face fallback : faces_->fallbacks) {
    if (index != 0) break;
    face = fallback;
    smear = bold;
    index = FT_Get_Char_Index(face, ch);
  }
  if (index == 0) return box_cell(w, h);

  // Stretch the em so that one advance is the cell width and the ascender-descender span is
  // the cell height. The 26.6 sizes are in points at 72 dpi, i.e. pixels.
  const double units = face->units_per_EM;
  FT_UInt adv_index = FT_Get_Char_Index(face, U'0');
  FT_Fixed advance = 0;
  double adv_em = 0.6;
  if (adv_index != 0 && FT_Load_Glyph(face, adv_index, FT_LOAD_NO_SCALE) == 0) {
    advance = face->glyph->advance.x;
    if (advance > 0) adv_em = advance / units;
  }
  double span_em = (face->ascender - face->descender) / units;
  if (span_em <= 0) span_em = 1.2;
  FT_F26Dot6 size_x = static_cast<FT_F26Dot6>(w / adv_em * 64.0);
  FT_F26Dot6 size_y = static_cast<FT_F26Dot6>(h / span_em * 64.0);
  if (FT_Set_Char_Size(face, size_x, size_y, 72, 72) != 0 ||
      FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    return box_cell(w, h);
  }
  const FT_GlyphSlot slot = face->glyph;
  if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO &&
      slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    return box_cell(w, h);
  const int baseline = static_cast<int>(face->ascender / units * (size_y / 64.0) + 0.5);
  // A combining mark (no advance of its own) is drawn over the cell before it: its origin is
  // that cell's right edge.
  const int left = slot->bitmap_left + (slot->advance.x == 0 ? w : 0);
  const int top = baseline - slot->bitmap_top;
  const FT_Bitmap& bm = slot->bitmap;
  for (int r = 0; r < static_cast<int>(bm.rows); ++r) {
    int y = top + r;
    if (y < 0 || y >= h) continue;
    const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
    for (int c = 0; c < static_cast<int>(bm.width); ++c) {
      int x = left + c;
      if (x < 0 || x >= w) continue;
      bool ink =
          bm.pixel_mode == FT_PIXEL_MODE_MONO ? (src[c >> 3] >> (7 - (c & 7))) & 1 : src[c] >= 128;
      if (ink) {
        out.dots[static_cast<size_t>(y) * w + x] = 1;
        if (smear && x + 1 < w) out.dots[static_cast<size_t>(y) * w + x + 1] = 1;
      }
    }
  }
  return out;
}

}  // namespace zev::sim
