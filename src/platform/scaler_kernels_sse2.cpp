// SPDX-License-Identifier: MIT
// The scaler's loops for SSE2, the floor of every x86 and x64 processor this runs on (built
// with -msse2 where the compiler does not assume it): the sums across columns add a whole
// dot (its three or four sums) per vector, in 32-bit lanes for as long as they cannot
// overflow.
#include "platform/scaler_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "platform/scaler_loops.h"

namespace zev::platform {
namespace {

// One dot per vector: the sums of a dot of C = 3 or 4 are lanes 0 to 2 (a fourth lane holds
// the next dot's first sum or the unused byte's, and is dropped).
template <uint32_t C>
void add_across_dots(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  const uint32_t run = lane_run(most);
  for (size_t s = 0; s < count; ++s, totals += 3) {
    const ScaledImage::Span& span = spans[s];
    const uint32_t* v = sums + size_t{span.first} * C;
    const uint32_t* p = v + C;
    uint64_t inner[3] = {0, 0, 0};
    for (uint32_t left = span.count > 2 ? span.count - 2 : 0; left > 0;) {
      uint32_t n = left < run ? left : run;
      left -= n;
      __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
      for (; n >= 2; n -= 2, p += 2 * C) {
        a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        b = _mm_add_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + C)));
      }
      if (n > 0) {
        a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += C;
      }
      alignas(16) uint32_t lanes[2][4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), a);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), b);
      for (int k = 0; k < 3; ++k) inner[k] += uint64_t{lanes[0][k]} + lanes[1][k];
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
