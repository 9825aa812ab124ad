// SPDX-License-Identifier: MIT
// The peak memory of a piece of work, for the tests that show memory following the print and
// not the picture.
#pragma once

#include <functional>

namespace zev::test {

// Whether peak_growth can measure here: on Linux, and not under a sanitizer, whose own memory
// would swamp the figure.
bool peak_memory_measurable();
// The most memory the process held while `work` ran, beyond what it held before, in bytes
// (Linux: its peak resident size, reset first); -1, with work not run, where that cannot be
// had.
long peak_growth(const std::function<void()>& work);

}  // namespace zev::test
