// SPDX-License-Identifier: MIT
// Barcode printing: the request built by its symbology's builder, then the alignment command
// and the built command sent.
#include "barcode/barcode_check.h"
#include "print/printing.h"

namespace zev {

int32_t Printing::print_barcode(const char* data, int32_t symbology, int32_t height, int32_t width,
                                int32_t alignment, int32_t text_position) {
  BarcodeBuffer buffer = {};
  uint32_t count = 0;
  const int32_t result =
      barcode::build(data, symbology, height, width, alignment, text_position, buffer, count);
  if (result != ZEV_OK) {
    platform::trace("* Error : ZevPtr : cPrintBarcode : Barcode Makes Failed! = %d", result);
    return result;
  }

  const uint8_t align[3] = {0x1B, 0x61, zero_one_two(alignment)};
  // The alignment leaves the waiting for the line to the command, so that the line never
  // stands still between them.
  uint32_t sent = link_.write(align, sizeof align, count == 0);
  if (sent < sizeof align) {
    platform::trace("* Error : Write Failed = %d", static_cast<int>(sent));
    return ZEV_ERR_WRITE;
  }
  sent = link_.write(buffer, count);
  if (sent < count) {
    platform::trace("* Error : Write Failed = %d", static_cast<int>(sent));
    return ZEV_ERR_WRITE;
  }
  return ZEV_OK;
}

}  // namespace zev
