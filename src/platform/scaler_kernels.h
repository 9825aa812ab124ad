// SPDX-License-Identifier: MIT
// The scaler's loops over every source dot, built in several forms (portable C++, SSE2, AVX2,
// NEON) and chosen once at run time for the processor: the table of one form, and the choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"

namespace zev::platform {

// The forms of the loops; every build has kPortable, x86 and x64 builds SSE2 and AVX2,
// 64-bit ARM builds NEON. All give the same sums to the last bit.
enum class VectorLevel { kPortable, kSse2, kAvx2, kNeon };

const char* vector_level_name(VectorLevel level);

using AddAcross = void (*)(const ScaledImage::Span* spans, size_t count, const uint32_t* sums,
                           uint64_t inner_weight, uint32_t most, uint64_t* totals);

// One form of the loops. Sums are exact integers, so every form gives the same results.
struct ScalerKernels {
  // sums[i] += values[i] * w.
  void (*weigh)(uint32_t* sums, const uint8_t* values, size_t n, uint32_t w);
  // The same, and next[i] = values[i] * w_next: a row shared by two output rows.
  void (*weigh_twice)(uint32_t* sums, uint32_t* next, const uint8_t* values, size_t n, uint32_t w,
                      uint32_t w_next);
  // Adds n rows of bytes (step apart, n at most 257) into 16-bit counts; fresh counts are set
  // rather than added to.
  void (*count)(uint16_t* counts, const uint8_t* rows, ptrdiff_t step, int32_t n, size_t len,
                bool fresh);
  // The same for n rows (at most 255) of 1-bit dots, spread eight counters of a byte to a word.
  void (*count_bits)(uint64_t* counts, const uint8_t* rows, ptrdiff_t step, int32_t n, size_t words,
                     bool fresh);
  // sums[i] += counts[i] * w, for counts of 16 bits and of 8.
  void (*add_counted)(uint32_t* sums, const uint16_t* counts, size_t n, uint32_t w);
  void (*add_counted_bytes)(uint32_t* sums, const uint8_t* counts, size_t n, uint32_t w);
  // A row of `bytes` bytes of 1-bit dots spread to one byte (0 or 1) per dot, the leftmost dot
  // (the top bit) first.
  void (*spread_bits)(uint8_t* out, const uint8_t* bits, size_t bytes);
  // Adds the sums down the columns (C per source dot: 1, 3 or 4) across each span's source
  // columns to its totals (one per span for C = 1, else the first three of the C): the first
  // and the last column by their weights, those between by inner_weight. No sum exceeds
  // `most`. Indexed by across_index(C).
  AddAcross add_across[3];
};

constexpr int across_index(uint32_t channels) { return channels == 1 ? 0 : channels == 3 ? 1 : 2; }

// The forms this build has and this processor runs, kPortable first and the best last.
std::vector<VectorLevel> usable_vector_levels();
// The table of a usable form; null for one that is not.
const ScalerKernels* scaler_kernels_of(VectorLevel level);
// The form the scaler uses: the best usable, unless select_vector_level chose another.
const ScalerKernels& scaler_kernels();
// Makes the scaler use this form from now on (tests and benchmarks compare them); false, and
// nothing changed, when it is not usable.
bool select_vector_level(VectorLevel level);

// The tables of each form, in their own files (those of forms not built are null).
extern const ScalerKernels* const kPortableKernels;
extern const ScalerKernels* const kSse2Kernels;
extern const ScalerKernels* const kAvx2Kernels;
extern const ScalerKernels* const kNeonKernels;

}  // namespace zev::platform
