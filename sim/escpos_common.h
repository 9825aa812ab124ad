// SPDX-License-Identifier: MIT
// Small pieces shared by the interpreter's command families (not part of its interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "paper/paper_sink.h"

namespace zev::sim::escpos {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kFs = 0x1C;

inline std::string hex2(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
  return b;
}

// 0/48, 1/49, 2/50...: the ESC/POS habit of taking a number or its digit.
inline int small_arg(uint8_t n) { return n >= 0x30 && n <= 0x39 ? n - 0x30 : n; }

inline size_t le16(const uint8_t* p) { return p[0] | static_cast<size_t>(p[1]) << 8; }

// True for the bytes that symbology m (0 to 6) of GS k form A can hold; NUL is none of them.
bool form_a_byte(int m, uint8_t c);

// The length of a driver identification block that breaks the rule, read in the block's own
// shape after its frame; 0 while the block may go on in bytes still to come.
size_t malformed_driver_id_length(const uint8_t* in, size_t n);

inline const char* align_word(Align a) {
  switch (a) {
    case Align::kCenter:
      return "centre";
    case Align::kRight:
      return "right";
    default:
      return "left";
  }
}

}  // namespace zev::sim::escpos
