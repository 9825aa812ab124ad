// SPDX-License-Identifier: MIT
// cPrintBarcode: builds a request by its symbology's builder, then sends the alignment
// command and the built command.
#include "barcode/barcode_check.h"
#include "barcode/barcode_rules.h"
#include "printer/zev_ptr.h"

namespace zev {

namespace barcode {
size_t bounded_length(const char* pszData, size_t limit) {
  size_t length = 0;
  while (length <= limit && pszData[length] != '\0') ++length;
  return length;
}
}  // namespace barcode

int CZevPtr::cPrintBarcode(const char* pszData, int32_t nSymbology, int32_t nHeight, int32_t nWidth,
                           int32_t nAlignment, int32_t nTextPosition) {
  if (m_nState != kStateReady) return kNotReady;

  BarcodeBuffer buffer = {};
  uint32_t count = 0;
  const int result = barcode::build(pszData, nSymbology, nHeight, nWidth, nAlignment, nTextPosition,
                                    buffer, count);
  if (result != kOk) {
    platform::trace("* Error : ZevPtr : cPrintBarcode : Barcode Makes Failed! = %d", result);
    return result;
  }

  const uint8_t align[3] = {0x1B, 0x61, barcode::zero_one_two(nAlignment)};
  // The alignment leaves the waiting for the line to the command, so that the line never
  // stands still between them.
  uint32_t sent = Write(align, sizeof align, count == 0);
  if (sent < sizeof align) {
    platform::trace("* Error : Write Failed = %d", static_cast<int>(sent));
    return kWriteFailed;
  }
  sent = Write(buffer, count);
  if (sent < count) {
    platform::trace("* Error : Write Failed = %d", static_cast<int>(sent));
    return kWriteFailed;
  }
  return kOk;
}

}  // namespace zev
