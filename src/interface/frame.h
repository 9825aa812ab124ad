// SPDX-License-Identifier: MIT
// The frame every export runs: find the default printer of the 29 exports, or give the result
// for "no printer open"; hold the printer for the call; forward to its operation; let no
// exception cross the interface.
#pragma once

#include <type_traits>
#include <utility>

#include "printer/printer.h"
#include "zev.h"

namespace zev {

// The default printer of the 29 exports: the one process-wide printer object, null when none
// is open. The exports' caller opens and closes it from one thread.
Printer* default_printer();
void set_default_printer(Printer* printer);

// The interface's text type (wchar_t on Windows, char16_t elsewhere) holds the same UTF-16
// code units as the library's char16_t; these view one as the other.
static_assert(sizeof(zev_char16) == sizeof(char16_t));
inline const char16_t* as_utf16(const zev_char16* text) {
  return reinterpret_cast<const char16_t*>(text);
}
inline const zev_char16* as_interface_text(const char16_t* text) {
  return reinterpret_cast<const zev_char16*>(text);
}

// Runs op on the default printer and returns its result; no_printer when none is open;
// on_error if the operation throws (it should not: operations report through results).
template <class R, class Op>
R with_printer(R no_printer, R on_error, Op&& op) noexcept {
  Printer* printer = default_printer();
  if (!printer) return no_printer;
  try {
    Printer::Call call(*printer);
    return std::forward<Op>(op)(*printer);
  } catch (...) {
    return on_error;
  }
}

// The same for exports that return nothing.
template <class Op>
void with_printer(Op&& op) noexcept {
  Printer* printer = default_printer();
  if (!printer) return;
  try {
    Printer::Call call(*printer);
    std::forward<Op>(op)(*printer);
  } catch (...) {
  }
}

}  // namespace zev
