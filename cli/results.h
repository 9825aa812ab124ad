// SPDX-License-Identifier: MIT
// Result codes and printer states in words: the one table of what the library's numbers mean,
// used for every message the tool prints.
#pragma once

#include <cstdint>
#include <string>

namespace zev::cli {

// The meaning of a result code, e.g. "printer not ready" for 32; "unknown result" otherwise.
std::string describe_result(int32_t code);

// A printer state from GetStat in words: "ready", "cover open, paper end", "card reader armed".
std::string describe_state(int32_t state);

// One failure line: "32: printer not ready (cover open)". The state in brackets is added for
// 32, where it says why the printer refused; pass a negative state to leave it out.
std::string failure_text(int32_t code, int32_t state = -1);

}  // namespace zev::cli
