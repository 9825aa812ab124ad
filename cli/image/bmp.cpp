// SPDX-License-Identifier: MIT
// BMP pictures of every layout Windows writes: core and info headers up to version 5, 1, 2,
// 4 and 8 bits per dot through a colour table, 16 and 32 bits with or without bit fields
// (alpha included), 24 bits, RLE8 and RLE4, bottom-up and top-down. Every read is checked
// against the end of the file; run-length data past a row's end is skipped, not walked.
#include <algorithm>
#include <bit>
#include <optional>

#include "decode.h"

namespace zev::cli {
namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool has(uint64_t at, uint64_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  uint8_t u8(uint64_t at) const { return has(at, 1) ? bytes_[at] : 0; }
  uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(u8(at) | u8(at + 1) << 8); }
  uint32_t u32(uint64_t at) const { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; }
  const uint8_t* at(uint64_t at) const { return bytes_.data() + at; }
  size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

// One channel of a bit-field dot, widened to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Field(uint32_t m = 0) : mask(m) {
    if (!mask) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  uint8_t of(uint32_t dot) const {
    if (!max) return 0;
    return static_cast<uint8_t>((uint64_t{(dot & mask) >> shift} * 255 + max / 2) / max);
  }
};

struct Header {
  int64_t width = 0;
  int64_t height = 0;  // negative: top-down
  uint16_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t colours_used = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha
  bool has_masks = false;
  uint64_t palette_at = 0;
  uint32_t palette_entry = 4;  // bytes per colour table entry (3 for core headers)
};

std::optional<std::string> read_header(const Bytes& file, Header& h) {
  if (!file.has(0, 18)) return "the file ends inside its header";
  const uint32_t size = file.u32(14);
  if (!file.has(14, size)) return "the file ends inside its header";
  if (size == 12) {
    h.width = file.u16(18);
    h.height = file.u16(20);
    h.bits = file.u16(24);
    h.palette_entry = 3;
    h.palette_at = 14 + size;
    return std::nullopt;
  }
  if (size < 40) return "an unknown header of " + std::to_string(size) + " bytes";
  h.width = static_cast<int32_t>(file.u32(18));
  h.height = static_cast<int32_t>(file.u32(22));
  h.bits = file.u16(28);
  h.compression = file.u32(30);
  h.colours_used = file.u32(46);
  h.palette_at = 14 + size;
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    // Masks inside a larger header, or right after an info header of 40 bytes.
    const uint32_t count = h.compression == kAlphaBitFields || size >= 56 ? 4 : 3;
    uint64_t at = 54;
    if (size == 40) {
      if (!file.has(at, 4 * count)) return "the file ends inside its bit fields";
      h.palette_at += 4 * count;
    }
    for (uint32_t i = 0; i < count; ++i) h.masks[i] = file.u32(at + 4 * i);
    h.has_masks = true;
  }
  return std::nullopt;
}

}  // namespace

