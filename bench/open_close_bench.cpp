// SPDX-License-Identifier: MIT
// Benchmark e: PrinterOpen against each firmware generation of the virtual printer, beside
// the floor that the handshake's own pauses set; PrinterClose; and MsrReadCancel of an armed
// reader with no card, called at varied moments of the worker's polling.
// Usage: open_close_bench [rounds]   (default 5 opens per generation, 4 x as many cancels)
//
// The floors: every Read pauses 50 ms before its attempt, and 50 ms after an attempt that
// brought only part of what it wanted. The version read wants up to 40 bytes: 50 ms, the
// reply, 100 ms of quiet that end the attempt, 50 ms: 200 ms. The card-reader setting waits
// 200 ms, then reads its 4 bytes whole: 250 ms. Firmware above 20000 (v3) is also asked for
// the reader option: 50 ms, then 11 bytes read whole: 100 ms more.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "sim/virtual_printer.h"
#include "zev.h"

namespace {

struct Generation {
  const char* preset;
  double floor_ms;
};

const Generation kGenerations[] = {{"old", 450}, {"v1", 450}, {"v2", 450}, {"v3", 550}};

void line(const char* what, const std::vector<double>& v, const char* beside) {
  std::printf("%-22s median %7.1f ms, min %7.1f, max %7.1f   %s\n", what, zev::bench::median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), beside);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = zev::bench::count_argument(argc, argv, 5);
  zev::bench::report_start("open, close and cancel against the virtual printer");
  zev::sim::VirtualPrinter printer;
  printer.export_env("ZEVOPEN");
  std::vector<double> close_ms, cancel_ms;
  bool ok = true;
  for (const Generation& g : kGenerations) {
    printer.set_version_preset(g.preset);
    std::vector<double> open_ms;
    for (int i = 0; i < rounds && ok; ++i) {
      const double start = zev::bench::now_ms();
      ok = PrinterOpen(u"ZEVOPEN:115200", 1000) == 0;
      open_ms.push_back(zev::bench::now_ms() - start);
      close_ms.push_back(zev::bench::time_ms([] { PrinterClose(); }));
    }
    if (!ok) break;
    char beside[64];
    std::snprintf(beside, sizeof beside, "floor %.0f ms", g.floor_ms);
    line((std::string("PrinterOpen ") + g.preset).c_str(), open_ms, beside);
  }
  if (ok) ok = PrinterOpen(u"ZEVOPEN:115200", 1000) == 0;
  for (int i = 0; i < 4 * rounds && ok; ++i) {
    ok = MsrReadReady() == 0 && printer.wait_armed(true, std::chrono::seconds(2));
    // Varied moments in the worker's cycle of a 50 ms pause and a poll of up to 600 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 83 * i % 660));
    const double start = zev::bench::now_ms();
    ok = ok && MsrReadCancel() == 0;
    cancel_ms.push_back(zev::bench::now_ms() - start);
  }
  PrinterClose();
  printer.stop();
  if (!ok) {
    std::fprintf(stderr, "an open or an arming failed\n");
    return 1;
  }
  line("PrinterClose", close_ms, "floor: closing the port");
  line("MsrReadCancel", cancel_ms, "target under 50 ms");
  std::printf("target: MsrReadCancel under 50 ms: %s (max %.1f ms)\n",
              zev::bench::verdict(*std::max_element(cancel_ms.begin(), cancel_ms.end()) < 50),
              *std::max_element(cancel_ms.begin(), cancel_ms.end()));
  zev::bench::report_end();
  return 0;
}
