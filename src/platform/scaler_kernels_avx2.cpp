// SPDX-License-Identifier: MIT
// The scaler's loops for AVX2 (this file is built with -mavx2 on x86 and x64 and chosen at run
// time where the processor has it): the compiler vectorises the loops down the columns 32
// bytes at a time, and the sums across columns add two whole dots per vector, in 32-bit
// lanes for as long as they cannot overflow.
#include "platform/scaler_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "platform/scaler_loops.h"

namespace zev::platform {
namespace {

// A dot's three sums in lanes 0 to 2 (lane 3 zero), read without passing the dot's last sum.
template <uint32_t C>
__m128i load_dot(const uint32_t* p) {
  if constexpr (C == 4) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            static_cast<int>(p[2]), 2);
  }
}

// The inner dots of a span (n of them from p) added in 32-bit lanes, two dots per vector:
// their sums stand in lanes 0 to 2 and C to C + 2 (the other lanes hold the unused byte's sums
// or the next dot's, and are dropped). Lanes 0 to 2 of the result hold the three totals; the
// caller makes sure that they fit.
template <uint32_t C>
__m128i add_dots(const uint32_t* p, uint32_t n) {
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  for (; n >= 4; n -= 4, p += 4 * C) {
    a = _mm256_add_epi32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    b = _mm256_add_epi32(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * C)));
  }
  if (n >= 2) {
    a = _mm256_add_epi32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    n -= 2, p += 2 * C;
  }
  a = _mm256_add_epi32(a, b);
  // The second dot's sums moved onto the first's.
  const __m256i second =
      C == 4 ? _mm256_permute2x128_si256(a, a, 1)
             : _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(3, 4, 5, 7, 7, 7, 7, 7));
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_castsi256_si128(second));
  if (n > 0) sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return sum;
}

// Whole dots of C = 3 or 4 sums. A span whose inner sums fit 32 bits (any span no wider than
// the run of sums a lane can take, which is every span but in images millions of rows tall)
// is added up and weighed in vectors; a wider one in runs, its weighing in 64-bit words.
template <uint32_t C>
void add_across_dots(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  const uint32_t run = lane_run(most);
  const __m256i inner_by = _mm256_set1_epi64x(static_cast<int64_t>(inner_weight));
  for (size_t s = 0; s < count; ++s, totals += 3) {
    const ScaledImage::Span& span = spans[s];
    const uint32_t* v = sums + size_t{span.first} * C;
    const uint32_t last = span.count - 1;
    const uint32_t inner_dots = last > 0 ? last - 1 : 0;
    if (inner_dots <= run && inner_weight <= UINT32_MAX) {
      // Each product of 32-bit numbers in a 64-bit lane.
      __m256i t = _mm256_mul_epu32(_mm256_cvtepu32_epi64(load_dot<C>(v)),
                                   _mm256_set1_epi64x(span.first_weight));
      __m128i inner = _mm_setzero_si128();
      if (inner_dots > 0) inner = add_dots<C>(v + C, inner_dots);
      t = _mm256_add_epi64(t, _mm256_mul_epu32(_mm256_cvtepu32_epi64(inner), inner_by));
      if (last > 0) {
        t = _mm256_add_epi64(t, _mm256_mul_epu32(_mm256_cvtepu32_epi64(load_dot<C>(v + last * C)),
                                                 _mm256_set1_epi64x(span.last_weight)));
      }
      const __m128i low = _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(totals)),
                                        _mm256_castsi256_si128(t));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(totals), low);
      const __m128i high =
          _mm_add_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(totals + 2)),
                        _mm256_extracti128_si256(t, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(totals + 2), high);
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

// One sum per dot: eight dots per vector.
void add_across_bits(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  const uint32_t run = lane_run(most);
  for (size_t s = 0; s < count; ++s, ++totals) {
    const ScaledImage::Span& span = spans[s];
    const uint32_t* p = sums + span.first + 1;
    uint64_t inner = 0;
    uint32_t left = span.count > 2 ? span.count - 2 : 0;
    while (left >= 8) {
      uint32_t n = left / 8 < run ? left / 8 : run;
      left -= 8 * n;
      __m256i a = _mm256_setzero_si256();
      for (; n > 0; --n, p += 8) {
        a = _mm256_add_epi32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
      }
      // Widened to 64 bits before the lanes are added together.
      const __m256i wide = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(a)),
                                            _mm256_cvtepu32_epi64(_mm256_extracti128_si256(a, 1)));
      alignas(32) uint64_t lanes[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide);
      inner += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    for (; left > 0; --left) inner += *p++;
    finish_span<1>(span, sums + span.first, &inner, inner_weight, totals);
  }
}

constexpr ScalerKernels kTable =
    kernels_with(add_across_bits, add_across_dots<3>, add_across_dots<4>);

}  // namespace

const ScalerKernels* const kAvx2Kernels = &kTable;

}  // namespace zev::platform
#else
namespace zev::platform {
const ScalerKernels* const kAvx2Kernels = nullptr;
}  // namespace zev::platform
#endif
