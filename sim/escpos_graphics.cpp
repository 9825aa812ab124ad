// SPDX-License-Identifier: MIT
// Images: raster images (GS v 0), bit images in the line (ESC *), graphics (GS ( L, GS 8 L) in
// the print buffer and stored by key code, NV bit images (FS q, FS p), downloaded images.
#include <algorithm>

#include "escpos_common.h"
#include "escpos_interpreter.h"

namespace zev::sim {

using namespace escpos;

namespace {

// Rows of a raster (MSB leftmost, rows of `bytes_per_row`) as a bitmap `width` dots wide.
Bitmap from_raster(const uint8_t* data, int width, int height) {
  Bitmap b{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  const int row_bytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.dots[static_cast<size_t>(y) * width + x] =
          (data[static_cast<size_t>(y) * row_bytes + (x >> 3)] >> (7 - (x & 7))) & 1;
  return b;
}

// Columns of `band` dots, each column (band + 7) / 8 bytes top to bottom, MSB topmost.
Bitmap from_columns(const uint8_t* data, int width, int band) {
  Bitmap b{width, band, std::vector<uint8_t>(static_cast<size_t>(width) * band)};
  const int column_bytes = (band + 7) / 8;
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < band; ++y)
      b.dots[static_cast<size_t>(y) * width + x] =
          (data[static_cast<size_t>(x) * column_bytes + (y >> 3)] >> (7 - (y & 7))) & 1;
  return b;
}

Bitmap scaled(const Bitmap& src, int sx, int sy) {
  if (sx == 1 && sy == 1) return src;
  Bitmap b{src.width * sx, src.height * sy, {}};
  b.dots.resize(static_cast<size_t>(b.width) * b.height);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      b.dots[static_cast<size_t>(y) * b.width + x] = src.at(x / sx, y / sy);
  return b;
}

std::string size_text(const Bitmap& b) {
  return std::to_string(b.width) + " x " + std::to_string(b.height) + " dots";
}

}  // namespace

void Interpreter::print_image(const Bitmap& image, int scale_x, int scale_y) {
  if (image.width <= 0 || image.height <= 0) return;
  print_pending_line();
  if (!printing_item()) return;
  // Handed on as a raster image, so that every sink that draws GS v 0 draws these too.
  const int row_bytes = (image.width + 7) / 8;
  std::vector<uint8_t> packed(static_cast<size_t>(row_bytes) * image.height, 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y))
        packed[static_cast<size_t>(y) * row_bytes + (x >> 3)] |=
            static_cast<uint8_t>(0x80 >> (x & 7));
  paper_->raster(packed, row_bytes, image.height, align_, scale_x, scale_y);
}

void Interpreter::on_download_image(const Command& c) {
  // GS * x y: x * 8 columns of y bytes each, the top dot in bit 7.
  const int x = c.param(0), y = c.param(1);
  if (x == 0 || y == 0) {
    download_image_ = Bitmap{};
    log("GS * " + std::to_string(x) + " " + std::to_string(y) + " downloaded bit image cleared");
    return;
  }
  download_image_ = from_columns(c.params() + 2, x * 8, y * 8);
  log("GS * " + std::to_string(x) + " " + std::to_string(y) + " downloaded bit image (" +
      size_text(download_image_) + ")");
}

void Interpreter::on_print_download_image(const Command& c) {
  const int m = small_arg(c.param(0));
  const int sx = m == 1 || m == 3 ? 2 : 1, sy = m == 2 || m == 3 ? 2 : 1;
  if (download_image_.width == 0) {
    log("GS / " + std::to_string(c.param(0)) + " (no downloaded bit image, ignored)");
    return;
  }
  log("GS / " + std::to_string(c.param(0)) + " downloaded bit image (" +
      size_text(download_image_) +
      (m > 0 && m <= 3 ? ", scaled " + std::to_string(sx) + "x" + std::to_string(sy)
                       : std::string()) +
      ")");
  print_image(download_image_, sx, sy);
}

void Interpreter::on_nv_print(const Command& c) {
  const int number = c.param(0);
  const int m = small_arg(c.param(1));
  const int sx = m == 1 || m == 3 ? 2 : 1, sy = m == 2 || m == 3 ? 2 : 1;
  auto it = nv_images_.find(number);
  const std::string head = "FS p " + std::to_string(number) + " " + std::to_string(c.param(1));
  if (it == nv_images_.end()) {
    log(head + " NV bit image (none stored under that number, ignored)");
    return;
  }
  log(head + " NV bit image (" + size_text(it->second) +
      (m > 0 && m <= 3 ? ", scaled " + std::to_string(sx) + "x" + std::to_string(sy)
                       : std::string()) +
      ")");
  print_image(it->second, sx, sy);
}

