// SPDX-License-Identifier: MIT
// The scaler's loops in their portable form, built with the library's own flags: every build
// has it, and the other forms are measured and tested against it.
#include "platform/scaler_loops.h"

namespace zev::platform {
namespace {

constexpr ScalerKernels kTable =
    kernels_with(add_across_portable<1>, add_across_portable<3>, add_across_portable<4>);

}  // namespace

const ScalerKernels* const kPortableKernels = &kTable;

}  // namespace zev::platform
