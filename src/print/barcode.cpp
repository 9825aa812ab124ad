// SPDX-License-Identifier: MIT
// Barcode printing: the request built by its symbology's builder, then the alignment command
// and the built command sent together.
#include <cstring>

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

  // The alignment command and the barcode's go to the port in one write.
  constexpr uint32_t kAlignSize = 3;
  uint8_t job[kAlignSize + kBarcodeBufferSize];
  job[0] = 0x1B;  // ESC a n
  job[1] = 0x61;
  job[2] = zero_one_two(alignment);
  std::memcpy(job + kAlignSize, buffer, count);
  const uint32_t sent = link_.write(job, kAlignSize + count);
  if (sent < kAlignSize + count) {
    // The trace counts what went out of the command the port stopped in.
    const uint32_t of_command = sent < kAlignSize ? sent : sent - kAlignSize;
    platform::trace("* Error : Write Failed = %d", static_cast<int>(of_command));
    return ZEV_ERR_WRITE;
  }
  return ZEV_OK;
}

}  // namespace zev
