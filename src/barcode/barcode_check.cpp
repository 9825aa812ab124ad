// SPDX-License-Identifier: MIT
// The routing of a barcode to its builder, and the check of a barcode's data by building it
// into a scratch buffer: what a client asks before it opens the printer.
#include "barcode/barcode_check.h"

#include "barcode/barcode_rules.h"

namespace zev::barcode {

int build(const char* pszData, int32_t nSymbology, int32_t nHeight, int32_t nWidth,
          int32_t nAlignment, int32_t nTextPosition, CZevPtr::BarcodeBuffer& pbBuffer,
          uint32_t& nCount) {
  return is_two_dimensional(nSymbology)
             ? CZevPtr::prnBarcode2D(pszData, nSymbology, nHeight, nWidth, nAlignment,
                                     nTextPosition, pbBuffer, nCount)
             : CZevPtr::prnBarcode1D(pszData, nSymbology, nHeight, nWidth, nAlignment,
                                     nTextPosition, pbBuffer, nCount);
}

int check_data(const char* pszData, int32_t nSymbology) {
  // Height, module width, alignment and text position change bytes of the command but never
  // whether the builder takes the data.
  CZevPtr::BarcodeBuffer scratch = {};
  uint32_t count = 0;
  return build(pszData, nSymbology, 0, 0, 0, 0, scratch, count) == kOk ? kOk : kBadBarcode;
}

}  // namespace zev::barcode
