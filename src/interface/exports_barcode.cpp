// SPDX-License-Identifier: MIT
// The barcode export: forwards to the open printer's cPrintBarcode.
#include "interface/frame.h"

ZEV_API int32_t PrintBarcode(const char* pszData, int32_t nSymbology, int32_t nHeight,
                             int32_t nWidth, int32_t nAlignment, int32_t nTextPosition) {
  return zev::with_printer<int32_t>(ZEV_ERR_NO_PRINTER, ZEV_ERR_BARCODE, [&](zev::CZevPtr& p) {
    return p.cPrintBarcode(pszData, nSymbology, nHeight, nWidth, nAlignment, nTextPosition);
  });
}
