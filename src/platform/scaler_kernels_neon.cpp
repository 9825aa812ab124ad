// SPDX-License-Identifier: MIT
// The scaler's loops for NEON on 64-bit ARM: the compiler vectorises the loops down the
// columns, and the sums across columns load four whole dots at a time, split into one vector
// per colour (vld3q, vld4q), and add them in 32-bit lanes.
#include "platform/scaler_kernels.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

#include "platform/scaler_loops.h"

namespace zev::platform {
namespace {

template <uint32_t C>
void add_across_dots(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  add_across_with<C>(
      spans, count, sums, inner_weight, most, totals,
      [&](const ScaledImage::Span& span, const uint32_t* v, uint32_t inner, uint64_t* to) {
        const uint32_t* p = v + C;
        uint32x4_t a[3] = {vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0)};
        for (; inner >= 4; inner -= 4, p += 4 * C) {
          if constexpr (C == 3) {
            const uint32x4x3_t dots = vld3q_u32(p);
            for (int k = 0; k < 3; ++k) a[k] = vaddq_u32(a[k], dots.val[k]);
          } else {
            const uint32x4x4_t dots = vld4q_u32(p);
            for (int k = 0; k < 3; ++k) a[k] = vaddq_u32(a[k], dots.val[k]);
          }
        }
        uint64_t sum[3];
        for (int k = 0; k < 3; ++k) sum[k] = vaddvq_u32(a[k]);
        for (; inner > 0; --inner, p += C) {
          for (int k = 0; k < 3; ++k) sum[k] += p[k];
        }
        finish_span<C>(span, v, sum, inner_weight, to);
      });
}

// One sum per dot: four dots per vector.
void add_across_bits(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                     uint64_t inner_weight, uint32_t most, uint64_t* totals) {
  add_across_bits_with<4>(spans, count, sums, inner_weight, most, totals,
                          [](const uint32_t* p, uint32_t groups) {
                            uint32x4_t a = vdupq_n_u32(0);
                            for (; groups > 0; --groups, p += 4) a = vaddq_u32(a, vld1q_u32(p));
                            return vaddvq_u32(a);
                          });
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
