// SPDX-License-Identifier: MIT
// The area-averaging scaler: streams an image out at another size, one row at a time. Sums
// are exact integers, so the order in which they are taken does not change a dot: source
// rows are summed down the column first (rows that an output row covers fully simply added,
// the one or two it covers in part weighted, a row shared by two output rows taken once for
// both), then across to the output columns. 1-bit rows are counted eight dots at a time.
#include <algorithm>
#include <array>
#include <bit>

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

// On x86-64 Linux with g++, the loops over every source dot are also built for AVX2 and
// the processor picks its form at load time (clang has no clones of templates).
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define ZEV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZEV_VECTOR_CLONES
#endif

static_assert(sizeof(Rgb) == 3, "rows of colours are summed as bytes");

// The sums down the columns hold at most this much weight (times 255 they fit 32 bits);
// only images over 16 million rows tall reach it within one output row.
constexpr uint64_t kMaxSummedWeight = UINT32_MAX / 255;
// Unweighted counts fit 16 bits for 257 rows of bytes, 8 bits for 255 rows of bits.
constexpr uint32_t kMaxCountedRows = 257;
constexpr uint32_t kMaxCountedBitRows = 255;

// A byte of 1-bit dots spread to eight bytes of 0 or 1, the leftmost dot at the lowest
// address, so that adding these words counts eight columns at once.
constexpr std::array<uint64_t, 256> kSpread = [] {
  std::array<uint64_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t at = std::endian::native == std::endian::little ? k : 7 - k;
      table[b] |= uint64_t{(b >> (7 - k)) & 1} << (8 * at);
    }
  }
  return table;
}();

// Weights of 16 bits multiply as such, which vectorises much better than 32 bits; wider
// weights (rows of images millions of rows tall) take the general form.
template <class Weight>
ZEV_VECTOR_CLONES void weigh_as(uint32_t* __restrict sums, const uint8_t* __restrict values,
                                size_t n, uint32_t w) {
  const Weight weight = static_cast<Weight>(w);
  for (size_t i = 0; i < n; ++i) sums[i] += static_cast<uint32_t>(Weight{values[i]} * weight);
}
void weigh(uint32_t* sums, const uint8_t* values, size_t n, uint32_t w) {
  w <= UINT16_MAX ? weigh_as<uint16_t>(sums, values, n, w) : weigh_as<uint32_t>(sums, values, n, w);
}
// The same into two sums at once: a row shared by two output rows.
template <class Weight>
ZEV_VECTOR_CLONES void weigh_twice_as(uint32_t* __restrict sums, uint32_t* __restrict next,
                                      const uint8_t* __restrict values, size_t n, uint32_t w,
                                      uint32_t w_next) {
  const Weight weight = static_cast<Weight>(w), next_weight = static_cast<Weight>(w_next);
  for (size_t i = 0; i < n; ++i) {
    sums[i] += static_cast<uint32_t>(Weight{values[i]} * weight);
    next[i] = static_cast<uint32_t>(Weight{values[i]} * next_weight);
  }
}
// Adds rows of bytes (rows apart) into 16-bit counts, up to eight rows in one pass; fresh
// counts are set rather than added to.
template <int N>
ZEV_VECTOR_CLONES void count_n(uint16_t* __restrict counts, const uint8_t* rows, ptrdiff_t step,
                               size_t len, bool fresh) {
  const uint8_t* __restrict r[N];
  for (int k = 0; k < N; ++k) r[k] = rows + k * step;
  auto sum = [&](size_t i) {
    uint32_t s = 0;
    for (int k = 0; k < N; ++k) s += r[k][i];
    return s;
  };
  if (fresh) {
    for (size_t i = 0; i < len; ++i) counts[i] = static_cast<uint16_t>(sum(i));
  } else {
    for (size_t i = 0; i < len; ++i) counts[i] = static_cast<uint16_t>(counts[i] + sum(i));
  }
}
void count(uint16_t* counts, const uint8_t* rows, ptrdiff_t step, int32_t n, size_t len,
           bool fresh) {
  for (; n >= 8; n -= 8, rows += 8 * step, fresh = false)
    count_n<8>(counts, rows, step, len, fresh);
  if (n >= 4) count_n<4>(counts, rows, step, len, fresh), n -= 4, rows += 4 * step, fresh = false;
  if (n >= 2) count_n<2>(counts, rows, step, len, fresh), n -= 2, rows += 2 * step, fresh = false;
  if (n >= 1) count_n<1>(counts, rows, step, len, fresh);
}
// The same for rows of 1-bit dots, eight counters to a word, two rows in one pass.
ZEV_VECTOR_CLONES void count_bits(uint64_t* __restrict counts, const uint8_t* rows, ptrdiff_t step,
                                  int32_t n, size_t words, bool fresh) {
  for (int32_t k = 0; k < n; k += 2, fresh = false) {
    const uint8_t* __restrict a = rows + k * step;
    const uint8_t* __restrict b = a + step;
    if (k + 1 < n && fresh) {
      for (size_t j = 0; j < words; ++j) counts[j] = kSpread[a[j]] + kSpread[b[j]];
    } else if (k + 1 < n) {
      for (size_t j = 0; j < words; ++j) counts[j] += kSpread[a[j]] + kSpread[b[j]];
    } else if (fresh) {
      for (size_t j = 0; j < words; ++j) counts[j] = kSpread[a[j]];
    } else {
      for (size_t j = 0; j < words; ++j) counts[j] += kSpread[a[j]];
    }
  }
}
template <class Count, class Weight>
ZEV_VECTOR_CLONES void add_counted_as(uint32_t* __restrict sums, const Count* __restrict counts,
                                      size_t n, uint32_t w) {
  const Weight weight = static_cast<Weight>(w);
  for (size_t i = 0; i < n; ++i) sums[i] += static_cast<uint32_t>(Weight{counts[i]} * weight);
}
template <class Count>
void add_counted(uint32_t* sums, const Count* counts, size_t n, uint32_t w) {
  w <= UINT16_MAX ? add_counted_as<Count, uint16_t>(sums, counts, n, w)
                  : add_counted_as<Count, uint32_t>(sums, counts, n, w);
}

