// SPDX-License-Identifier: MIT
// Benchmark e: PrinterOpen against each firmware generation of the virtual printer, beside
// the floor that the handshake's own pauses set; PrinterClose; and MsrReadCancel of an armed
// reader with no card, called at varied moments of the worker's polling and at the worst
// ones, 0 to 49 ms after arming.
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
#include <string>
#include <thread>
#include <vector>

#include "bench_printer.h"
#include "bench_support.h"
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
  zev::bench::BenchPrinter printer("ZEVOPEN");
  if (!printer.ok()) {
    std::fprintf(stderr, "%s\n", printer.error().c_str());
    return 1;
  }
  const zev::bench::ZevString port = printer.port(115200);
  std::vector<double> close_ms, cancel_ms;
  bool ok = true;
  for (const Generation& g : kGenerations) {
    ok = ok && printer.set_version_preset(g.preset);
    std::vector<double> open_ms;
    for (int i = 0; i < rounds && ok; ++i) {
      const double start = zev::bench::now_ms();
      ok = PrinterOpen(port.c_str(), 1000) == 0;
      open_ms.push_back(zev::bench::now_ms() - start);
      close_ms.push_back(zev::bench::time_ms([] { PrinterClose(); }));
    }
    if (!ok) break;
    char beside[64];
    std::snprintf(beside, sizeof beside, "floor %.0f ms", g.floor_ms);
    line((std::string("PrinterOpen ") + g.preset).c_str(), open_ms, beside);
  }
  if (ok) ok = PrinterOpen(port.c_str(), 1000) == 0;
  for (int i = 0; i < 4 * rounds && ok; ++i) {
    ok = MsrReadReady() == 0 && printer.wait_armed(true, 2000);
    // Varied moments in the worker's cycle of a 50 ms pause and a poll of up to 600 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 83 * i % 660));
    const double start = zev::bench::now_ms();
    ok = ok && MsrReadCancel() == 0;
    cancel_ms.push_back(zev::bench::now_ms() - start);
  }
  // The worst moments: right after arming, while the worker makes its first pause before a
  // read attempt (50 ms), each delay as many times as a round has opens.
  const int kSoonAfter[] = {0, 1, 10, 25, 49};
  std::vector<std::vector<double>> soon_ms(std::size(kSoonAfter));
  for (int i = 0; i < rounds && ok; ++i) {
    for (size_t d = 0; d < std::size(kSoonAfter) && ok; ++d) {
      ok = MsrReadReady() == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(kSoonAfter[d]));
      const double start = zev::bench::now_ms();
      ok = ok && MsrReadCancel() == 0;
      soon_ms[d].push_back(zev::bench::now_ms() - start);
    }
  }
  PrinterClose();
  if (!ok) {
    std::fprintf(stderr, "an open or an arming failed\n");
    return 1;
  }
  line("PrinterClose", close_ms, "floor: closing the port");
  line("MsrReadCancel", cancel_ms, "target under 5 ms");
  double worst = *std::max_element(cancel_ms.begin(), cancel_ms.end());
  for (size_t d = 0; d < std::size(kSoonAfter); ++d) {
    const std::string what = "  " + std::to_string(kSoonAfter[d]) + " ms after arming";
    line(what.c_str(), soon_ms[d], "");
    worst = std::max(worst, *std::max_element(soon_ms[d].begin(), soon_ms[d].end()));
  }
  std::printf("target: MsrReadCancel under 5 ms: %s (max %.1f ms)\n",
              zev::bench::verdict(worst < 5), worst);
  zev::bench::report_end();
  return 0;
}
