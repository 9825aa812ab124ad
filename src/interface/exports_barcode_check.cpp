// SPDX-License-Identifier: MIT
// The barcode data check: the builders' answer without a printer, for clients that check a
// whole job before they open one.
#include "barcode/barcode_check.h"
#include "zev.h"

ZEV_API int32_t ZEV_CALL zev_barcode_check(const char* data, int32_t symbology) {
  return zev::barcode::check_data(data, symbology);
}
