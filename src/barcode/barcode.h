// SPDX-License-Identifier: MIT
// The barcode command builders: the linear symbologies' setup block and GS k record, and the
// two-dimensional symbols' GS ( k records. Pure: they test the data by the symbology's rules
// and fill a buffer; printing sends it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zev {

// The command buffer. A builder writes the whole command at its start and sets the count to
// its length; data whose command would not fit is refused (500).
constexpr size_t kBarcodeBufferSize = 1024;
using BarcodeBuffer = uint8_t[kBarcodeBufferSize];

// True for the codes that the two-dimensional builder handles (200 and 202 to 207).
bool is_two_dimensional(int32_t symbology);

// The linear symbologies (101 to 111): 0, or 500 for a code, a length or a byte the
// symbology refuses. height and width are the bar height and module width (their low byte).
int32_t build_linear_barcode(const char* data, int32_t symbology, int32_t height, int32_t width,
                             int32_t alignment, int32_t text_position, BarcodeBuffer& buffer,
                             uint32_t& count);
// The two-dimensional symbols: the data stored unchanged; width is the module size, held to
// the symbol's range. 0, or 500 for another code or data whose command would not fit.
int32_t build_two_dimensional_symbol(const char* data, int32_t symbology, int32_t width,
                                     BarcodeBuffer& buffer, uint32_t& count);

// 1 for 1, 2 for 2 and 0 for any other value: the byte of ESC a and GS H.
constexpr uint8_t zero_one_two(int32_t value) {
  return value == 1 || value == 2 ? static_cast<uint8_t>(value) : 0;
}

// The number of bytes before the NUL, counting no further than limit + 1: data longer than
// limit is refused whatever its exact length, so the rest need not be walked.
inline size_t bounded_length(const char* data, size_t limit) {
  size_t length = 0;
  while (length <= limit && data[length] != '\0') ++length;
  return length;
}

}  // namespace zev