// The total's inverse is kept as 2^55 / total (plus one): a sum of up to 255 totals then
// multiplies within 64 bits, and the quotient errs by less than 2^-22 (totals being at most
// 2^25), which is never enough to pass the next whole number by more than one.
constexpr int kInverseShift = 55;

// The most fully covered rows asked of the image at once (and counted up to eight a pass).
constexpr int32_t kRowsAtOnce = 16;

}  // namespace

ScaledImage::ScaledImage(Bitmap& source, int32_t width, int32_t height)
    : source_(source), width_(width), height_(height) {
  // No rows, nothing to hold: a very wide image may shrink to no row at all, and its
  // source-wide buffers would then be made for nothing.
  if (width <= 0 || height <= 0) return;
  identity_ = width == source.width() && height == source.height();
  const uint64_t sw = static_cast<uint64_t>(source.width());
  const uint64_t tw = static_cast<uint64_t>(width);
  out_.resize(tw);
  if (identity_) return;
  switch (source.layout()) {
    case Bitmap::Layout::kBits1:
      channels_ = 1;
      break;
    case Bitmap::Layout::kBgr24:
    case Bitmap::Layout::kBgrx32:
      channels_ = source.layout() == Bitmap::Layout::kBgr24 ? 3 : 4;
      offsets_[0] = 2, offsets_[1] = 1, offsets_[2] = 0;
      break;
    case Bitmap::Layout::kOther:
      channels_ = 3;
      offsets_[0] = 0, offsets_[1] = 1, offsets_[2] = 2;
      source_row_.resize(sw);
      break;
  }
  // An output column overlaps its first and last source column in part at most; those
  // between lie inside it and weigh their whole length, the output width.
  columns_.resize(tw);
  for (uint64_t d = 0; d < tw; ++d) {
    const Cover c = cover(d, sw, tw);
    columns_[d] = Span{static_cast<uint32_t>(c.first), static_cast<uint32_t>(c.last - c.first + 1),
                       static_cast<uint32_t>(overlap(c.first, d, sw, tw)),
                       static_cast<uint32_t>(overlap(c.last, d, sw, tw))};
  }
  const size_t n = sw * channels_;
  sums_.resize(n);
  carry_.resize(n);
  if (channels_ == 1) {
    bit_counts_.resize((sw + 7) / 8);
    bits_.resize(bit_counts_.size() * 8);
    totals_.resize(tw);
  } else {
    counts_.resize(n);
    totals_.resize(tw * 3);
  }
  inverse_total_ =
      (uint64_t{1} << kInverseShift) / (sw * static_cast<uint64_t>(source.height())) + 1;
}

