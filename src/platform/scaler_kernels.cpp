// SPDX-License-Identifier: MIT
// The choice of the scaler's loops: the best form this build has and the processor runs, found
// once on first use (cpuid through the compiler's __builtin_cpu_supports, which glibc and
// mingw-w64 builds share), and a way for tests and benchmarks to choose another.
#include "platform/scaler_kernels.h"

#include <atomic>

namespace zev::platform {
namespace {

bool processor_runs(VectorLevel level) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (level == VectorLevel::kSse2) return __builtin_cpu_supports("sse2");
  // The compiler's test also asks the system whether it saves the AVX registers.
  if (level == VectorLevel::kAvx2) return __builtin_cpu_supports("avx2");
#endif
  // NEON is part of every 64-bit ARM processor.
  return level == VectorLevel::kPortable || level == VectorLevel::kNeon;
}

const ScalerKernels* built(VectorLevel level) {
  switch (level) {
    case VectorLevel::kPortable:
      return kPortableKernels;
    case VectorLevel::kSse2:
      return kSse2Kernels;
    case VectorLevel::kAvx2:
      return kAvx2Kernels;
    case VectorLevel::kNeon:
      return kNeonKernels;
  }
  return nullptr;
}

const VectorLevel kLevels[] = {VectorLevel::kPortable, VectorLevel::kSse2, VectorLevel::kNeon,
                               VectorLevel::kAvx2};

const ScalerKernels* best() {
  static const ScalerKernels* const chosen = [] {
    const ScalerKernels* kernels = kPortableKernels;
    for (VectorLevel level : kLevels) {
      if (const ScalerKernels* k = scaler_kernels_of(level)) kernels = k;
    }
    return kernels;
  }();
  return chosen;
}

// What select_vector_level chose; null for the best.
std::atomic<const ScalerKernels*> g_selected{nullptr};

}  // namespace

const char* vector_level_name(VectorLevel level) {
  switch (level) {
    case VectorLevel::kPortable:
      return "portable";
    case VectorLevel::kSse2:
      return "SSE2";
    case VectorLevel::kAvx2:
      return "AVX2";
    case VectorLevel::kNeon:
      return "NEON";
  }
  return "?";
}

const ScalerKernels* scaler_kernels_of(VectorLevel level) {
  const ScalerKernels* kernels = built(level);
  return kernels && processor_runs(level) ? kernels : nullptr;
}

std::vector<VectorLevel> usable_vector_levels() {
  std::vector<VectorLevel> levels;
  for (VectorLevel level : kLevels) {
    if (scaler_kernels_of(level)) levels.push_back(level);
  }
  return levels;
}

const ScalerKernels& scaler_kernels() {
  const ScalerKernels* selected = g_selected.load(std::memory_order_acquire);
  return selected ? *selected : *best();
}

bool select_vector_level(VectorLevel level) {
  const ScalerKernels* kernels = scaler_kernels_of(level);
  if (!kernels) return false;
  g_selected.store(kernels, std::memory_order_release);
  return true;
}

}  // namespace zev::platform
