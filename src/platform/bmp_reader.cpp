// The BMP reader: every layout a Windows BMP file can hold (1, 2, 4, 8, 16, 24 and 32 bits
// per dot; colour tables; uncompressed, bit fields, RLE4 and RLE8; bottom-up and top-down;
// core, info, V2 to V5 headers), checked so that no file can make it read out of bounds.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/bitmap.h"

namespace zev::platform {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kAlphaBitFields = 6,  // bit fields with an alpha mask as well (Windows CE)
};

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool known_info_header(uint32_t size) {
  // Info (40), V2 with colour masks (52), V3 with alpha mask (56), V4 (108), V5 (124).
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// One colour channel of a 16- or 32-bit dot under a bit-field mask, widened to 0..255.
uint8_t channel(uint32_t dot, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  uint64_t top = mask >> shift;
  uint64_t value = (dot & mask) >> shift;
  return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

// Expands RLE8 or RLE4 data into one palette index per dot, top row first. Dots that the
// data skips (end of line, delta, end of bitmap) keep index 0; runs past the right edge are
// cut there, and the dots they claim beyond it are never walked, so data past the edge costs
// time by its bytes only. False when the data ends inside a command, or before the
// end-of-bitmap marker while rows are still missing.
bool expand_rle(const uint8_t* p, size_t size, bool four_bit, uint32_t width, uint32_t height,
                std::vector<uint8_t>* indices) {
  indices->assign(static_cast<size_t>(width) * height, 0);
  uint64_t x = 0, y = 0;  // y counts from the bottom row, as the data is stored
  // The run of n dots at x: index(i) for its i-th dot, of which only those inside are written.
  auto put_run = [&](uint32_t n, auto index) {
    if (y < height && x < width) {
      uint8_t* row = indices->data() + (height - 1 - y) * width;
      const uint32_t inside = static_cast<uint32_t>(std::min<uint64_t>(n, width - x));
      for (uint32_t i = 0; i < inside; ++i) row[x + i] = index(i);
    }
    x += n;
  };
  size_t at = 0;
  while (true) {
    if (size - at < 2) return at == size && y >= height;
    uint8_t count = p[at], value = p[at + 1];
    at += 2;
    if (count > 0) {
      put_run(count, [&](uint32_t i) -> uint8_t {
        return !four_bit ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F);
      });
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta: move right and up
      if (size - at < 2) return false;
      x += p[at];
      y += p[at + 1];
      at += 2;
    } else {  // absolute run of `value` indices, padded to a 16-bit boundary
      size_t bytes = four_bit ? (value + 1u) / 2 : value;
      if (size - at < bytes) return false;
      const uint8_t* run = p + at;
      put_run(value, [&](uint32_t i) -> uint8_t {
        return !four_bit ? run[i] : (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0x0F);
      });
      at += bytes;
      if (bytes % 2 == 1 && at < size) ++at;
    }
  }
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::decode(std::vector<uint8_t> file) try {
  const uint8_t* p = file.data();
  const size_t size = file.size();
  if (size < kFileHeaderSize + 4 || p[0] != 'B' || p[1] != 'M') return nullptr;
  uint32_t pixel_offset = u32(p + 10);
  uint32_t header_size = u32(p + kFileHeaderSize);
  bool core = header_size == kCoreHeaderSize;
  if (!core && !known_info_header(header_size)) return nullptr;
  if (size - kFileHeaderSize < header_size) return nullptr;
  const uint8_t* h = p + kFileHeaderSize;

  int64_t width, height;
  uint16_t bits;
  uint32_t compression = kRgb, colours_used = 0;
  if (core) {
    width = u16(h + 4);
    height = u16(h + 6);
    bits = u16(h + 10);
  } else {
    width = static_cast<int32_t>(u32(h + 4));
    height = static_cast<int32_t>(u32(h + 8));
    bits = u16(h + 14);
    compression = u32(h + 16);
    colours_used = u32(h + 32);
  }
  bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) return nullptr;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxBitmapDots) {
    return nullptr;
  }

  switch (compression) {
    case kRgb:
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
          bits != 32) {
        return nullptr;
      }
      break;
    case kRle8:
    case kRle4:
      // Run-length data is always stored bottom-up.
      if (bits != (compression == kRle8 ? 8 : 4) || top_down) return nullptr;
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (bits != 16 && bits != 32) return nullptr;
      break;
    default:  // JPEG, PNG and anything unknown
      return nullptr;
  }

  std::unique_ptr<Bitmap> image(new Bitmap);
  image->width_ = static_cast<int32_t>(width);
  image->height_ = static_cast<int32_t>(height);
  image->bits_ = bits;
  image->top_down_ = top_down;

  // Colour masks: inside headers of 52 bytes and more, else right behind the header.
  size_t at = kFileHeaderSize + header_size;
  if (compression == kBitFields || compression == kAlphaBitFields) {
    const uint8_t* masks = h + 40;
    if (header_size < 52) {
      size_t mask_bytes = compression == kAlphaBitFields ? 16 : 12;
      if (size - at < mask_bytes) return nullptr;
      masks = p + at;
      at += mask_bytes;
    }
    for (int i = 0; i < 3; ++i) image->masks_[i] = u32(masks + 4 * i);
  } else if (bits == 16) {
    image->masks_[0] = 0x7C00, image->masks_[1] = 0x03E0, image->masks_[2] = 0x001F;
  } else if (bits == 32) {
    image->masks_[0] = 0xFF0000, image->masks_[1] = 0xFF00, image->masks_[2] = 0xFF;
  }

  // A zero pixel offset is taken to mean "right behind the tables"; an offset inside the
  // headers or past the end is a lie.
  if (bits <= 8) {
    uint32_t full = 1u << bits;
    uint32_t entries = (colours_used == 0 || colours_used > full) ? full : colours_used;
    size_t entry_size = core ? 3 : 4;
    if (pixel_offset != 0) {
      if (pixel_offset < at) return nullptr;
      // The colour table ends where the dots begin, even when the header promises more.
      size_t room = (pixel_offset - at) / entry_size;
      if (room < entries) entries = static_cast<uint32_t>(room);
    }
    if (entries == 0 || (size - at) / entry_size < entries) return nullptr;
    image->palette_.assign(full, Rgb{});  // indices past the table read as black
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* e = p + at + i * entry_size;
      image->palette_[i] = Rgb{e[2], e[1], e[0]};
    }
    if (pixel_offset == 0) pixel_offset = static_cast<uint32_t>(at + entries * entry_size);
  } else if (pixel_offset == 0) {
    pixel_offset = static_cast<uint32_t>(at);
  } else if (pixel_offset < at) {
    return nullptr;
  }
  if (pixel_offset > size) return nullptr;

  if (compression == kRle8 || compression == kRle4) {
    std::vector<uint8_t> indices;
    if (!expand_rle(p + pixel_offset, size - pixel_offset, compression == kRle4,
                    static_cast<uint32_t>(width), static_cast<uint32_t>(height), &indices)) {
      return nullptr;
    }
    image->storage_ = Storage::kIndexed;
    image->data_ = std::move(indices);
    return image;
  }

  // Uncompressed rows are padded to 32 bits; the last row's padding may be missing.
  uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  uint64_t last_row = (static_cast<uint64_t>(width) * bits + 7) / 8;
  if (size - pixel_offset < stride * static_cast<uint64_t>(height - 1) + last_row) {
    return nullptr;
  }
  image->storage_ = Storage::kPacked;
  image->pixel_offset_ = pixel_offset;
  image->stride_ = static_cast<size_t>(stride);
  image->data_ = std::move(file);
  return image;
} catch (const std::bad_alloc&) {
  return nullptr;
}

