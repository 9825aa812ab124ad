// SPDX-License-Identifier: MIT
// The bitmap and barcode exports: guard and forward to the default printer.
#include "interface/frame.h"

ZEV_API int32_t PrintBitmap(const zev_char16* pszFileName, int32_t nWidth, int32_t nAlignment,
                            int32_t nLevel) {
  // A null path loads as nothing (400); an operation that throws (memory) made no raster.
  return zev::with_printer<int32_t>(ZEV_ERR_NO_PRINTER, ZEV_ERR_RASTER, [&](zev::Printer& p) {
    return p.print_bitmap(zev::as_utf16(pszFileName), nWidth, nAlignment, nLevel);
  });
}

ZEV_API int32_t PrintBarcode(const char* pszData, int32_t nSymbology, int32_t nHeight,
                             int32_t nWidth, int32_t nAlignment, int32_t nTextPosition) {
  return zev::with_printer<int32_t>(ZEV_ERR_NO_PRINTER, ZEV_ERR_BARCODE, [&](zev::Printer& p) {
    return p.print_barcode(pszData, nSymbology, nHeight, nWidth, nAlignment, nTextPosition);
  });
}
