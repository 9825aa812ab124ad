// SPDX-License-Identifier: MIT
// A printer object made the default printer of the 29 exports for one test's scope.
#pragma once

#include "interface/frame.h"

namespace zev::test {

class ScopedDefaultPrinter {
 public:
  explicit ScopedDefaultPrinter(Printer* printer) { set_default_printer(printer); }
  ~ScopedDefaultPrinter() { set_default_printer(nullptr); }
  ScopedDefaultPrinter(const ScopedDefaultPrinter&) = delete;
  ScopedDefaultPrinter& operator=(const ScopedDefaultPrinter&) = delete;
};

}  // namespace zev::test
