// SPDX-License-Identifier: MIT
// The scaler's loops in plain C++, included by the file of each form and compiled with that
// form's flags, so that the compiler vectorises them for it; a form writes by hand only what
// the compiler does not vectorise well (the sums across columns). Only for those files:
// everything here has internal linkage, and nothing here calls an inline function of another
// header, so that code built for one processor can never stand in for another's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/scaler_kernels.h"

namespace zev::platform {
namespace {

// A byte of 1-bit dots spread to eight bytes of 0 or 1, the leftmost dot at the lowest
// address, so that adding these words counts eight columns at once.
struct SpreadTable {
  uint64_t word[256];
};
constexpr SpreadTable make_spread_table() {
  SpreadTable table{};
  for (uint32_t b = 0; b < 256; ++b) {
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t at = std::endian::native == std::endian::little ? k : 7 - k;
      table.word[b] |= uint64_t{(b >> (7 - k)) & 1} << (8 * at);
    }
  }
  return table;
}
constexpr SpreadTable kSpread = make_spread_table();

// Weights of 16 bits multiply as such, which vectorises much better than 32 bits; wider
// weights (rows of images millions of rows tall) take the general form. The product is
// taken unsigned: 16-bit operands would be promoted to int, whose product of two counts of
// up to 65535 overflows (undefined), where the unsigned one is exact.
template <class Weight>
inline uint32_t product(Weight value, Weight weight) {
  return static_cast<uint32_t>(value) * static_cast<uint32_t>(weight);
}

template <class Weight>
void weigh_as(uint32_t* __restrict sums, const uint8_t* __restrict values, size_t n, uint32_t w) {
  const Weight weight = static_cast<Weight>(w);
  for (size_t i = 0; i < n; ++i) sums[i] += product<Weight>(values[i], weight);
}
void weigh(uint32_t* sums, const uint8_t* values, size_t n, uint32_t w) {
  w <= UINT16_MAX ? weigh_as<uint16_t>(sums, values, n, w) : weigh_as<uint32_t>(sums, values, n, w);
}

template <class Weight>
void weigh_twice_as(uint32_t* __restrict sums, uint32_t* __restrict next,
                    const uint8_t* __restrict values, size_t n, uint32_t w, uint32_t w_next) {
  const Weight weight = static_cast<Weight>(w), next_weight = static_cast<Weight>(w_next);
  for (size_t i = 0; i < n; ++i) {
    sums[i] += product<Weight>(values[i], weight);
    next[i] = product<Weight>(values[i], next_weight);
  }
}
void weigh_twice(uint32_t* sums, uint32_t* next, const uint8_t* values, size_t n, uint32_t w,
                 uint32_t w_next) {
  if (w <= UINT16_MAX && w_next <= UINT16_MAX) {
    weigh_twice_as<uint16_t>(sums, next, values, n, w, w_next);
  } else {
    weigh_twice_as<uint32_t>(sums, next, values, n, w, w_next);
  }
}

// Up to eight rows in one pass.
template <int N>
void count_n(uint16_t* __restrict counts, const uint8_t* rows, ptrdiff_t step, size_t len,
             bool fresh) {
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

// Two rows of bits in one pass.
void count_bits(uint64_t* __restrict counts, const uint8_t* rows, ptrdiff_t step, int32_t n,
                size_t words, bool fresh) {
  for (int32_t k = 0; k < n; k += 2, fresh = false) {
    const uint8_t* __restrict a = rows + k * step;
    const uint8_t* __restrict b = a + step;
    if (k + 1 < n && fresh) {
      for (size_t j = 0; j < words; ++j) counts[j] = kSpread.word[a[j]] + kSpread.word[b[j]];
    } else if (k + 1 < n) {
      for (size_t j = 0; j < words; ++j) counts[j] += kSpread.word[a[j]] + kSpread.word[b[j]];
    } else if (fresh) {
      for (size_t j = 0; j < words; ++j) counts[j] = kSpread.word[a[j]];
    } else {
      for (size_t j = 0; j < words; ++j) counts[j] += kSpread.word[a[j]];
    }
  }
}

template <class Count, class Weight>
void add_counted_as(uint32_t* __restrict sums, const Count* __restrict counts, size_t n,
                    uint32_t w) {
  const Weight weight = static_cast<Weight>(w);
  for (size_t i = 0; i < n; ++i) sums[i] += product<Weight>(counts[i], weight);
}
template <class Count>
void add_counted(uint32_t* sums, const Count* counts, size_t n, uint32_t w) {
  w <= UINT16_MAX ? add_counted_as<Count, uint16_t>(sums, counts, n, w)
                  : add_counted_as<Count, uint32_t>(sums, counts, n, w);
}

void spread_bits(uint8_t* __restrict out, const uint8_t* __restrict bits, size_t bytes) {
  for (size_t j = 0; j < bytes; ++j) {
    for (int k = 0; k < 8; ++k) out[8 * j + k] = static_cast<uint8_t>((bits[j] >> (7 - k)) & 1);
  }
}

// The totals of one span from its inner sums (kTaken of them): the first and last column by
// their weights, the inner ones by inner_weight. v is the span's first column.
template <uint32_t C>
inline void finish_span(const ScaledImage::Span& span, const uint32_t* v, const uint64_t* inner,
                        uint64_t inner_weight, uint64_t* totals) {
  constexpr uint32_t kTaken = C == 1 ? 1 : 3;
  const uint32_t last = span.count - 1;
  for (uint32_t k = 0; k < kTaken; ++k) {
    uint64_t t = uint64_t{span.first_weight} * v[k] + inner[k] * inner_weight;
    if (last > 0) t += uint64_t{span.last_weight} * v[last * C + k];
    totals[k] += t;
  }
}

// One span added across in plain C++, each inner sum in 64 bits.
template <uint32_t C>
inline void add_span(const ScaledImage::Span& span, const uint32_t* sums, uint64_t inner_weight,
                     uint64_t* totals) {
  constexpr uint32_t kTaken = C == 1 ? 1 : 3;
  const uint32_t* v = sums + size_t{span.first} * C;
  uint64_t inner[kTaken] = {};
  for (uint32_t i = 1; i + 1 < span.count; ++i) {
    for (uint32_t k = 0; k < kTaken; ++k) inner[k] += v[i * C + k];
  }
  finish_span<C>(span, v, inner, inner_weight, totals);
}

template <uint32_t C>
void add_across_portable(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                         uint64_t inner_weight, uint32_t, uint64_t* totals) {
  constexpr uint32_t kTaken = C == 1 ? 1 : 3;
  for (size_t s = 0; s < count; ++s) add_span<C>(spans[s], sums, inner_weight, totals + s * kTaken);
}

// The sums across of a vector form. A span whose inner sums fit 32 bits (each sum is at most
// `most`, so any span of no more inner columns than UINT32_MAX / most: every span but in
// images millions of rows tall) goes to fast(span, its first column, its count of inner
// columns, its totals), which may add in 32-bit lanes; any other span to add_span.
template <uint32_t C, class Fast>
inline void add_across_with(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                            uint64_t inner_weight, uint32_t most, uint64_t* totals, Fast fast) {
  constexpr uint32_t kTaken = C == 1 ? 1 : 3;
  const uint32_t run = most <= 1 ? UINT32_MAX : UINT32_MAX / most;
  for (size_t s = 0; s < count; ++s, totals += kTaken) {
    const ScaledImage::Span& span = spans[s];
    const uint32_t inner = span.count > 2 ? span.count - 2 : 0;
    if (inner <= run && inner_weight <= UINT32_MAX) {
      fast(span, sums + size_t{span.first} * C, inner, totals);
    } else {
      add_span<C>(span, sums, inner_weight, totals);
    }
  }
}

// The same for one sum per dot (1-bit rows): add(p, groups) gives the sum of the kLanes x
// groups sums from p, taken in 32-bit lanes; the rest of the span's inner sums are added here.
template <uint32_t kLanes, class Add>
inline void add_across_bits_with(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                                 uint64_t inner_weight, uint32_t most, uint64_t* totals, Add add) {
  add_across_with<1>(
      spans, count, sums, inner_weight, most, totals,
      [&](const ScaledImage::Span& span, const uint32_t* v, uint32_t inner, uint64_t* to) {
        const uint32_t groups = inner / kLanes;
        uint64_t sum = add(v + 1, groups);
        for (uint32_t i = 1 + groups * kLanes; i <= inner; ++i) sum += v[i];
        finish_span<1>(span, v, &sum, inner_weight, to);
      });
}

// The table of a form: the loops above with its sums across.
constexpr ScalerKernels kernels_with(AddAcross bits, AddAcross three, AddAcross four) {
  return ScalerKernels{weigh,       weigh_twice,           count,
                       count_bits,  add_counted<uint16_t>, add_counted<uint8_t>,
                       spread_bits, {bits, three, four}};
}

}  // namespace
}  // namespace zev::platform
