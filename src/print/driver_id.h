// SPDX-License-Identifier: MIT
// The driver identification block sent before every text.
#pragma once

#include <cstdint>

namespace zev {

// Builds the block, drawn afresh from the tick count, at the start of buffer (at least 25
// bytes) and returns its length, 18 to 25.
uint32_t build_driver_id(uint8_t* buffer);

}  // namespace zev
