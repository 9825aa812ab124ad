// SPDX-License-Identifier: MIT
// The default printer of the 29 exports.
#include <atomic>

#include "interface/frame.h"

namespace zev {
namespace {
std::atomic<Printer*> the_default{nullptr};
}  // namespace

Printer* default_printer() { return the_default.load(std::memory_order_acquire); }
void set_default_printer(Printer* printer) {
  the_default.store(printer, std::memory_order_release);
}

}  // namespace zev
