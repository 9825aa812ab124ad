// SPDX-License-Identifier: MIT
// Area-averaging scaler, error diffusion and the 1-bit BMP writer. The scaler hands out one
// row at a time and the diffusion keeps two or three rows of error, so a long picture costs
// its dots and little more.
#include "dither.h"

#include <algorithm>
#include <cmath>

namespace zev::cli {
namespace {

// The source dots one destination dot covers, with the share of each.
struct Tap {
  uint32_t source;
  float weight;
};

struct Coverage {
  std::vector<size_t> first;  // taps of destination i: [first[i], first[i + 1])
  std::vector<Tap> taps;
};

// Destination dot i covers the source interval [i * source / dest, (i + 1) * source / dest);
// counted in units of 1 / dest, every bound is a whole number.
Coverage coverage(uint64_t source, uint64_t dest) {
  Coverage c;
  c.first.reserve(dest + 1);
  for (uint64_t i = 0; i < dest; ++i) {
    c.first.push_back(c.taps.size());
    const uint64_t lo = i * source, hi = (i + 1) * source;
    for (uint64_t j = lo / dest; j * dest < hi; ++j) {
      const uint64_t overlap = std::min(hi, (j + 1) * dest) - std::max(lo, j * dest);
      c.taps.push_back({static_cast<uint32_t>(j), static_cast<float>(overlap) / source});
    }
  }
  c.first.push_back(c.taps.size());
  return c;
}

class Scaler {
 public:
  Scaler(const GreyImage& image, int width, uint64_t height)
      : image_(image),
        across_(coverage(static_cast<uint64_t>(image.width), static_cast<uint64_t>(width))),
        down_(coverage(static_cast<uint64_t>(image.height), height)),
        source_row_(static_cast<size_t>(width)),
        row_(static_cast<size_t>(width)) {}

  // Destination row y, grey 0 to 255.
  const std::vector<float>& row(uint64_t y) {
    std::fill(row_.begin(), row_.end(), 0.0f);
    for (size_t t = down_.first[y]; t < down_.first[y + 1]; ++t) {
      const std::vector<float>& across = source_row(down_.taps[t].source);
      const float weight = down_.taps[t].weight;
      for (size_t x = 0; x < row_.size(); ++x) row_[x] += weight * across[x];
    }
    return row_;
  }

 private:
  // Source row j scaled across; neighbouring destination rows share their boundary row,
  // so the last one is kept.
  const std::vector<float>& source_row(uint32_t j) {
    if (cached_ == j) return source_row_;
    const uint8_t* src = image_.dots.data() + static_cast<size_t>(j) * image_.width;
    for (size_t x = 0; x < source_row_.size(); ++x) {
      float sum = 0;
      for (size_t t = across_.first[x]; t < across_.first[x + 1]; ++t) {
        sum += across_.taps[t].weight * src[across_.taps[t].source];
      }
      source_row_[x] = sum;
    }
    cached_ = j;
    return source_row_;
  }

  const GreyImage& image_;
  Coverage across_;
  Coverage down_;
  std::vector<float> source_row_;
  std::vector<float> row_;
  int64_t cached_ = -1;
};

void put_u16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  put_u16(out, at, v & 0xFFFF);
  put_u16(out, at + 2, v >> 16);
}

}  // namespace

std::optional<Dither> parse_dither(std::string_view text) {
  if (text == "floyd-steinberg" || text == "fs") return Dither::kFloydSteinberg;
  if (text == "atkinson") return Dither::kAtkinson;
  if (text == "threshold") return Dither::kThreshold;
  return std::nullopt;
}

uint64_t scaled_height(const GreyImage& image, int width) {
  const uint64_t h = (uint64_t(image.height) * uint64_t(width) * 2 + uint64_t(image.width)) /
                     (2 * uint64_t(image.width));
  return std::max<uint64_t>(h, 1);
}

