// SPDX-License-Identifier: MIT
// What the filter takes from a CUPS raster page header: the pixel layout it can read, the
// part of each row that fits the print head, and the job settings that the PPD's options put
// into the header. Checked before any row is read, so that a page it cannot print is refused
// whole.
#pragma once

#include <cups/raster.h>
#include <zev.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zev::cups {

// The widest print head: 576 dots (80 mm paper); 58 mm paper has 384.
constexpr uint32_t kMaxPrintWidth = 576;

struct PageFormat {
  enum class Pixels { kBlackIsOne, kWhiteIsOne, kRgb };
  Pixels pixels = Pixels::kBlackIsOne;
  uint32_t bits = 8;  // per colour: 1 or 8
  uint32_t bytes_per_line = 0;
  uint32_t first_dot = 0;  // where the printed part of each row begins
  uint32_t width = 0;      // the printed part, in dots
  uint32_t height = 0;
  bool centred = false;  // narrower than the print head
  bool dither = false;   // 8-bit gray: made black and white here; 1-bit came so
  int32_t method = ZEV_DITHER_FLOYD_STEINBERG;  // the library's ZEV_DITHER_...
  std::optional<int32_t> density;
  uint32_t feed_dots = 0;  // paper fed after the job, or after each page
  bool feed_each_page = false;
};

// The header's settings as the PPD's options put them:
//   cupsInteger[0]  print width of the model in dots (0: up to kMaxPrintWidth)
//   cupsInteger[1]  print density: 0 the printer's own, 1 to 13 the steps -6 to +6
//   cupsInteger[2]  dithering: 0 Floyd-Steinberg, 1 Atkinson, 2 threshold
//   AdvanceMedia / AdvanceDistance  the feed: after each page (4) or after the job (others)
// Returns the format, or a sentence saying why the page cannot be printed.
struct PageFormatResult {
  std::optional<PageFormat> format;
  std::string error;
};
PageFormatResult page_format(const cups_page_header2_t& header);

// One row of the printed part as gray, 0 black to 255 white.
void gray_row(const PageFormat& format, const uint8_t* line, uint8_t* gray);

}  // namespace zev::cups
