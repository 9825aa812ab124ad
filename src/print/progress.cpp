// SPDX-License-Identifier: MIT
// The progress ticker: figures for an observer, spaced on the process clock.
#include "print/progress.h"

#include "platform/platform.h"

namespace zev {

void ProgressTicker::tick(uint64_t done, uint64_t total) {
  if (!observer_) return;
  const uint32_t now = platform::tick_count();
  if (told_ && done < total && now - last_ms_ < kProgressIntervalMs) return;
  told_ = true;
  last_ms_ = now;
  observer_(done, total);
}

}  // namespace zev
