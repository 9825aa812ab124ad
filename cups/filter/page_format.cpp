// SPDX-License-Identifier: MIT
// The page header checked and turned into the filter's settings, and rows turned into gray.
#include "page_format.h"

#include <algorithm>

namespace zev::cups {
namespace {
constexpr uint32_t kMaxDensityChoice = 13;  // 1..13 are the steps -6..+6
constexpr uint32_t kAdvancePage = 4;        // AdvanceMedia: after each page
}  // namespace

PageFormatResult page_format(const cups_page_header2_t& h) {
  PageFormat f;
  switch (h.cupsColorSpace) {
    case CUPS_CSPACE_K:
      f.pixels = PageFormat::Pixels::kBlackIsOne;
      break;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
      f.pixels = PageFormat::Pixels::kWhiteIsOne;
      break;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
      f.pixels = PageFormat::Pixels::kRgb;
      break;
    default:
      return {std::nullopt, "the page's colour space " + std::to_string(h.cupsColorSpace) +
                                " is not one of gray, black or RGB"};
  }
  const bool rgb = f.pixels == PageFormat::Pixels::kRgb;
  if (h.cupsBitsPerColor != 8 && !(h.cupsBitsPerColor == 1 && !rgb)) {
    return {std::nullopt, "the page has " + std::to_string(h.cupsBitsPerColor) +
                              " bits a colour; gray and black pages have 1 or 8, RGB pages 8"};
  }
  if (h.cupsColorOrder != CUPS_ORDER_CHUNKED) {
    return {std::nullopt, "the page's colours are not in chunked order"};
  }
  f.bits = h.cupsBitsPerColor;
  const uint64_t needed =
      rgb ? uint64_t{h.cupsWidth} * 3 : (uint64_t{h.cupsWidth} * f.bits + 7) / 8;
  if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsBytesPerLine < needed) {
    return {std::nullopt, "the page header gives no rows, or rows shorter than its width"};
  }
  f.bytes_per_line = h.cupsBytesPerLine;
  f.height = h.cupsHeight;

  // A page wider than the head prints its middle part.
  uint32_t head = h.cupsInteger[0];
  if (head == 0 || head > kMaxPrintWidth) head = kMaxPrintWidth;
  f.width = std::min(h.cupsWidth, head);
  f.first_dot = (h.cupsWidth - f.width) / 2;
  f.centred = f.width < head && h.cupsInteger[0] != 0;

  f.dither = f.bits == 8;
  switch (h.cupsInteger[2]) {
    case 1:
      f.method = ZEV_DITHER_ATKINSON;
      break;
    case 2:
      f.method = ZEV_DITHER_THRESHOLD;
      break;
    default:
      f.method = ZEV_DITHER_FLOYD_STEINBERG;
  }
  if (h.cupsInteger[1] >= 1 && h.cupsInteger[1] <= kMaxDensityChoice) {
    f.density = static_cast<int32_t>(h.cupsInteger[1]) - 7;
  }
  // The distance is in points; the head prints at the page's vertical resolution.
  const uint32_t dpi = h.HWResolution[1] ? h.HWResolution[1] : 203;
  f.feed_dots = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{h.AdvanceDistance} * dpi / 72,
                                                         uint64_t{dpi} * 40));  // at most 1 m
  f.feed_each_page = h.AdvanceMedia == kAdvancePage;
  if (h.AdvanceMedia == 0) f.feed_dots = 0;
  return {f, {}};
}

void gray_row(const PageFormat& f, const uint8_t* line, uint8_t* gray) {
  for (uint32_t i = 0; i < f.width; ++i) {
    const uint32_t x = f.first_dot + i;
    uint8_t v;
    if (f.pixels == PageFormat::Pixels::kRgb) {
      const uint8_t* p = line + size_t{x} * 3;
      // Luma by the Rec. 601 weights, in integers.
      v = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    } else if (f.bits == 1) {
      const bool set = (line[x / 8] >> (7 - x % 8)) & 1;
      v = set == (f.pixels == PageFormat::Pixels::kWhiteIsOne) ? 255 : 0;
    } else {
      v = f.pixels == PageFormat::Pixels::kWhiteIsOne ? line[x]
                                                      : static_cast<uint8_t>(255 - line[x]);
    }
    gray[i] = v;
  }
}

}  // namespace zev::cups
