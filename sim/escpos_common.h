// SPDX-License-Identifier: MIT
// Small pieces shared by the interpreter's command families (not part of its interface).
#pragma once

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
