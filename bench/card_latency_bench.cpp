// SPDX-License-Identifier: MIT
// Benchmark d: card latency over 25 swipes, from the moment the virtual printer sends the
// packet (its thread writes it whole at once) to the card message's handler being called
// and to MsrReadTrack returning the tracks, beside the floor that the protocol's own pauses
// set. Swipes come at varied moments of the worker's polling.
// Usage: card_latency_bench [swipes]   (default 25)
//
// The floor, for a packet that arrives whole: every Read pauses 50 ms before its attempt,
// and 50 ms after an attempt that brought only part of what it wanted. The header read
// (1 byte) costs its 50 ms; the collection read (up to 512 bytes) its 50 ms, then 100 ms
// of quiet on the line that end its attempt, then the 50 ms after a short attempt: 250 ms.
// When the packet comes while the worker pauses between polls (50 ms before each poll, 5 ms
// after), the wait for that pause adds up to 55 ms; a poll lasts 600 ms, so about one swipe
// in twelve meets a pause.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_printer.h"
#include "bench_support.h"
#include "zev.h"

namespace {

constexpr double kFloorMs = 50 + 50 + 100 + 50;
constexpr double kPollPauseMs = 55;

std::atomic<double> g_handler_at{0};

void on_card(uint32_t, uintptr_t, intptr_t, void*) { g_handler_at = zev::bench::now_ms(); }

}  // namespace

int main(int argc, char** argv) {
  const int swipes = zev::bench::count_argument(argc, argv, 25);
  zev::bench::report_start("card latency over %d swipes through the virtual printer", swipes);
  zev::bench::BenchPrinter printer("ZEVCARD");
  if (!printer.ok()) {
    std::fprintf(stderr, "%s\n", printer.error().c_str());
    return 1;
  }
  if (PrinterOpen(printer.port(115200).c_str(), 1000) != 0) {
    std::fprintf(stderr, "the printer did not open\n");
    return 1;
  }
  ZevSetMessageHandler(on_card, nullptr);
  SetMsrMsgMode(1);
  std::vector<double> handler_ms, track_ms;
  bool ok = true;
  for (int i = 0; i < swipes && ok; ++i) {
    ok = MsrReadReady() == 0 && printer.wait_armed(true, 2000);
    // Varied moments in the worker's cycle of a 50 ms pause and a poll of up to 600 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * i % 650));
    g_handler_at = 0;
    const double sent = zev::bench::now_ms();
    ok = ok && printer.swipe(zev::bench::kTestTrack1, zev::bench::kTestTrack2);
    uint8_t t1[286] = {}, t2[200] = {}, t3[200] = {};
    int32_t result = 603;
    for (int tries = 0; ok && result == 603 && tries < 10; ++tries) {
      result = MsrReadTrack(t1, t2, t3);
    }
    const double returned = zev::bench::now_ms();
    ok = ok && result == 0 && g_handler_at > 0;
    handler_ms.push_back(g_handler_at - sent);
    track_ms.push_back(returned - sent);
  }
  ZevSetMessageHandler(nullptr, nullptr);
  PrinterClose();
  if (!ok) {
    std::fprintf(stderr, "a swipe was not read\n");
    return 1;
  }
  auto line = [](const char* what, const std::vector<double>& v) {
    std::printf("%-24s median %6.1f ms, min %6.1f, max %6.1f\n", what, zev::bench::median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  };
  line("handler called", handler_ms);
  line("MsrReadTrack returned", track_ms);
  std::printf(
      "floor: %.0f ms (header read 50, collection read 50 + 100 ms of quiet + 50), plus "
      "up to %.0f ms when the packet meets the worker's pause between polls\n",
      kFloorMs, kPollPauseMs);
  zev::bench::report_end();
  return 0;
}
