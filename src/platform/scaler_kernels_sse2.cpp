// SPDX-License-Identifier: MIT
// The scaler's loops for SSE2, the floor of every x86 and x64 processor this runs on (built
// with -msse2 where the compiler does not assume it): the sums across columns add a whole
// dot (its three or four sums) per vector in 32-bit lanes, and weigh them in 64-bit lanes.
#include "platform/scaler_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "platform/scaler_loops.h"

namespace zev::platform {
namespace {

// A dot's three sums in lanes 0 to 2 (lane 3 zero), read without passing the dot's last sum.
template <uint32_t C>
__m128i load_dot(const uint32_t* p) {
  if constexpr (C == 4) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_cvtsi32_si128(static_cast<int>(p[2])));
  }
}

// n dots from p added in 32-bit lanes, one dot per vector (the fourth lane holds the next
// dot's first sum or the unused byte's, and is dropped): lanes 0 to 2 hold the totals.
template <uint32_t C>
__m128i add_dots(const uint32_t* p, uint32_t n) {
  __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
  for (; n >= 2; n -= 2, p += 2 * C) {
    a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    b = _mm_add_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + C)));
  }
  if (n > 0) a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return _mm_add_epi32(a, b);
}

// Lanes 0 to 2 of v times a 32-bit weight (in both 64-bit lanes of by), as 64-bit products:
// lanes 0 and 1 in low, lane 2 in high.
struct Products {
  __m128i low, high;
};
Products times(__m128i v, __m128i by) {
  const __m128i zero = _mm_setzero_si128();
  return {_mm_mul_epu32(_mm_unpacklo_epi32(v, zero), by),
          _mm_mul_epu32(_mm_unpackhi_epi32(v, zero), by)};
}
Products plus(Products a, Products b) {
  return {_mm_add_epi64(a.low, b.low), _mm_add_epi64(a.high, b.high)};
}

template <uint32_t C>
void add_across_dots(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  const __m128i inner_by = _mm_set1_epi64x(static_cast<int64_t>(inner_weight));
  add_across_with<C>(
      spans, count, sums, inner_weight, most, totals,
      [&](const ScaledImage::Span& span, const uint32_t* v, uint32_t inner, uint64_t* to) {
        Products t = times(load_dot<C>(v), _mm_set1_epi64x(span.first_weight));
        if (inner > 0) t = plus(t, times(add_dots<C>(v + C, inner), inner_by));
        if (span.count > 1) {
          t = plus(t,
                   times(load_dot<C>(v + (span.count - 1) * C), _mm_set1_epi64x(span.last_weight)));
        }
        __m128i* at = reinterpret_cast<__m128i*>(to);
        _mm_storeu_si128(at, _mm_add_epi64(_mm_loadu_si128(at), t.low));
        _mm_storel_epi64(at + 1, _mm_add_epi64(_mm_loadl_epi64(at + 1), t.high));
      });
}

// One sum per dot: four dots per vector.
void add_across_bits(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  add_across_bits_with<4>(
      spans, count, sums, inner_weight, most, totals, [](const uint32_t* p, uint32_t groups) {
        __m128i a = _mm_setzero_si128();
        for (; groups > 0; --groups, p += 4) {
          a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        }
        a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
        a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(a));
      });
}

constexpr ScalerKernels kTable =
    kernels_with(add_across_bits, add_across_dots<3>, add_across_dots<4>);

}  // namespace

const ScalerKernels* const kSse2Kernels = &kTable;

}  // namespace zev::platform
#else
namespace zev::platform {
const ScalerKernels* const kSse2Kernels = nullptr;
}  // namespace zev::platform
#endif
