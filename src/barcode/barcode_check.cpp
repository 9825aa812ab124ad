// SPDX-License-Identifier: MIT
// The routing of a barcode to its builder, and the check of a barcode's data by building it
// into a scratch buffer: what a client asks before it opens the printer.
#include "barcode/barcode_check.h"

#include "zev.h"

namespace zev::barcode {

int32_t build(const char* data, int32_t symbology, int32_t height, int32_t width, int32_t alignment,
              int32_t text_position, BarcodeBuffer& buffer, uint32_t& count) {
  return is_two_dimensional(symbology)
             ? build_two_dimensional_symbol(data, symbology, width, buffer, count)
             : build_linear_barcode(data, symbology, height, width, alignment, text_position,
                                    buffer, count);
}

int32_t check_data(const char* data, int32_t symbology) {
  // Height, module width, alignment and text position change bytes of the command but never
  // whether the builder takes the data.
  BarcodeBuffer scratch = {};
  uint32_t count = 0;
  return build(data, symbology, 0, 0, 0, 0, scratch, count) == ZEV_OK ? ZEV_OK : ZEV_ERR_BARCODE;
}

}  // namespace zev::barcode
