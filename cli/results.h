// SPDX-License-Identifier: MIT
// Printer states in words, as `zev status` shows them.
#pragma once

#include <cstdint>
#include <string>

namespace zev::cli {

// A printer state (ZEV_STATE_...) in words: "ready", "cover open, paper end", "card reader
// armed".
std::string describe_state(int32_t state);

}  // namespace zev::cli