// Before rows of the given weight in all are added: the counts are added to the sums when
// they could not take the rows, and the sums across when they could not take the weight.
void ScaledImage::make_room(uint64_t weight, uint32_t rows) {
  const uint32_t most = channels_ == 1 ? kMaxCountedBitRows : kMaxCountedRows;
  if (counted_rows_ + rows > most) add_counts();
  if (summed_weight_ + weight > kMaxSummedWeight) {
    add_across();
    std::fill(sums_.begin(), sums_.end(), 0);
    summed_weight_ = 0;
  }
  summed_weight_ += weight;
}

// Adds source row y, which the current output row covers in part, to the sums with its
// weight there, and starts the next output row's sums with its weight in that one
// (next_weight, 0 when it has none).
void ScaledImage::add_row(uint32_t y, uint32_t weight, uint32_t next_weight) {
  make_room(weight, 0);
  const uint8_t* values;
  if (channels_ == 1) {
    const uint8_t* bits = source_.stored_row(static_cast<int32_t>(y));
    for (size_t j = 0; j < bit_counts_.size(); ++j) {
      const uint64_t spread = kSpread[bits[j]];
      std::copy_n(reinterpret_cast<const uint8_t*>(&spread), 8, bits_.data() + 8 * j);
    }
    values = bits_.data();
  } else if (source_row_.empty()) {
    values = source_.stored_row(static_cast<int32_t>(y));
  } else {
    source_.read_row(static_cast<int32_t>(y), source_row_.data());
    values = reinterpret_cast<const uint8_t*>(source_row_.data());
  }
  if (next_weight == 0) {
    weigh(sums_.data(), values, sums_.size(), weight);
  } else if (std::max(weight, next_weight) <= UINT16_MAX) {
    weigh_twice_as<uint16_t>(sums_.data(), carry_.data(), values, sums_.size(), weight,
                             next_weight);
  } else {
    weigh_twice_as<uint32_t>(sums_.data(), carry_.data(), values, sums_.size(), weight,
                             next_weight);
  }
}

// Counts up to `most` fully covered source rows from y on, as many as are at hand together;
// returns how many.
uint32_t ScaledImage::count_rows(uint32_t y, uint32_t most) {
  int32_t n = 1;
  ptrdiff_t step = 0;
  const uint8_t* rows;
  if (source_row_.empty()) {
    rows =
        source_.stored_rows(static_cast<int32_t>(y),
                            static_cast<int32_t>(std::min<uint32_t>(most, kRowsAtOnce)), &n, &step);
  } else {
    source_.read_row(static_cast<int32_t>(y), source_row_.data());
    rows = reinterpret_cast<const uint8_t*>(source_row_.data());
  }
  make_room(uint64_t{static_cast<uint32_t>(n)} * static_cast<uint32_t>(height_),
            static_cast<uint32_t>(n));
  if (channels_ == 1) {
    count_bits(bit_counts_.data(), rows, step, n, bit_counts_.size(), counted_rows_ == 0);
  } else {
    count(counts_.data(), rows, step, n, counts_.size(), counted_rows_ == 0);
  }
  counted_rows_ += static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n);
}

// Adds the fully covered rows counted so far, each of weight height_, to the sums; the
// next count starts afresh.
void ScaledImage::add_counts() {
  if (counted_rows_ == 0) return;
  const uint32_t w = static_cast<uint32_t>(height_);
  if (channels_ == 1) {
    add_counted(sums_.data(), reinterpret_cast<const uint8_t*>(bit_counts_.data()), sums_.size(),
                w);
  } else {
    add_counted(sums_.data(), counts_.data(), sums_.size(), w);
  }
  counted_rows_ = 0;
}

