// SPDX-License-Identifier: MIT
// The exports that open and close the printer and report the open's result and the state.
#include <new>
#include <string>

#include "interface/frame.h"

using zev::CZevPtr;
using zev::g_pPrinter;

ZEV_API int32_t PrinterOpen(const zev_char16* pszPortName, uint32_t lTimeout) {
  if (g_pPrinter) return ZEV_ERR_ALREADY_OPEN;
  // No descriptor names no port: the same result as a port that does not open.
  if (!pszPortName) return ZEV_ERR_NO_PRINTER;
  CZevPtr* printer = new (std::nothrow) CZevPtr();
  if (!printer) return ZEV_ERR_ALREADY_OPEN;
  g_pPrinter = printer;
  int32_t result;
  try {
    result = printer->cPrinterOpen(std::u16string(zev::as_utf16(pszPortName)), lTimeout);
  } catch (const std::bad_alloc&) {
    result = ZEV_ERR_ALREADY_OPEN;  // no memory for the printer's descriptor
  } catch (...) {
    result = ZEV_ERR_NO_PRINTER;
  }
  if (result != ZEV_OK) {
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
    return ZEV_OK;
  }
  if (printer) {
    try {
      printer->cPrinterClose();
    } catch (...) {
    }
    g_pPrinter = nullptr;
    delete printer;
  }
  return ZEV_OK;
}

ZEV_API int32_t GetResultCode(void) {
  return zev::with_printer<int32_t>(ZEV_ERR_NO_PRINTER, ZEV_ERR_NO_PRINTER,
                                    [](CZevPtr& p) { return p.m_nResultCode; });
}

ZEV_API int32_t GetStat(void) {
  return zev::with_printer<int32_t>(ZEV_STATE_NOT_OPEN, ZEV_STATE_NOT_OPEN,
                                    [](CZevPtr& p) { return p.cGetStat(); });
}