void Interpreter::on_nv_define(const Command& c) {
  // FS q n, then n images of xL xH yL yH and x * y * 8 bytes in columns of y bytes.
  const int count = c.param(0);
  const uint8_t* in = c.bytes;
  if (!c.whole()) {
    // Too large to keep: the images' bytes are dropped as they come, header after header.
    size_t at = 3;
    int i = 0;
    while (at + 4 < c.size) {
      at += 4 + le16(in + at) * le16(in + at + 2) * 8;
      ++i;
    }
    log("FS q " + std::to_string(count) + " NV bit images: more than " +
        std::to_string(kMaxGraphicsBytes) + " bytes, skipped");
    skip_nv_images_ = count - i - 1;
    return;
  }
  // FS q replaces every NV bit image kept before.
  for (const auto& [number, image] : nv_images_) stored_image_bytes_ -= image.dots.size() / 8;
  nv_images_.clear();
  size_t at = 3;
  std::string sizes;
  for (int i = 0; i < count; ++i) {
    const int w = static_cast<int>(le16(in + at)) * 8, h = static_cast<int>(le16(in + at + 2)) * 8;
    nv_images_[i + 1] = from_columns(in + at + 4, w, h);
    stored_image_bytes_ += static_cast<size_t>(w) * h / 8;
    sizes += (i ? ", " : " (") + size_text(nv_images_[i + 1]);
    at += 4 + static_cast<size_t>(w) * h / 8;
  }
  log("FS q " + std::to_string(count) + " NV bit images stored" + (count ? sizes + ")" : ""));
}

void Interpreter::on_raster(const Command& c) {
  const uint8_t* p = c.params();
  const int m = small_arg(p[0]);
  const size_t x = le16(p + 1);
  const size_t y = le16(p + 3);
  const size_t total = x * y;
  std::string line = "GS v 0 " + std::to_string(x) + " x " + std::to_string(y);
  if (!c.whole()) {
    log(line + ": " + std::to_string(total) + " bytes, too large, skipped");
    return;
  }
  const int sx = m == 1 || m == 3 ? 2 : 1;
  const int sy = m == 2 || m == 3 ? 2 : 1;
  line += " (" + std::to_string(x * 8) + " x " + std::to_string(y) + " dots";
  if (m > 3) line += ", mode " + std::to_string(p[0]) + " taken as normal";
  if (sx > 1) line += ", double width";
  if (sy > 1) line += ", double height";
  log(line + ")");
  if (total == 0) return;
  print_pending_line();
  if (!printing_item()) return;
  std::vector<uint8_t> dots(p + 5, p + 5 + total);
  paper_->raster(dots, static_cast<int>(x), static_cast<int>(y), align_, sx, sy);
}

void Interpreter::on_bit_image(const Command& c) {
  // ESC * m nL nH: 8-dot bands (m 0, 1) of one byte a column, each dot three dots tall on this
  // printer, or 24-dot bands (m 32, 33) of three bytes; single density (m 0, 32) doubles each
  // column's width.
  const uint8_t m = c.param(0);
  const size_t columns = le16(c.params() + 1);
  const bool tall = m == 32 || m == 33;
  if (m != 0 && m != 1 && !tall) {
    log("ESC * " + std::to_string(m) + " " + std::to_string(columns) +
        " (not a bit image mode, skipped)");
    return;
  }
  const int sx = m == 0 || m == 32 ? 2 : 1;
  const int sy = tall ? 1 : 3;
  const Bitmap band = from_columns(c.params() + 3, static_cast<int>(columns), tall ? 24 : 8);
  log("ESC * " + std::to_string(m) + " bit image, " + std::to_string(columns) + " columns (" +
      std::to_string(columns * sx) + " x " + std::to_string(band.height * sy) + " dots)");
  if (columns == 0) return;
  note_content();
  if (drawing()) {
    paper_->bit_image(scaled(band, sx, sy));
    line_on_paper_ = true;
  }
}