// Adds the sums down the columns across each output column's source columns to its totals;
// C sums per dot, of which the first three (or the one of 1-bit rows) are taken. Between
// its first and last, an output column's source columns weigh the output width.
template <uint32_t C>
void add_across_columns(const std::vector<ScaledImage::Span>& columns, const uint32_t* sums,
                        uint64_t inner_weight, uint64_t* totals) {
  constexpr uint32_t kTaken = C == 1 ? 1 : 3;
  for (const ScaledImage::Span& span : columns) {
    const uint32_t* v = sums + size_t{span.first} * C;
    const uint32_t last = span.count - 1;
    uint64_t inner[kTaken] = {};
    for (uint32_t i = 1; i < last; ++i) {
      for (uint32_t k = 0; k < kTaken; ++k) inner[k] += v[i * C + k];
    }
    for (uint32_t k = 0; k < kTaken; ++k) {
      uint64_t t = uint64_t{span.first_weight} * v[k] + inner[k] * inner_weight;
      if (last > 0) t += uint64_t{span.last_weight} * v[last * C + k];
      totals[k] += t;
    }
    totals += kTaken;
  }
}

// Brings the sums up to date with the rows counted, then adds them across.
void ScaledImage::add_across() {
  add_counts();
  const uint64_t inner = static_cast<uint64_t>(width_);
  if (channels_ == 1) {
    add_across_columns<1>(columns_, sums_.data(), inner, totals_.data());
  } else if (channels_ == 3) {
    add_across_columns<3>(columns_, sums_.data(), inner, totals_.data());
  } else {
    add_across_columns<4>(columns_, sums_.data(), inner, totals_.data());
  }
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
  const Cover rows = cover(y, sh, th);
  std::fill(totals_.begin(), totals_.end(), 0);
  const bool carried = carried_row_ == static_cast<int64_t>(rows.first);
  if (carried) {
    sums_.swap(carry_);
    summed_weight_ = overlap(rows.first, y, sh, th);
  } else {
    std::fill(sums_.begin(), sums_.end(), 0);
    summed_weight_ = 0;
  }
  carried_row_ = -1;
  // The rows between the first and the last are covered fully, and so may be those two.
  const uint64_t full_last = overlap(rows.last, y, sh, th) == th ? rows.last : rows.last - 1;
  for (uint64_t s = rows.first + (carried ? 1 : 0); s <= rows.last;) {
    if (s <= full_last && overlap(s, y, sh, th) == th) {
      s += count_rows(static_cast<uint32_t>(s), static_cast<uint32_t>(full_last - s + 1));
      continue;
    }
    // The next output row begins inside this one when it is the last and not fully covered.
    const bool shared = s == rows.last && y + 1 < th && cover(y + 1, sh, th).first == s;
    add_row(static_cast<uint32_t>(s), static_cast<uint32_t>(overlap(s, y, sh, th)),
            shared ? static_cast<uint32_t>(overlap(s, y + 1, sh, th)) : 0);
    if (shared) carried_row_ = static_cast<int64_t>(s);
    ++s;
  }
  add_across();

  // Every output dot's weights add up to source width x source height. The mean is rounded
  // down, toward black, so that a one-dot line halved in width (exactly mid-grey) still
  // prints at the middle threshold. The quotient is taken by a multiplication with the
  // total's inverse, which can only come out one too large (sums are at most 255 totals),
  // and is then put right: exact, and much quicker than dividing.
  const uint64_t total = static_cast<uint64_t>(source_.width()) * sh;
  auto mean = [&](uint64_t sum) {
    uint64_t q = sum * inverse_total_ >> kInverseShift;
    if (q * total > sum) --q;
    return static_cast<uint8_t>(q);
  };
  if (channels_ == 1) {
    // totals_ holds the weight of the dots of colour 1; the rest is of colour 0.
    const Rgb zero = source_.colour(0), one = source_.colour(1);
    const bool grey = zero.r == zero.g && zero.g == zero.b && one.r == one.g && one.g == one.b;
    for (size_t d = 0; d < out_.size(); ++d) {
      const uint64_t ones = totals_[d], zeros = total - ones;
      const uint8_t r = mean(zero.r * zeros + one.r * ones);
      out_[d] =
          grey ? Rgb{r, r, r}
               : Rgb{r, mean(zero.g * zeros + one.g * ones), mean(zero.b * zeros + one.b * ones)};
    }
  } else {
    for (size_t d = 0; d < out_.size(); ++d) {
      const uint64_t* t = totals_.data() + 3 * d;
      out_[d] = Rgb{mean(t[offsets_[0]]), mean(t[offsets_[1]]), mean(t[offsets_[2]])};
    }
  }
  return out_.data();
}

}  // namespace zev::platform
