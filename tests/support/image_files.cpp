// SPDX-License-Identifier: MIT
// The test image writers: PNG (stored zlib blocks, every colour type, Adam7), GIF (literal
// LZW codes), JPEG through libjpeg on POSIX, and files in memory.
#include "support/image_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <stdexcept>

#if !defined(_WIN32)
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#endif

namespace zev::platform {

void PrintTo(ImageFault fault, std::ostream* out) {
  switch (fault) {
    case ImageFault::kNone:
      *out << "none";
      return;
    case ImageFault::kMissing:
      *out << "missing";
      return;
    case ImageFault::kNotLoadable:
      *out << "not loadable";
      return;
    case ImageFault::kUnknownFormat:
      *out << "unknown format";
      return;
    case ImageFault::kTruncated:
      *out << "truncated";
      return;
    case ImageFault::kTooLarge:
      *out << "too large";
      return;
    case ImageFault::kUnreadable:
      *out << "unreadable";
      return;
  }
  *out << static_cast<int>(fault);
}

}  // namespace zev::platform

namespace zev::test {
namespace {

void add_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void add_le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// A zlib stream of stored (uncompressed) blocks.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    out.push_back(at + n == raw.size() ? 1 : 0);
    add_le16(out, static_cast<uint32_t>(n));
    add_le16(out, static_cast<uint32_t>(~n & 0xFFFF));
    out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(at),
               raw.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  add_be32(out, b << 16 | a);
  return out;
}

bool same(const Rgba& x, const Rgba& y) {
  return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

}  // namespace

OpenedImage open_image(const std::string& path, int32_t width) {
  OpenedImage out;
  out.image = platform::ImageFile::open(path, width, &out.status);
  return out;
}

OpenedImage read_whole_image(const std::string& path, int32_t width) {
  OpenedImage out = open_image(path, width);
  if (!out.image) return out;
  platform::Bitmap& bitmap = out.image->bitmap();
  std::vector<platform::Rgb> row(static_cast<size_t>(bitmap.width()));
  for (int32_t y = 0; y < bitmap.height(); ++y) bitmap.read_row(y, row.data());
  if (bitmap.failed()) out.status = out.image->failure();
  return out;
}

bool same_colour(platform::Rgb a, platform::Rgb b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

std::string colour_text(platform::Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

void add_png_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  add_be32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  add_be32(png, crc32(png.data() + start, png.size() - start));
}

std::vector<uint8_t> png_header(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  add_be32(ihdr, width);
  add_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  add_png_chunk(png, "IHDR", ihdr);
  return png;
}

std::vector<uint8_t> write_png(int32_t width, int32_t height, const RgbaImage& dots,
                               PngLayout layout) {
  const int colour = static_cast<int>(layout.colour);
  std::vector<Rgba> palette;
  std::vector<uint8_t> index(dots.size());
  if (layout.colour == PngColour::kPalette) {
    for (size_t i = 0; i < dots.size(); ++i) {
      auto at = std::find_if(palette.begin(), palette.end(),
                             [&](const Rgba& c) { return same(c, dots[i]); });
      if (at == palette.end()) at = palette.insert(palette.end(), dots[i]);
      index[i] = static_cast<uint8_t>(at - palette.begin());
    }
    if (palette.size() > (size_t{1} << layout.depth)) throw std::invalid_argument("palette");
  }
  // The samples of dot i, as the colour type stores them.
  auto samples = [&](size_t i) -> std::vector<uint32_t> {
    const Rgba& c = dots[i];
    switch (layout.colour) {
      case PngColour::kGrey:
        return {c.r};
      case PngColour::kRgb:
        return {c.r, c.g, c.b};
      case PngColour::kPalette:
        return {index[i]};
      case PngColour::kGreyAlpha:
        return {c.r, c.a};
      case PngColour::kRgba:
        return {c.r, c.g, c.b, c.a};
    }
    return {};
  };
  // One row of the given dots (x from x0 by dx), filter type 0 first.
  auto add_row = [&](std::vector<uint8_t>& raw, int32_t y, int32_t x0, int32_t dx) {
    raw.push_back(0);
    uint32_t acc = 0;
    int used = 0;
    for (int32_t x = x0; x < width; x += dx) {
      for (uint32_t s : samples(static_cast<size_t>(y) * width + x)) {
        if (layout.depth == 16) {
          raw.push_back(static_cast<uint8_t>(s));  // 8-bit values widened: v * 257
          raw.push_back(static_cast<uint8_t>(s));
        } else if (layout.depth == 8) {
          raw.push_back(static_cast<uint8_t>(s));
        } else {
          const uint32_t value = layout.colour == PngColour::kPalette ? s : s >> (8 - layout.depth);
          acc = acc << layout.depth | value;
          used += layout.depth;
          if (used == 8) raw.push_back(static_cast<uint8_t>(acc)), acc = 0, used = 0;
        }
      }
    }
    if (used > 0) raw.push_back(static_cast<uint8_t>(acc << (8 - used)));
  };
  std::vector<uint8_t> raw;
  if (!layout.interlaced) {
    for (int32_t y = 0; y < height; ++y) add_row(raw, y, 0, 1);
  } else {
    struct Pass {
      int32_t x0, y0, dx, dy;
    };
    constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const Pass& p : kPasses) {
      if (p.x0 >= width) continue;
      for (int32_t y = p.y0; y < height; y += p.dy) add_row(raw, y, p.x0, p.dx);
    }
  }

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  add_be32(ihdr, static_cast<uint32_t>(width));
  add_be32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(layout.depth), static_cast<uint8_t>(colour), 0, 0,
                           static_cast<uint8_t>(layout.interlaced ? 1 : 0)});
  add_png_chunk(png, "IHDR", ihdr);
  if (layout.colour == PngColour::kPalette) {
    std::vector<uint8_t> plte, trns;
    bool any_alpha = false;
    for (const Rgba& c : palette) {
      plte.insert(plte.end(), {c.r, c.g, c.b});
      trns.push_back(c.a);
      any_alpha |= c.a != 255;
    }
    add_png_chunk(png, "PLTE", plte);
    if (any_alpha) add_png_chunk(png, "tRNS", trns);
  }
  add_png_chunk(png, "IDAT", zlib_stored(raw));
  add_png_chunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> write_gif(int32_t width, int32_t height, const std::vector<uint8_t>& indices,
                               const std::vector<platform::Rgb>& palette, GifLayout layout) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  add_le16(gif, static_cast<uint32_t>(layout.screen_width ? layout.screen_width : width));
  add_le16(gif, static_cast<uint32_t>(layout.screen_height ? layout.screen_height : height));
  gif.insert(gif.end(), {0xF7, 0, 0});  // a global table of 256 colours
  for (int i = 0; i < 256; ++i) {
    const platform::Rgb c = i < static_cast<int>(palette.size()) ? palette[i] : platform::Rgb{};
    gif.insert(gif.end(), {c.r, c.g, c.b});
  }
  for (int frame = 0; frame < layout.frames; ++frame) {
    if (layout.transparent >= 0) {
      gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(layout.transparent), 0});
    }
    gif.push_back(0x2C);
    add_le16(gif, static_cast<uint32_t>(layout.left));
    add_le16(gif, static_cast<uint32_t>(layout.top));
    add_le16(gif, static_cast<uint32_t>(width));
    add_le16(gif, static_cast<uint32_t>(height));
    gif.push_back(layout.interlaced ? 0x40 : 0);
    // The rows in the order they are stored: by the four passes when interlaced.
    std::vector<int32_t> rows;
    if (layout.interlaced) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int32_t y = start; y < height; y += step) rows.push_back(y);
      }
    } else {
      for (int32_t y = 0; y < height; ++y) rows.push_back(y);
    }
    // Codes of 9 bits: a clear code before every 250 literals keeps them at 9 bits.
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int used = 0;
    auto code = [&](uint32_t c) {
      acc |= c << used;
      used += 9;
      while (used >= 8) data.push_back(static_cast<uint8_t>(acc)), acc >>= 8, used -= 8;
    };
    int since_clear = 0;
    code(256);
    for (int32_t y : rows) {
      for (int32_t x = 0; x < width; ++x) {
        if (since_clear == 250) code(256), since_clear = 0;
        code(frame == 0 ? indices[static_cast<size_t>(y) * width + x] : 1);
        ++since_clear;
      }
    }
    code(257);
    if (used > 0) data.push_back(static_cast<uint8_t>(acc));
    gif.push_back(8);  // the LZW minimum code size
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      gif.push_back(static_cast<uint8_t>(n));
      gif.insert(gif.end(), data.begin() + static_cast<ptrdiff_t>(at),
                 data.begin() + static_cast<ptrdiff_t>(at + n));
    }
    gif.push_back(0);
  }
  gif.push_back(0x3B);
  return gif;
}