void Bitmap::read_row(int32_t y, Rgb* out) const {
  const uint32_t w = static_cast<uint32_t>(width_);
  if (storage_ == Storage::kIndexed) {
    const uint8_t* row = data_.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) out[x] = palette_[row[x]];
    return;
  }
  size_t stored = top_down_ ? static_cast<size_t>(y) : static_cast<size_t>(height_ - 1 - y);
  const uint8_t* row = data_.data() + pixel_offset_ + stored * stride_;
  switch (bits_) {
    case 1:
    case 2:
    case 4: {
      // Dots are packed from the most significant bits of each byte.
      const uint32_t per_byte = 8 / bits_, mask = (1u << bits_) - 1;
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t shift = 8 - bits_ * (x % per_byte + 1);
        out[x] = palette_[(row[x / per_byte] >> shift) & mask];
      }
      break;
    }
    case 8:
      for (uint32_t x = 0; x < w; ++x) out[x] = palette_[row[x]];
      break;
    case 16:
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t dot = u16(row + 2 * x);
        out[x] = Rgb{channel(dot, masks_[0]), channel(dot, masks_[1]), channel(dot, masks_[2])};
      }
      break;
    case 24:
      for (uint32_t x = 0; x < w; ++x, row += 3) out[x] = Rgb{row[2], row[1], row[0]};
      break;
    case 32:
      if (masks_[0] == 0xFF0000 && masks_[1] == 0xFF00 && masks_[2] == 0xFF) {
        for (uint32_t x = 0; x < w; ++x, row += 4) out[x] = Rgb{row[2], row[1], row[0]};
      } else {
        for (uint32_t x = 0; x < w; ++x) {
          uint32_t dot = u32(row + 4 * x);
          out[x] = Rgb{channel(dot, masks_[0]), channel(dot, masks_[1]), channel(dot, masks_[2])};
        }
      }
      break;
  }
}

bool utf16_to_utf8(const char16_t* text, std::string* out) {
  out->clear();
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | c >> 6));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | c >> 12));
      out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | c >> 18));
      out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

std::unique_ptr<Bitmap> load_bitmap(const char16_t* path) try {
  std::string name;
  if (!path || !utf16_to_utf8(path, &name) || name.empty()) return nullptr;
  // Only regular files: a FIFO or a device could block the caller or never end.
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::path(name), error)) return nullptr;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return nullptr;
  std::vector<uint8_t> file;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long length = ok ? std::ftell(f) : -1;
  ok = length > 0 && static_cast<uint64_t>(length) <= kMaxBitmapFileBytes &&
       std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    file.resize(static_cast<size_t>(length));
    ok = std::fread(file.data(), 1, file.size(), f) == file.size();
  }
  std::fclose(f);
  if (!ok) return nullptr;
  return Bitmap::decode(std::move(file));
} catch (const std::bad_alloc&) {
  return nullptr;
}

}  // namespace zev::platform
