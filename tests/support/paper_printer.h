// SPDX-License-Identifier: MIT
// For the integration tests: the in-process virtual printer on a pseudo-terminal, published
// under a port name, drawing its paper where the paper renderer is built (ZEV_HAVE_PAPER).
// Header only: the unit tests, which link no virtual printer, never include it.
#pragma once

#include <memory>
#include <string>

#include "sim/virtual_printer.h"
#if defined(ZEV_HAVE_PAPER)
#include "sim/paper/png_paper.h"
#endif

namespace zev::test {

struct PaperPrinter {
  // A printer behind ZEV_PORT_<port_name>, so that "<port_name>:" opens it.
  explicit PaperPrinter(const std::string& port_name, sim::VirtualPrinter::Options options = {}) {
#if defined(ZEV_HAVE_PAPER)
    options.paper = &paper;
#endif
    printer = std::make_unique<sim::VirtualPrinter>(options);
    printer->export_env(port_name);
  }
  ~PaperPrinter() { printer->stop(); }

#if defined(ZEV_HAVE_PAPER)
  sim::PngPaper paper;
  // The share of inked dots of the paper in [x0, x1) x [y0, y1); read it once the printer
  // has stopped.
  double ink(int x0, int y0, int x1, int y1) const {
    int inked = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) inked += paper.dot(x, y) ? 1 : 0;
    }
    return static_cast<double>(inked) / ((x1 - x0) * (y1 - y0));
  }
#endif
  std::unique_ptr<sim::VirtualPrinter> printer;
};

}  // namespace zev::test
