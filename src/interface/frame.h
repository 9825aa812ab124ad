// SPDX-License-Identifier: MIT
// The frame every export runs: find the printer (the default printer of the 29 exports, or a
// handle), or give the result for "no printer open"; hold the printer for the call; forward
// to its operation; let no exception cross the interface. A handle's failed call leaves its
// message.
#pragma once

#include <new>
#include <string>
#include <string_view>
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

// A handle is its printer object.
inline Printer* printer_of(zev_printer* handle) { return reinterpret_cast<Printer*>(handle); }
inline const Printer* printer_of(const zev_printer* handle) {
  return reinterpret_cast<const Printer*>(handle);
}
inline zev_printer* handle_of(Printer* printer) { return reinterpret_cast<zev_printer*>(printer); }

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

// The message of this thread's last failed call without a printer (zev_open, an image's
// check, a ditherer), which zev_error_message(NULL) gives.
void note_thread_failure(std::string message);

// Runs op on a handle's printer: ZEV_ERR_NO_PRINTER for a null handle; on_error if the
// operation throws (out of memory); ZEV_ERR_MSR_ARMED, op not run, for a call of the card
// handler while the printer's own thread waits for the worker that runs it. A result other than
// ZEV_OK leaves the message of what the call was doing. An op that takes a string as well may word
// what it found there, for the message.
template <class Op>
int32_t with_handle(zev_printer* handle, std::string_view doing, int32_t on_error,
                    Op&& op) noexcept {
  if (!handle) return ZEV_ERR_NO_PRINTER;
  Printer& printer = *printer_of(handle);
  int32_t result = on_error;
  try {
    Printer::Call call(printer);
    if (call.refused()) {
      result = ZEV_ERR_MSR_ARMED;
      printer.note_refusal(doing);
      return result;
    }
    std::string detail;
    if constexpr (std::is_invocable_v<Op, Printer&, std::string&>) {
      result = std::forward<Op>(op)(printer, detail);
    } else {
      result = std::forward<Op>(op)(printer);
    }
    if (result != ZEV_OK) printer.note_failure(doing, result, detail);
  } catch (...) {
    try {
      printer.note_failure(doing, result);
    } catch (...) {
    }
  }
  return result;
}

}  // namespace zev
