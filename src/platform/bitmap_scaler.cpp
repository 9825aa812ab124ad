// The area-averaging scaler: streams a decoded image out at another size, one row at a time,
// so that scaling never holds a second full-size copy of the image.
#include <algorithm>

#include "platform/bitmap.h"

namespace zev::platform {

// Source index s covers [s * T, (s + 1) * T) and output index d covers [d * S, (d + 1) * S)
// on a common axis, S and T being the source and output sizes. The weight of s in d is the
// length of their overlap, so the weights of every output index add up to S.
namespace {

struct Cover {
  uint64_t first;
  uint64_t last;
};

Cover cover(uint64_t d, uint64_t source, uint64_t target) {
  return Cover{d * source / target, ((d + 1) * source - 1) / target};
}

uint64_t overlap(uint64_t s, uint64_t d, uint64_t source, uint64_t target) {
  uint64_t lo = std::max(s * target, d * source);
  uint64_t hi = std::min((s + 1) * target, (d + 1) * source);
  return hi - lo;
}

}  // namespace

ScaledImage::ScaledImage(const Bitmap& source, int32_t width, int32_t height)
    : source_(source), width_(width), height_(height) {
  // No rows, nothing to hold: a very wide image may shrink to no row at all, and its
  // source-wide buffers would then be made for nothing.
  if (width <= 0 || height <= 0) return;
  identity_ = width == source.width() && height == source.height();
  const uint64_t sw = static_cast<uint64_t>(source.width());
  const uint64_t tw = static_cast<uint64_t>(width);
  source_row_.resize(sw);
  out_.resize(tw);
  if (identity_) return;
  columns_.resize(tw);
  for (uint64_t d = 0; d < tw; ++d) {
    Cover c = cover(d, sw, tw);
    columns_[d] = Span{static_cast<uint32_t>(c.first), static_cast<uint32_t>(c.last - c.first + 1),
                       column_weights_.size()};
    for (uint64_t s = c.first; s <= c.last; ++s) {
      column_weights_.push_back(static_cast<uint32_t>(overlap(s, d, sw, tw)));
    }
  }
  scaled_row_.resize(tw * 3);
  sums_.resize(tw * 3);
}

// Source row y scaled across to the output width: per dot and channel, the weighted sum of
// the covered source dots (weights adding up to the source width).
const uint64_t* ScaledImage::scaled_source_row(uint32_t y) {
  if (scaled_row_index_ == static_cast<int64_t>(y)) return scaled_row_.data();
  source_.read_row(static_cast<int32_t>(y), source_row_.data());
  for (size_t d = 0; d < columns_.size(); ++d) {
    const Span& span = columns_[d];
    const Rgb* dots = source_row_.data() + span.first;
    const uint32_t* weights = column_weights_.data() + span.weight;
    uint64_t r = 0, g = 0, b = 0;
    for (uint32_t i = 0; i < span.count; ++i) {
      r += uint64_t{weights[i]} * dots[i].r;
      g += uint64_t{weights[i]} * dots[i].g;
      b += uint64_t{weights[i]} * dots[i].b;
    }
    scaled_row_[3 * d] = r, scaled_row_[3 * d + 1] = g, scaled_row_[3 * d + 2] = b;
  }
  scaled_row_index_ = y;
  return scaled_row_.data();
}

const Rgb* ScaledImage::next_row() {
  if (next_ >= height_ || width_ <= 0) return nullptr;
  const uint64_t y = static_cast<uint64_t>(next_++);
  if (identity_) {
    source_.read_row(static_cast<int32_t>(y), out_.data());
    return out_.data();
  }
  const uint64_t sh = static_cast<uint64_t>(source_.height());
  const uint64_t th = static_cast<uint64_t>(height_);
  Cover rows = cover(y, sh, th);
  std::fill(sums_.begin(), sums_.end(), 0);
  for (uint64_t s = rows.first; s <= rows.last; ++s) {
    const uint64_t weight = overlap(s, y, sh, th);
    const uint64_t* row = scaled_source_row(static_cast<uint32_t>(s));
    for (size_t i = 0; i < sums_.size(); ++i) sums_[i] += weight * row[i];
  }
  // Every output dot's weights add up to source width x source height. The mean is rounded
  // down, toward black, so that a one-dot line halved in width (exactly mid-grey) still
  // prints at the middle threshold.
  const uint64_t total = static_cast<uint64_t>(source_.width()) * sh;
  for (size_t d = 0; d < out_.size(); ++d) {
    out_[d] = Rgb{static_cast<uint8_t>(sums_[3 * d] / total),
                  static_cast<uint8_t>(sums_[3 * d + 1] / total),
                  static_cast<uint8_t>(sums_[3 * d + 2] / total)};
  }
  return out_.data();
}

}  // namespace zev::platform
