// SPDX-License-Identifier: MIT
// The scaler's loops for AVX2 (this file is built with -mavx2 on x86 and x64 and chosen at run
// time where the processor has it): the compiler vectorises the loops down the columns 32
// bytes at a time, and the sums across columns add two whole dots per vector in 32-bit lanes
// and weigh them in 64-bit lanes.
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

// n dots from p added in 32-bit lanes, two dots per vector: their sums stand in lanes 0 to 2
// and C to C + 2 (the other lanes hold the unused byte's sums or the next dot's, and are
// dropped). Lanes 0 to 2 of the result hold the totals.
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

// Lanes 0 to 2 of v times a 32-bit weight, as 64-bit products.
__m256i times(__m128i v, uint64_t by) {
  return _mm256_mul_epu32(_mm256_cvtepu32_epi64(v), _mm256_set1_epi64x(static_cast<int64_t>(by)));
}

template <uint32_t C>
void add_across_dots(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  add_across_with<C>(
      spans, count, sums, inner_weight, most, totals,
      [&](const ScaledImage::Span& span, const uint32_t* v, uint32_t inner, uint64_t* to) {
        __m256i t = times(load_dot<C>(v), span.first_weight);
        if (inner > 0) t = _mm256_add_epi64(t, times(add_dots<C>(v + C, inner), inner_weight));
        if (span.count > 1) {
          t = _mm256_add_epi64(t, times(load_dot<C>(v + (span.count - 1) * C), span.last_weight));
        }
        __m128i* at = reinterpret_cast<__m128i*>(to);
        _mm_storeu_si128(at, _mm_add_epi64(_mm_loadu_si128(at), _mm256_castsi256_si128(t)));
        _mm_storel_epi64(at + 1,
                         _mm_add_epi64(_mm_loadl_epi64(at + 1), _mm256_extracti128_si256(t, 1)));
      });
}

// One sum per dot: eight dots per vector.
void add_across_bits(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  add_across_bits_with<8>(
      spans, count, sums, inner_weight, most, totals, [](const uint32_t* p, uint32_t groups) {
        __m256i a = _mm256_setzero_si256();
        for (; groups > 0; --groups, p += 8) {
          a = _mm256_add_epi32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        }
        __m128i half = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
        half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(half));
      });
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
