// SPDX-License-Identifier: MIT
// The exports that open and close the default printer and report the open's result and the
// state.
#include <new>
#include <string>

#include "interface/frame.h"

using zev::Printer;

ZEV_API int32_t PrinterOpen(const zev_char16* pszPortName, uint32_t lTimeout) {
  if (zev::default_printer()) return ZEV_ERR_ALREADY_OPEN;
  // No descriptor names no port: the same result as a port that does not open.
  if (!pszPortName) return ZEV_ERR_NO_PRINTER;
  try {
    Printer::Opening opening =
        Printer::open(zev::as_utf16(pszPortName), lTimeout, Printer::Kind::kDefault);
    if (opening.result != ZEV_OK) return opening.result;
    zev::set_default_printer(opening.printer.release());
    return ZEV_OK;
  } catch (const std::bad_alloc&) {
    return ZEV_ERR_ALREADY_OPEN;  // no memory for the printer object
  } catch (...) {
    return ZEV_ERR_NO_PRINTER;
  }
}

ZEV_API int32_t PrinterClose(void) {
  Printer* printer = zev::default_printer();
  if (!printer) return ZEV_OK;
  // The card-message handler runs on the card reader's worker, inside the printer object:
  // closing from there would destroy the object under the worker. The close is left to the
  // application's thread.
  if (printer->on_own_worker()) {
    zev::platform::trace("* Error : PrinterClose : called from the card message handler");
    return ZEV_OK;
  }
  try {
    printer->close_from_any_thread();
  } catch (...) {
  }
  zev::set_default_printer(nullptr);
  delete printer;
  return ZEV_OK;
}

ZEV_API int32_t GetResultCode(void) {
  // A failed open leaves no printer behind, so an open printer's open always gave 0.
  return zev::with_printer<int32_t>(ZEV_ERR_NO_PRINTER, ZEV_ERR_NO_PRINTER,
                                    [](Printer&) { return ZEV_OK; });
}

ZEV_API int32_t GetStat(void) {
  return zev::with_printer<int32_t>(ZEV_STATE_NOT_OPEN, ZEV_STATE_NOT_OPEN,
                                    [](Printer& p) { return p.state(); });
}
