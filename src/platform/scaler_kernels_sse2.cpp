// SPDX-License-Identifier: MIT
// The scaler's loops for SSE2, the floor of every x86 and x64 processor this runs on (built
// with -msse2 where the compiler does not assume it): the sums across columns add a whole
// dot (its three or four sums) per vector, in 32-bit lanes while they cannot overflow, and
// weigh them in 64-bit lanes.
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

// The inner dots of a span (n of them from p) added in 32-bit lanes, one dot per vector (the
// fourth lane holds the next dot's first sum or the unused byte's, and is dropped). Lanes 0
// to 2 of the result hold the three totals; the caller makes sure that they fit.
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

// Whole dots of C = 3 or 4 sums. A span whose inner sums fit 32 bits (any span no wider than
// the run of sums a lane can take, which is every span but in images millions of rows tall)
// is added up and weighed in vectors; a wider one in 64-bit words.
template <uint32_t C>
void add_across_dots(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  const uint32_t run = lane_run(most);
  const __m128i inner_by = _mm_set1_epi64x(static_cast<int64_t>(inner_weight));
  for (size_t s = 0; s < count; ++s, totals += 3) {
    const ScaledImage::Span& span = spans[s];
    const uint32_t* v = sums + size_t{span.first} * C;
    const uint32_t last = span.count - 1;
    const uint32_t inner_dots = last > 0 ? last - 1 : 0;
    if (inner_dots <= run && inner_weight <= UINT32_MAX) {
      Products t = times(load_dot<C>(v), _mm_set1_epi64x(span.first_weight));
      if (inner_dots > 0) {
        const Products inner = times(add_dots<C>(v + C, inner_dots), inner_by);
        t = {_mm_add_epi64(t.low, inner.low), _mm_add_epi64(t.high, inner.high)};
      }
      if (last > 0) {
        const Products end = times(load_dot<C>(v + last * C), _mm_set1_epi64x(span.last_weight));
        t = {_mm_add_epi64(t.low, end.low), _mm_add_epi64(t.high, end.high)};
      }
      __m128i* at = reinterpret_cast<__m128i*>(totals);
      _mm_storeu_si128(at, _mm_add_epi64(_mm_loadu_si128(at), t.low));
      _mm_storel_epi64(at + 1, _mm_add_epi64(_mm_loadl_epi64(at + 1), t.high));
      continue;
    }
    const uint32_t* p = v + C;
    uint64_t inner[3] = {0, 0, 0};
    for (uint32_t left = inner_dots; left > 0; --left, p += C) {
      for (int k = 0; k < 3; ++k) inner[k] += p[k];
    }
    finish_span<C>(span, v, inner, inner_weight, totals);
  }
}

// One sum per dot: four dots per vector.
void add_across_bits(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  const uint32_t run = lane_run(most);
  for (size_t s = 0; s < count; ++s, ++totals) {
    const ScaledImage::Span& span = spans[s];
    const uint32_t* p = sums + span.first + 1;
    uint64_t inner = 0;
    uint32_t left = span.count > 2 ? span.count - 2 : 0;
    while (left >= 4) {
      uint32_t n = left / 4 < run ? left / 4 : run;
      left -= 4 * n;
      __m128i a = _mm_setzero_si128();
      for (; n > 0; --n, p += 4)
        a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      alignas(16) uint32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a);
      inner += uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
    for (; left > 0; --left) inner += *p++;
    finish_span<1>(span, sums + span.first, &inner, inner_weight, totals);
  }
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
