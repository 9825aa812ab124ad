// SPDX-License-Identifier: MIT
// The bitmap export: guard and forward to the printer object.
#include "interface/frame.h"

ZEV_API int32_t PrintBitmap(const zev_char16* pszFileName, int32_t nWidth, int32_t nAlignment,
                            int32_t nLevel) {
  // A null path loads as nothing (400); an operation that throws (memory) made no raster.
  return zev::with_printer<int32_t>(ZEV_ERR_NO_PRINTER, ZEV_ERR_RASTER, [&](zev::CZevPtr& p) {
    return p.cPrintBitmap(zev::as_utf16(pszFileName), nWidth, nAlignment, nLevel);
  });
}