void Interpreter::on_graphics(const Command& c) {
  // GS ( L pL pH m fn ... or GS 8 L p1 p2 p3 p4 m fn ...: the length counts from m on.
  const bool wide = c.entry->intro[1] == '8';
  const size_t head = wide ? 7 : 5;
  const size_t len = wide ? le16(c.bytes + 3) | le16(c.bytes + 5) << 16 : le16(c.bytes + 3);
  const std::string intro = c.entry->name;
  if (!c.whole()) {
    log(intro + " with " + std::to_string(len) + " bytes: too large, skipped");
    return;
  }
  if (len < 2) {
    log(intro + " with " + std::to_string(len) + " parameter bytes: malformed, skipped");
    return;
  }
  graphics_function(c.bytes[head + 1], c.bytes + head + 2, len - 2);
}
void Interpreter::graphics_function(int fn, const uint8_t* p, size_t len) {
  const std::string head = "graphics fn " + std::to_string(fn);
  switch (fn) {
    case 2:
    case 50: {
      if (print_buffer_.width == 0) {
        log(head + " print the buffer (empty, nothing printed)");
        return;
      }
      log(head + " print the buffer (" + size_text(print_buffer_) + ")");
      print_image(print_buffer_, print_buffer_scale_x_, print_buffer_scale_y_);
      print_buffer_ = Bitmap{};
      return;
    }
    case 112:
    case 113:
    case 67:
    case 68:
    case 83:
    case 84: {
      // Raster (112, 67, 83) or column (113, 68, 84) data: to the print buffer (112, 113), as
      // NV graphics (67, 68) or as download graphics (83, 84) under a key code.
      // Print buffer: a bx by c xL xH yL yH data. Keyed: a kc1 kc2 b xL xH yL yH c data.
      const bool keyed = fn < 100;
      const size_t fixed = keyed ? 9 : 8;
      if (len < fixed) {
        log(head + " with " + std::to_string(len) + " bytes: malformed, skipped");
        return;
      }
      const uint8_t tone = p[0];
      const int key = keyed ? (p[1] << 8 | p[2]) + (fn < 80 ? 0x10000 : 0) : 0;
      const int sx = keyed ? 1 : std::clamp<int>(p[1], 1, 2);
      const int sy = keyed ? 1 : std::clamp<int>(p[2], 1, 2);
      const uint8_t* size = p + 4;  // in both forms
      const int w = static_cast<int>(le16(size)), h = static_cast<int>(le16(size + 2));
      const uint8_t* q = p + fixed;
      const bool columns = fn == 113 || fn == 68 || fn == 84;
      const size_t need =
          columns ? static_cast<size_t>(w) * ((h + 7) / 8) : static_cast<size_t>((w + 7) / 8) * h;
      const size_t have = len - static_cast<size_t>(q - p);
      if (tone != 48) {
        log(head + " multiple-tone graphics (not drawn)");
        return;
      }
      if (w == 0 || h == 0 || have < need) {
        log(head + " " + std::to_string(w) + " x " + std::to_string(h) +
            " dots: data short or empty, skipped");
        return;
      }
      Bitmap image;
      if (columns) {
        // Column graphics: bytes go down each column, a column of (h + 7) / 8 bytes; the rows
        // past h in the last byte are dropped.
        image = from_columns(q, w, (h + 7) / 8 * 8);
        image.height = h;
        image.dots.resize(static_cast<size_t>(w) * h);
      } else {
        image = from_raster(q, w, h);
      }
      if (!keyed) {
        log(head + " stored in the print buffer (" + size_text(image) + ")");
        print_buffer_ = std::move(image);
        print_buffer_scale_x_ = sx;
        print_buffer_scale_y_ = sy;
        return;
      }
      const size_t bytes = image.dots.size() / 8;
      auto old = graphics_.find(key);
      const size_t freed = old == graphics_.end() ? 0 : old->second.dots.size() / 8;
      if (stored_image_bytes_ - freed + bytes > kMaxStoredImageBytes) {
        log(head + " key " + hex_bytes(p + 1, 2) + ": memory full, not stored");
        return;
      }
      stored_image_bytes_ = stored_image_bytes_ - freed + bytes;
      log(head + " key " + hex_bytes(p + 1, 2) + " stored (" + size_text(image) + ")");
      graphics_[key] = std::move(image);
      return;
    }
    case 69:
    case 85: {
      // Print NV (69) or download (85) graphics: kc1 kc2 x y (x, y: scale 1 or 2).
      if (len < 4) {
        log(head + " with " + std::to_string(len) + " bytes: malformed, skipped");
        return;
      }
      const int key = (p[0] << 8 | p[1]) + (fn == 69 ? 0x10000 : 0);
      auto it = graphics_.find(key);
      if (it == graphics_.end()) {
        log(head + " key " + hex_bytes(p, 2) + " (nothing stored, ignored)");
        return;
      }
      log(head + " key " + hex_bytes(p, 2) + " printed (" + size_text(it->second) + ")");
      print_image(it->second, std::clamp<int>(p[2], 1, 2), std::clamp<int>(p[3], 1, 2));
      return;
    }
    case 65:
    case 81:
      // Delete all NV (65) or download (81) graphics.
      for (auto it = graphics_.begin(); it != graphics_.end();) {
        if ((it->first >= 0x10000) == (fn == 65)) {
          stored_image_bytes_ -= it->second.dots.size() / 8;
          it = graphics_.erase(it);
        } else {
          ++it;
        }
      }
      log(head + (fn == 65 ? " delete all NV graphics" : " delete all download graphics"));
      return;
    case 66:
    case 82: {
      if (len < 2) break;
      const int key = (p[0] << 8 | p[1]) + (fn == 66 ? 0x10000 : 0);
      auto it = graphics_.find(key);
      if (it != graphics_.end()) {
        stored_image_bytes_ -= it->second.dots.size() / 8;
        graphics_.erase(it);
      }
      log(head + " delete key " + hex_bytes(p, 2));
      return;
    }
    default:
      break;
  }
  log(head + " " + hex_bytes(p, len, 16) + " (ignored, no reply)");
}

}  // namespace zev::sim
