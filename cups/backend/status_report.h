// SPDX-License-Identifier: MIT
// The printer's state and battery as CUPS reads them from a backend: STATE: lines for the
// printer-state-reasons, ATTR: lines for the battery as a marker, INFO: lines in words.
// Each check reports only what changed since the last one.
#pragma once

#include <zev.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zev::cups {

// The battery digit, 0 to 9; at this level or below it is reported low.
constexpr int32_t kBatteryLow = 2;

class StatusReport {
 public:
  // The lines for one answered status check: the state (ZEV_STATE_READY or the condition
  // bits) and the battery digit.
  std::vector<std::string> checked(int32_t state, int32_t battery);
  // The lines for a check the printer did not answer.
  std::vector<std::string> not_answered();

 private:
  // What was last reported of each reason; nothing yet before the first check.
  std::optional<bool> paper_end_, cover_open_, error_, battery_low_;
  std::optional<int32_t> battery_level_;
  std::string message_;
};

}  // namespace zev::cups