DotImage make_dots(const GreyImage& image, int width, Dither dither, int level) {
  DotImage dots;
  const uint64_t height = scaled_height(image, width);
  dots.width = width;
  dots.height = static_cast<int>(height);
  dots.bits.assign(dots.bytes_per_row() * height, 0);
  Scaler scaler(image, width, height);

  const float shift = (50.0f - static_cast<float>(level)) * 255.0f / 50.0f;
  const int64_t threshold = int64_t{level} * 255 / 100;
  // Error carried to this row, the next and the one after, with a dot of margin each side.
  const size_t w = static_cast<size_t>(width);
  std::vector<float> err[3] = {std::vector<float>(w + 4, 0.0f), std::vector<float>(w + 4, 0.0f),
                               std::vector<float>(w + 4, 0.0f)};
  for (uint64_t y = 0; y < height; ++y) {
    const std::vector<float>& grey = scaler.row(y);
    uint8_t* out = dots.bits.data() + y * dots.bytes_per_row();
    const auto set_black = [out](size_t x) { out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
    if (dither == Dither::kThreshold) {
      for (size_t x = 0; x < w; ++x) {
        if (std::lround(grey[x]) <= threshold) set_black(x);
      }
      continue;
    }
    // Floyd-Steinberg runs the rows in alternate directions, which keeps its patterns from
    // drifting one way; Atkinson runs left to right and passes on only 6/8 of the error.
    const bool backwards = dither == Dither::kFloydSteinberg && y % 2 == 1;
    const int step = backwards ? -1 : 1;
    std::vector<float>& now = err[0];
    std::vector<float>& next = err[1];
    std::vector<float>& after = err[2];
    for (size_t i = 0; i < w; ++i) {
      const size_t x = backwards ? w - 1 - i : i;
      const size_t e = x + 2;  // index into the error rows
      const float value = std::clamp(grey[x] + shift, 0.0f, 255.0f) + now[e];
      const bool black = value < 127.5f;
      if (black) set_black(x);
      const float error = value - (black ? 0.0f : 255.0f);
      const auto ahead = [&](int n) { return static_cast<size_t>(static_cast<int>(e) + n * step); };
      if (dither == Dither::kFloydSteinberg) {
        now[ahead(1)] += error * 7 / 16;
        next[ahead(-1)] += error * 3 / 16;
        next[e] += error * 5 / 16;
        next[ahead(1)] += error * 1 / 16;
      } else {
        const float part = error / 8;
        now[e + 1] += part;
        now[e + 2] += part;
        next[e - 1] += part;
        next[e] += part;
        next[e + 1] += part;
        after[e] += part;
      }
    }
    std::rotate(std::begin(err), std::begin(err) + 1, std::end(err));
    std::fill(err[2].begin(), err[2].end(), 0.0f);
  }
  return dots;
}

std::vector<uint8_t> write_bmp_1bit(const DotImage& dots) {
  const size_t stride = (static_cast<size_t>(dots.width) + 31) / 32 * 4;
  const size_t header = 14 + 40 + 8;
  std::vector<uint8_t> out(header + stride * dots.height, 0);
  out[0] = 'B';
  out[1] = 'M';
  put_u32(out, 2, static_cast<uint32_t>(out.size()));
  put_u32(out, 10, header);
  put_u32(out, 14, 40);
  put_u32(out, 18, static_cast<uint32_t>(dots.width));
  put_u32(out, 22, static_cast<uint32_t>(dots.height));
  put_u16(out, 26, 1);  // planes
  put_u16(out, 28, 1);  // bits per dot
  put_u32(out, 34, static_cast<uint32_t>(stride * dots.height));
  put_u32(out, 46, 2);  // colours used
  // Colour 0 black, colour 1 white (blue, green, red, reserved).
  out[58] = out[59] = out[60] = 255;
  for (int y = 0; y < dots.height; ++y) {
    const uint8_t* src = dots.bits.data() + static_cast<size_t>(y) * dots.bytes_per_row();
    uint8_t* dst = out.data() + header + static_cast<size_t>(dots.height - 1 - y) * stride;
    for (size_t i = 0; i < stride; ++i) {
      dst[i] = i < dots.bytes_per_row() ? static_cast<uint8_t>(~src[i]) : 0xFF;
    }
  }
  return out;
}

}  // namespace zev::cli
