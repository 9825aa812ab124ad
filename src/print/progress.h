// SPDX-License-Identifier: MIT
// An operation's progress for its observer (a handle's progress handler): the first figure,
// then at most one every kProgressIntervalMs on the process clock, and the last, so that a
// long print shows that it moves without a call per row.
#pragma once

#include <cstdint>
#include <functional>

namespace zev {

// done of total units of work: rows of the print, or bytes of a raw send.
using ProgressObserver = std::function<void(uint64_t done, uint64_t total)>;

constexpr uint32_t kProgressIntervalMs = 250;

class ProgressTicker {
 public:
  explicit ProgressTicker(const ProgressObserver& observer) : observer_(observer) {}
  // Tells the observer of done units, unless it was told less than the interval ago; the
  // first and the final figure (done == total) are always told.
  void tick(uint64_t done, uint64_t total);

 private:
  const ProgressObserver& observer_;
  bool told_ = false;
  uint32_t last_ms_ = 0;
};

}  // namespace zev
