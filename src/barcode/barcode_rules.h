// SPDX-License-Identifier: MIT
// Helpers shared by the barcode operation and its two builders: the routing test for
// two-dimensional codes and the 0/1/2 selector used for alignment and HRI position.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zev::barcode {

// True for the codes that the two-dimensional builder handles (200 and 202 to 207).
bool is_two_dimensional(int32_t nSymbology);

// 1 for 1, 2 for 2 and 0 for any other value: the byte of ESC a and GS H.
constexpr uint8_t zero_one_two(int32_t nValue) {
  return nValue == 1 || nValue == 2 ? static_cast<uint8_t>(nValue) : 0;
}

// The number of bytes before the NUL, counting no further than limit + 1: data longer than
// limit is refused whatever its exact length, so the rest need not be walked.
size_t bounded_length(const char* pszData, size_t limit);

}  // namespace zev::barcode
