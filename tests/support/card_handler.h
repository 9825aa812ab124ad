// SPDX-License-Identifier: MIT
// A recorder of the cards a printer handle's card handler is told of: which handle, which
// tracks, called on the handle's worker.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "zev.h"

namespace zev::test {

class HeardCards {
 public:
  // The handler to register with the recorder as its context.
  static void ZEV_CALL record(zev_printer* printer, uint32_t tracks, void* context) {
    auto* self = static_cast<HeardCards*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->cards_.emplace_back(printer, tracks);
  }
  std::vector<std::pair<zev_printer*, uint32_t>> cards() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cards_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<zev_printer*, uint32_t>> cards_;
};

}  // namespace zev::test
