// SPDX-License-Identifier: MIT
// State bits to printer-state-reasons, the battery digit to a marker level.
#include "status_report.h"

namespace zev::cups {
namespace {

void reason(std::vector<std::string>& lines, std::optional<bool>& reported, bool now,
            const char* keyword) {
  if (reported == now) return;
  reported = now;
  lines.push_back(std::string("STATE: ") + (now ? "+" : "-") + keyword);
}

}  // namespace

std::vector<std::string> StatusReport::checked(int32_t state, int32_t battery) {
  std::vector<std::string> lines;
  const bool known_battery = battery >= 0 && battery <= 9;
  const bool other = (state & ~(ZEV_STATE_PAPER_END | ZEV_STATE_COVER_OPEN)) != 0;
  reason(lines, paper_end_, state & ZEV_STATE_PAPER_END, "media-empty-error");
  reason(lines, cover_open_, state & ZEV_STATE_COVER_OPEN, "cover-open-error");
  reason(lines, error_, other, "other-error");
  reason(lines, battery_low_, known_battery && battery <= kBatteryLow, "marker-supply-low-warning");

  // The battery is the printer's one supply; -2 is CUPS's "level unknown".
  const int32_t level = known_battery ? (battery * 100 + 4) / 9 : -2;
  if (!battery_level_) {
    lines.push_back(
        "ATTR: marker-colors=none marker-names=Battery marker-types=other "
        "marker-low-levels=" +
        std::to_string((kBatteryLow * 100 + 4) / 9) + " marker-high-levels=100");
  }
  if (battery_level_ != level) {
    battery_level_ = level;
    lines.push_back("ATTR: marker-levels=" + std::to_string(level));
  }

  std::string message;
  if (state & ZEV_STATE_COVER_OPEN) {
    message = "The printer's cover is open.";
  } else if (state & ZEV_STATE_PAPER_END) {
    message = "The printer is out of paper.";
  } else if (other) {
    message = "The printer reports an error.";
  } else if (known_battery && battery <= kBatteryLow) {
    message = "The printer is ready; its battery is low.";
  } else {
    message = "The printer is ready.";
  }
  if (message != message_) {
    message_ = message;
    lines.push_back("INFO: " + message);
  }
  return lines;
}

std::vector<std::string> StatusReport::not_answered() {
  message_ = "The printer does not answer.";
  return {"INFO: " + message_};
}

}  // namespace zev::cups
