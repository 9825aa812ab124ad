// SPDX-License-Identifier: MIT
// The exports that open and close the printer and report the open's result and the state.
#include <new>
#include <string>

#include "interface/frame.h"

using zev::CZevPtr;
using zev::g_pPrinter;

ZEV_API int32_t PrinterOpen(const zev_char16* pszPortName, uint32_t lTimeout) {
  if (g_pPrinter) return zev::kAlreadyOpen;
  // No descriptor names no port: the same result as a port that does not open.
  if (!pszPortName) return zev::kNoPrinter;
  CZevPtr* printer = new (std::nothrow) CZevPtr();
  if (!printer) return zev::kAlreadyOpen;
  g_pPrinter = printer;
  int32_t result;
  try {
    result = printer->cPrinterOpen(std::u16string(zev::as_utf16(pszPortName)), lTimeout);
  } catch (const std::bad_alloc&) {
    result = zev::kAlreadyOpen;  // no memory for the printer's descriptor
  } catch (...) {
    result = zev::kNoPrinter;
  }
  if (result != zev::kOk) {
    // Nothing of a failed open survives; the port was closed by the open itself.
    printer->ClosePort();
    g_pPrinter = nullptr;
    delete printer;
  }
  return result;
}

ZEV_API int32_t PrinterClose(void) {
  CZevPtr* printer = g_pPrinter;
  // The card-message handler runs on the card reader's worker, inside the printer object:
  // closing from there would destroy the object under the worker. The close is left to the
  // application's thread.
  if (printer && zev::platform::in_message_handler()) {
    zev::platform::trace("* Error : PrinterClose : called from the card message handler");
    return zev::kOk;
  }
  if (printer) {
    try {
      printer->cPrinterClose();
    } catch (...) {
    }
    g_pPrinter = nullptr;
    delete printer;
  }
  return zev::kOk;
}

ZEV_API int32_t GetResultCode(void) {
  return zev::with_printer<int32_t>(zev::kNoPrinter, zev::kNoPrinter,
                                    [](CZevPtr& p) { return p.m_nResultCode; });
}

ZEV_API int32_t GetStat(void) {
  return zev::with_printer<int32_t>(zev::kNoPrinterState, zev::kNoPrinterState,
                                    [](CZevPtr& p) { return p.cGetStat(); });
}
