// SPDX-License-Identifier: MIT
// A barcode built by the builder of its symbology, for the print operation and for the
// check of data before anything is opened or sent.
#pragma once

#include <cstdint>

#include "barcode/barcode.h"

namespace zev::barcode {

// Builds the command of the symbology (two-dimensional or linear) at the start of the
// buffer and sets the count; 0, or 500 for a code or data the builder refuses.
int32_t build(const char* data, int32_t symbology, int32_t height, int32_t width, int32_t alignment,
              int32_t text_position, BarcodeBuffer& buffer, uint32_t& count);

// 0 when the data builds for the symbology, 500 otherwise; pure: nothing is sent.
int32_t check_data(const char* data, int32_t symbology);

}  // namespace zev::barcode
