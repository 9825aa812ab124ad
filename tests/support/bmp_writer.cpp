// SPDX-License-Identifier: MIT
// The test BMP writer and its helpers.
#include "support/bmp_writer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unordered_map>

namespace zev::test {
namespace {

void add_u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void add_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t quantise(uint8_t value, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  uint64_t top = mask >> shift;
  return static_cast<uint32_t>((value * top + 127) / 255) << shift;
}

// Run-length encodes one row of indices (RLE8, or RLE4 with one index per nibble).
void encode_row(const std::vector<uint8_t>& row, bool four_bit, std::vector<uint8_t>& out) {
  size_t x = 0;
  while (x < row.size()) {
    size_t run = 1;
    while (x + run < row.size() && run < 255 && row[x + run] == row[x]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(four_bit ? static_cast<uint8_t>(row[x] << 4 | row[x]) : row[x]);
      x += run;
      continue;
    }
    // Literal dots up to the next pair of equal ones.
    size_t n = 1;
    while (x + n < row.size() && n < 255 &&
           !(x + n + 1 < row.size() && row[x + n] == row[x + n + 1])) {
      ++n;
    }
    if (n < 3) {  // too short for an absolute run: runs of one
      for (size_t i = 0; i < n; ++i) {
        out.push_back(1);
        out.push_back(four_bit ? static_cast<uint8_t>(row[x + i] << 4) : row[x + i]);
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      size_t bytes = four_bit ? (n + 1) / 2 : n;
      for (size_t i = 0; i < bytes; ++i) {
        if (!four_bit) {
          out.push_back(row[x + i]);
        } else {
          uint8_t hi = row[x + 2 * i];
          uint8_t lo = 2 * i + 1 < n ? row[x + 2 * i + 1] : 0;
          out.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
      }
      if (bytes % 2) out.push_back(0);
    }
    x += n;
  }
  out.push_back(0);
  out.push_back(0);  // end of line
}

}  // namespace

std::vector<uint8_t> write_bmp(int32_t width, int32_t height, const Image& dots,
                               const BmpLayout& layout) {
  const bool core = layout.header == BmpHeader::kCore;
  const uint32_t header_size = static_cast<uint32_t>(layout.header);
  const bool fields = layout.compression == BmpCompression::kBitFields ||
                      layout.compression == BmpCompression::kAlphaBitFields;
  const bool rle =
      layout.compression == BmpCompression::kRle8 || layout.compression == BmpCompression::kRle4;
  std::array<uint32_t, 4> masks = layout.masks;
  if (!fields && layout.bits == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
  if (!fields && layout.bits == 32) masks = {0xFF0000, 0xFF00, 0xFF, 0};

  // Colour table and indices of indexed layouts.
  std::vector<platform::Rgb> palette;
  std::vector<uint8_t> indices;
  if (layout.bits <= 8) {
    std::unordered_map<uint32_t, uint8_t> index;
    for (const platform::Rgb& c : dots) {
      const uint32_t key = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
      auto [at, added] = index.emplace(key, static_cast<uint8_t>(palette.size()));
      if (added) {
        if (palette.size() == (1u << layout.bits)) throw std::invalid_argument("too many colours");
        palette.push_back(c);
      }
      indices.push_back(at->second);
    }
    uint32_t entries = layout.colours_used ? layout.colours_used : 1u << layout.bits;
    if (palette.size() > entries) throw std::invalid_argument("colour table too small");
    palette.resize(entries);
  }

  // Dot rows in stored order.
  std::vector<uint8_t> pixels;
  const size_t stride = (static_cast<size_t>(width) * layout.bits + 31) / 32 * 4;
  for (int32_t stored = 0; stored < height; ++stored) {
    const int32_t y = layout.top_down ? stored : height - 1 - stored;
    const size_t first = static_cast<size_t>(y) * width;
    if (rle) {
      std::vector<uint8_t> row(indices.begin() + first, indices.begin() + first + width);
      encode_row(row, layout.compression == BmpCompression::kRle4, pixels);
      continue;
    }
    std::vector<uint8_t> row(stride, 0);
    for (int32_t x = 0; x < width; ++x) {
      const platform::Rgb c = dots[first + x];
      if (layout.bits <= 8) {
        const int per_byte = 8 / layout.bits;
        const int shift = 8 - layout.bits * (x % per_byte + 1);
        row[x / per_byte] |= static_cast<uint8_t>(indices[first + x] << shift);
      } else if (layout.bits == 24) {
        row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r;
      } else {
        uint32_t v = quantise(c.r, masks[0]) | quantise(c.g, masks[1]) | quantise(c.b, masks[2]);
        for (int i = 0; i < layout.bits / 8; ++i) {
          row[layout.bits / 8 * x + i] = static_cast<uint8_t>(v >> (8 * i));
        }
      }
    }
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  if (rle) {
    pixels.push_back(0);
    pixels.push_back(1);  // end of bitmap
  }

  std::vector<uint8_t> header;
  add_u32(header, header_size);
  const int32_t stored_height = layout.top_down ? -height : height;
  if (core) {
    add_u16(header, static_cast<uint32_t>(width));
    add_u16(header, static_cast<uint32_t>(height));
    add_u16(header, 1);
    add_u16(header, layout.bits);
  } else {
    add_u32(header, static_cast<uint32_t>(width));
    add_u32(header, static_cast<uint32_t>(stored_height));
    add_u16(header, 1);
    add_u16(header, layout.bits);
    add_u32(header, static_cast<uint32_t>(layout.compression));
    add_u32(header, static_cast<uint32_t>(pixels.size()));
    add_u32(header, 2835);
    add_u32(header, 2835);
    add_u32(header, layout.colours_used);
    add_u32(header, 0);
    for (int i = 0; header.size() < header_size; ++i) {
      // Masks in V2 and later headers (all four where there is room); the rest zero, with
      // V4 and V5 colour space "sRGB".
      if (i < 4 && header.size() + 4 <= header_size && header_size >= 52) {
        add_u32(header, (i < 3 || header_size >= 56) ? masks[i] : 0);
      } else if (header.size() == 56 && header_size >= 108) {
        add_u32(header, 0x73524742);
      } else {
        header.push_back(0);
      }
    }
  }
  std::vector<uint8_t> tables;
  if (fields && header_size < 52) {
    int count = layout.compression == BmpCompression::kAlphaBitFields ? 4 : 3;
    for (int i = 0; i < count; ++i) add_u32(tables, masks[i]);
  }
  for (const platform::Rgb& c : palette) {
    tables.push_back(c.b);
    tables.push_back(c.g);
    tables.push_back(c.r);
    if (!core) tables.push_back(0);
  }

  std::vector<uint8_t> file = {'B', 'M'};
  const uint32_t offset = static_cast<uint32_t>(14 + header.size() + tables.size());
  add_u32(file, static_cast<uint32_t>(offset + pixels.size()));
  add_u32(file, 0);
  add_u32(file, offset);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), tables.begin(), tables.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

Image solid(int32_t width, int32_t height, platform::Rgb colour) {
  return Image(static_cast<size_t>(width) * height, colour);
}

Image random_image(int32_t width, int32_t height, const BmpLayout& layout, std::mt19937& random) {
  const bool fields = layout.compression == BmpCompression::kBitFields ||
                      layout.compression == BmpCompression::kAlphaBitFields;
  std::array<uint32_t, 3> masks = {layout.masks[0], layout.masks[1], layout.masks[2]};
  if (!fields && layout.bits == 16) masks = {0x7C00, 0x03E0, 0x001F};
  if (!fields && (layout.bits == 24 || layout.bits == 32)) masks = {0xFF0000, 0xFF00, 0xFF};
  // A channel value that a mask keeps: one of its levels, widened as a reader does.
  auto level = [&](uint32_t mask) -> uint8_t {
    if (mask == 0) return 0;
    const uint64_t top = mask >> std::countr_zero(mask);
    const uint64_t k = std::uniform_int_distribution<uint64_t>(0, top)(random);
    return static_cast<uint8_t>((k * 255 + top / 2) / top);
  };
  auto colour = [&]() {
    if (layout.bits >= 16) return platform::Rgb{level(masks[0]), level(masks[1]), level(masks[2])};
    return platform::Rgb{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                         static_cast<uint8_t>(random())};
  };
  std::vector<platform::Rgb> table;
  if (layout.bits <= 8) {
    for (uint32_t i = 0; i < (1u << layout.bits); ++i) table.push_back(colour());
  }
  auto pick = [&]() { return table.empty() ? colour() : table[random() % table.size()]; };
  Image dots;
  dots.reserve(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width;) {
      const int32_t n = std::min<int32_t>(width - x, 1 + static_cast<int32_t>(random() % 24));
      const bool run = random() % 2 == 0;
      const platform::Rgb c = pick();
      for (int32_t i = 0; i < n; ++i, ++x) dots.push_back(run ? c : pick());
    }
  }
  return dots;
}

Image reference_scale(const Image& dots, int32_t width, int32_t height, int32_t to_width,
                      int32_t to_height) {
  // Source dot s spans [s * to, (s + 1) * to) and output dot d spans [d * from, (d + 1) * from)
  // on a common axis; a source dot weighs the length of their overlap. Per output index,
  // the source indices it overlaps with their weights.
  using Weights = std::vector<std::vector<std::pair<int64_t, uint64_t>>>;
  auto axis = [](int64_t from, int64_t to) {
    Weights weights(static_cast<size_t>(to));
    for (int64_t d = 0; d < to; ++d) {
      for (int64_t s = d * from / to; s < from; ++s) {
        const int64_t w = std::min((s + 1) * to, (d + 1) * from) - std::max(s * to, d * from);
        if (w <= 0) break;
        weights[static_cast<size_t>(d)].emplace_back(s, static_cast<uint64_t>(w));
      }
    }
    return weights;
  };
  const Weights across = axis(width, to_width), down = axis(height, to_height);
  const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  Image out;
  for (const auto& rows : down) {
    for (const auto& columns : across) {
      uint64_t sum[3] = {};
      for (const auto& [sy, wy] : rows) {
        for (const auto& [sx, wx] : columns) {
          const platform::Rgb& c = dots[static_cast<size_t>(sy * width + sx)];
          sum[0] += wx * wy * c.r, sum[1] += wx * wy * c.g, sum[2] += wx * wy * c.b;
        }
      }
      out.push_back(platform::Rgb{static_cast<uint8_t>(sum[0] / total),
                                  static_cast<uint8_t>(sum[1] / total),
                                  static_cast<uint8_t>(sum[2] / total)});
    }
  }
  return out;
}

void put_u16(std::vector<uint8_t>& file, size_t at, uint16_t value) {
  file.at(at) = static_cast<uint8_t>(value);
  file.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void put_u32(std::vector<uint8_t>& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

std::filesystem::path file_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(file_path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TempDir::TempDir() {
  // A fresh name: creating a directory that exists fails, and the next name is tried.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "zev-bmp-%08x", static_cast<unsigned>(random()));
    const std::filesystem::path candidate = base / name;
    std::error_code error;
    if (!std::filesystem::create_directory(candidate, error)) continue;
    std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    const std::u8string utf8 = candidate.u8string();
    path_.assign(utf8.begin(), utf8.end());
    return;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(file_path(path_), error);
}

std::string TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::string full = path_ + "/" + name;
  std::ofstream out(file_path(full), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace zev::test
