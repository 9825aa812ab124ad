// SPDX-License-Identifier: MIT
// The wording of printer states.
#include "results.h"

#include <array>
#include <utility>

#include "zev.h"

namespace zev::cli {

std::string describe_state(int32_t state) {
  switch (state) {
    case ZEV_STATE_READY:
      return "ready";
    case ZEV_STATE_MSR_ARMED:
      return "card reader armed";
    case ZEV_STATE_UNKNOWN:
      return "condition unknown (the last status exchange failed)";
    case ZEV_STATE_NOT_OPEN:
      return "not open";
    default:
      break;
  }
  // Otherwise a combination of the condition bits.
  static constexpr std::array<std::pair<int32_t, const char*>, 3> kBits{
      {{ZEV_STATE_COVER_OPEN, "cover open"},
       {ZEV_STATE_PAPER_END, "paper end"},
       {ZEV_STATE_ERROR, "error"}}};
  std::string text;
  int32_t rest = state;
  for (const auto& [bit, name] : kBits) {
    if (state & bit) {
      if (!text.empty()) text += ", ";
      text += name;
      rest &= ~bit;
    }
  }
  if (rest != 0 || text.empty()) {
    if (!text.empty()) text += ", ";
    text += "unknown state " + std::to_string(state);
  }
  return text;
}

}  // namespace zev::cli
