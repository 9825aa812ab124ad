// SPDX-License-Identifier: MIT
// The scaler's loops for NEON on 64-bit ARM: the compiler vectorises the loops down the
// columns, and the sums across columns load four whole dots at a time, split into one vector
// per colour (vld3q / vld4q), in 32-bit lanes for as long as they cannot overflow.
#include "platform/scaler_kernels.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

#include "platform/scaler_loops.h"

namespace zev::platform {
namespace {

// Four dots per load, their sums split by colour.
template <uint32_t C>
void add_across_dots(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  const uint32_t run = lane_run(most);
  for (size_t s = 0; s < count; ++s, totals += 3) {
    const ScaledImage::Span& span = spans[s];
    const uint32_t* v = sums + size_t{span.first} * C;
    const uint32_t* p = v + C;
    uint64_t inner[3] = {0, 0, 0};
    uint32_t left = span.count > 2 ? span.count - 2 : 0;
    while (left >= 4) {
      uint32_t n = left / 4 < run ? left / 4 : run;
      left -= 4 * n;
      uint32x4_t a[3] = {vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0)};
      for (; n > 0; --n, p += 4 * C) {
        if constexpr (C == 3) {
          const uint32x4x3_t dots = vld3q_u32(p);
          for (int k = 0; k < 3; ++k) a[k] = vaddq_u32(a[k], dots.val[k]);
        } else {
          const uint32x4x4_t dots = vld4q_u32(p);
          for (int k = 0; k < 3; ++k) a[k] = vaddq_u32(a[k], dots.val[k]);
        }
      }
      for (int k = 0; k < 3; ++k) inner[k] += vaddlvq_u32(a[k]);
    }
    for (; left > 0; --left, p += C) {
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
      uint32x4_t a = vdupq_n_u32(0);
      for (; n > 0; --n, p += 4) a = vaddq_u32(a, vld1q_u32(p));
      inner += vaddlvq_u32(a);
    }
    for (; left > 0; --left) inner += *p++;
    finish_span<1>(span, sums + span.first, &inner, inner_weight, totals);
  }
}

constexpr ScalerKernels kTable =
    kernels_with(add_across_bits, add_across_dots<3>, add_across_dots<4>);

}  // namespace

const ScalerKernels* const kNeonKernels = &kTable;

}  // namespace zev::platform
#else
namespace zev::platform {
const ScalerKernels* const kNeonKernels = nullptr;
}  // namespace zev::platform
#endif