#if !defined(_WIN32)
std::vector<uint8_t> write_jpeg(int32_t width, int32_t height, const Image& dots,
                                JpegLayout layout) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  const bool grey = layout.grey || layout.scans > 0;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, layout.quality, TRUE);
  std::vector<jpeg_scan_info> script;
  if (layout.scans > 0) {
    // The DC scan, then each of the 63 AC coefficients in a band of its own, sent in
    // successive approximation: a first scan at bit Al and one refinement per bit below.
    if (layout.scans < 64 || layout.scans > 1 + 63 * 14) throw std::invalid_argument("scans");
    script.push_back({1, {0}, 0, 0, 0, 0});
    const int ac = layout.scans - 1;
    for (int k = 1; k <= 63; ++k) {
      const int depth = ac / 63 - 1 + (k <= ac % 63 ? 1 : 0);  // refinements of this band
      script.push_back({1, {0}, k, k, 0, depth});
      for (int al = depth - 1; al >= 0; --al) script.push_back({1, {0}, k, k, al + 1, al});
    }
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  } else if (layout.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (layout.orientation) {
    std::vector<uint8_t> exif = {'E',
                                 'x',
                                 'i',
                                 'f',
                                 0,
                                 0,
                                 'I',
                                 'I',
                                 42,
                                 0,
                                 8,
                                 0,
                                 0,
                                 0,
                                 1,
                                 0,  // one entry
                                 0x12,
                                 0x01,
                                 3,
                                 0,
                                 1,
                                 0,
                                 0,
                                 0,  // orientation, 1 short
                                 static_cast<uint8_t>(layout.orientation),
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0};  // no next directory
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * cinfo.input_components);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const platform::Rgb& c =
          dots.size() == 1 ? dots[0] : dots[static_cast<size_t>(y) * width + x];
      if (grey) {
        row[x] = c.r;
      } else {
        row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}
#endif

}  // namespace zev::test
