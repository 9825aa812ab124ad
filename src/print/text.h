// SPDX-License-Identifier: MIT
// The pure pieces of text printing: the three mode blocks and the conversion of UTF-16 text
// into the code page of a code table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zev {

constexpr uint32_t kBaseModeSize = 14;
constexpr uint32_t kAlignModeSize = 3;
constexpr uint32_t kSizeModeSize = 3;

// Two zero bytes, ESC ! n (font B, emphasized and underline from bits 0 to 2 of attribute),
// GS B n (reverse from bit 3), ESC t n (the code table) and ESC R n (the international set).
void build_base_mode(int32_t attribute, uint8_t code_table, uint8_t international_set,
                     uint8_t* block);
// ESC a n for alignment 0, 1 and 2; any other value leaves the block as it is (the caller
// clears it: no alignment command).
void build_align_mode(int32_t alignment, uint8_t* block);
// GS ! n with the low byte of size, unchecked.
void build_size_mode(int32_t size, uint8_t* block);

// The text (zero-terminated; null is the empty text) converted for code table `table` into
// a new buffer, its byte count in *count. Null when the buffer cannot be had, or when the
// code page is unknown; then *unknown names it.
std::unique_ptr<uint8_t[]> convert_text(const char16_t* text, uint8_t table, uint32_t* count,
                                        std::string* unknown = nullptr);

}  // namespace zev