void decode_bmp(std::span<const uint8_t> bytes, const ImageLimits& limits, DecodedImage& out) {
  const auto fail = [&out](const std::string& message) {
    out.error = ImageError::kDamaged;
    out.message = "the BMP does not decode: " + message;
  };
  const Bytes file(bytes);
  Header h;
  if (auto error = read_header(file, h)) return fail(*error);
  const bool top_down = h.height < 0;
  const uint64_t width = h.width > 0 ? static_cast<uint64_t>(h.width) : 0;
  const uint64_t height = static_cast<uint64_t>(top_down ? -h.height : h.height);
  if (h.width < 0) return fail("a negative width");
  if (!check_size(width, height, limits, out)) return;

  const bool indexed = h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8;
  const bool run_length = h.compression == kRle8 || h.compression == kRle4;
  if (run_length && h.bits != (h.compression == kRle8 ? 8 : 4)) {
    return fail("run-length data with " + std::to_string(h.bits) + " bits per dot");
  }
  if (!indexed && h.bits != 16 && h.bits != 24 && h.bits != 32) {
    return fail(std::to_string(h.bits) + " bits per dot");
  }
  if (h.compression != kRgb && !run_length && !(h.has_masks && (h.bits == 16 || h.bits == 32))) {
    return fail("compression " + std::to_string(h.compression) + " is not read");
  }

  // The colour table as greys; indices past it are paper.
  uint8_t palette[256];
  std::fill(std::begin(palette), std::end(palette), 255);
  if (indexed) {
    const uint32_t full = 1u << h.bits;
    const uint32_t count = h.colours_used && h.colours_used < full ? h.colours_used : full;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = h.palette_at + uint64_t{i} * h.palette_entry;
      if (!file.has(at, 3)) {
        if (i == 0) return fail("the file ends inside its colour table");
        break;
      }
      palette[i] = grey_of(file.u8(at + 2), file.u8(at + 1), file.u8(at));
    }
  }

  const uint32_t offset = file.u32(10);
  GreyImage& image = out.image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.dots.assign(width * height, 255);
  const auto row_of = [&](uint64_t stored) {
    return image.dots.data() + (top_down ? stored : height - 1 - stored) * width;
  };

  if (run_length) {
    // Runs of one index, absolute runs and the escapes for end of line, end of picture and a
    // jump; dots they do not reach stay paper.
    const bool rle4 = h.compression == kRle4;
    uint64_t at = offset, x = 0, y = 0;
    const auto put = [&](uint8_t index) {
      if (x < width && y < height) row_of(y)[x] = palette[index];
      ++x;
    };
    while (y < height) {
      if (!file.has(at, 2)) return fail("the run-length data ends early");
      const uint8_t count = file.u8(at), value = file.u8(at + 1);
      at += 2;
      if (count > 0) {
        // Only the dots inside the row are written; the rest of a run is skipped at once.
        const uint64_t inside = x < width ? std::min<uint64_t>(count, width - x) : 0;
        for (uint64_t i = 0; i < inside; ++i) {
          put(rle4 ? (i % 2 ? value & 0x0F : value >> 4) : value);
        }
        x += count - inside;
      } else if (value == 0) {
        x = 0;
        ++y;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (!file.has(at, 2)) return fail("the run-length data ends early");
        x += file.u8(at);
        y += file.u8(at + 1);
        at += 2;
      } else {
        const uint64_t length = rle4 ? (value + 1) / 2 : value;
        if (!file.has(at, length)) return fail("the run-length data ends early");
        for (uint64_t i = 0; i < value; ++i) {
          const uint8_t byte = file.u8(at + (rle4 ? i / 2 : i));
          put(rle4 ? (i % 2 ? byte & 0x0F : byte >> 4) : byte);
        }
        at += length + (length % 2);  // absolute runs are padded to two bytes
      }
    }
    return;
  }

  const uint64_t stride = (width * h.bits + 31) / 32 * 4;
  if (!file.has(offset, stride * height)) return fail("the file ends inside its dots");
  Field red, green, blue, alpha;
  if (h.has_masks) {
    red = Field(h.masks[0]);
    green = Field(h.masks[1]);
    blue = Field(h.masks[2]);
    alpha = Field(h.masks[3]);
  } else if (h.bits == 16) {
    red = Field(0x7C00);
    green = Field(0x03E0);
    blue = Field(0x001F);
  } else {
    red = Field(0xFF0000);
    green = Field(0xFF00);
    blue = Field(0xFF);
  }
  // Alpha is kept apart and applied at the end, and only when some dot has any: writers
  // that leave it 0 everywhere mean an opaque picture.
  std::vector<uint8_t> opacity;
  if (alpha.mask) opacity.resize(width * height);
  bool any_alpha = false;
  for (uint64_t stored = 0; stored < height; ++stored) {
    const uint8_t* src = file.at(offset + stored * stride);
    uint8_t* dst = row_of(stored);
    for (uint64_t x = 0; x < width; ++x) {
      if (indexed) {
        const uint64_t bit = x * h.bits;
        const unsigned shift = 8 - h.bits - bit % 8;
        dst[x] = palette[(src[bit / 8] >> shift) & ((1u << h.bits) - 1)];
        continue;
      }
      uint32_t dot = 0;
      if (h.bits == 16) dot = src[2 * x] | src[2 * x + 1] << 8;
      if (h.bits == 24) dot = src[3 * x] | src[3 * x + 1] << 8 | src[3 * x + 2] << 16;
      if (h.bits == 32) {
        dot = src[4 * x] | src[4 * x + 1] << 8 | src[4 * x + 2] << 16 |
              static_cast<uint32_t>(src[4 * x + 3]) << 24;
      }
      dst[x] = grey_of(red.of(dot), green.of(dot), blue.of(dot));
      if (alpha.mask) {
        const uint8_t a = alpha.of(dot);
        opacity[static_cast<size_t>(dst - image.dots.data()) + x] = a;
        any_alpha |= a != 0;
      }
    }
  }
  if (any_alpha) {
    for (size_t i = 0; i < image.dots.size(); ++i)
      image.dots[i] = over_white(image.dots[i], opacity[i]);
  }
}

}  // namespace zev::cli
