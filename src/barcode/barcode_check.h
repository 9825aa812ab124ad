// SPDX-License-Identifier: MIT
// A barcode built by the builder of its symbology, for the print operation and for the
// check of data before anything is opened or sent.
#pragma once

#include <cstdint>

#include "printer/zev_ptr.h"

namespace zev::barcode {

// Builds the command of the symbology (two-dimensional or linear) at the start of the
// buffer and sets the count; 0, or 500 for a code or data the builder refuses.
int build(const char* pszData, int32_t nSymbology, int32_t nHeight, int32_t nWidth,
          int32_t nAlignment, int32_t nTextPosition, CZevPtr::BarcodeBuffer& pbBuffer,
          uint32_t& nCount);

// 0 when the data builds for the symbology, 500 otherwise; pure: nothing is sent.
int check_data(const char* pszData, int32_t nSymbology);

}  // namespace zev::barcode
