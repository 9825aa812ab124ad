// SPDX-License-Identifier: MIT
// The printer's condition: the printer state every operation gates on, the battery level, and
// the status check, the only exchange that reads them from the printer.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/link.h"

namespace zev {

class Status {
 public:
  // The state starts ready, as after a good open; firmware chooses the battery query.
  Status(Link& link, int32_t firmware) : link_(link), firmware_(firmware) {}

  // The status check: off-line status, paper sensor status and battery level, turned into
  // the state and the battery digit. 0, 8 (the card reader is armed: nothing is exchanged),
  // 300 or 301 (the state becomes unknown, 32, and the battery level stays).
  int32_t check();
  // Asks the off-line status once and waits for the answer, leaving the state as it is: true
  // when the printer answered. It answers in order, so the answer shows that it has taken
  // every byte sent before the question. Bytes of another form that come first (a card sent
  // before the reader was disarmed) are passed over, a few at most.
  bool answers();

  int32_t state() const { return state_.load(std::memory_order_acquire); }
  // The state the other parts' operations leave: armed, ready again, unknown.
  void set_state(int32_t state) { state_.store(state, std::memory_order_release); }
  bool ready() const { return state() == ZEV_STATE_READY; }
  // The battery digit of the last good check; 0 before any.
  int32_t battery() const { return battery_.load(std::memory_order_acquire); }

 private:
  Link& link_;
  const int32_t firmware_;
  std::atomic<int32_t> state_{ZEV_STATE_READY};
  std::atomic<int32_t> battery_{0};
};

}  // namespace zev
