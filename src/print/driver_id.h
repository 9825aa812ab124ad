// SPDX-License-Identifier: MIT
// The driver identification block sent before every text.
#pragma once

#include <cstdint>

namespace zev {

// The longest block.
constexpr uint32_t kDriverIdMax = 25;

// Builds the block, drawn afresh from the tick count, at the start of buffer (at least
// kDriverIdMax bytes) and returns its length, 18 to 25.
uint32_t build_driver_id(uint8_t* buffer);

}  // namespace zev
