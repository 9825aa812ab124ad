// SPDX-License-Identifier: MIT
// A virtual printer on paper of its own that keeps each page and its log lines, as the
// program sets it up for the live preview.
#pragma once

#if defined(ZEV_HAVE_PAPER)
#include "png_paper.h"
#include "sim/virtual_printer.h"

namespace zev::sim::test {

struct PagedPrinter {
  PngPaper paper;
  VirtualPrinter printer{options(paper)};

  static VirtualPrinter::Options options(PngPaper& paper) {
    VirtualPrinter::Options o;
    o.paper = &paper;
    o.keep_pages = true;
    o.page_png = [&paper](bool last_cut) { return paper.page_png(last_cut); };
    return o;
  }
};

}  // namespace zev::sim::test
#endif
