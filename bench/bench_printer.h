// SPDX-License-Identifier: MIT
// The virtual printer that a benchmark drives. On Linux it runs in the benchmark's process; a
// Windows benchmark runs under wine, started by the Linux host program zev_bench_wine, which
// runs the printer on a pseudo-terminal behind a COM port and does what this asks of it over
// the benchmark's standard input and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bench_support.h"

namespace zev::bench {

// The card that the benchmarks swipe: tracks 1 and 2 of the shared test card.
inline constexpr const char* kTestTrack1 =
    "%B4111111111111111^TEST/CARD^2812101000000000000000000?";
inline constexpr const char* kTestTrack2 = ";4111111111111111=28121010000000000000?";

// How a Windows benchmark's line of output that asks the host something begins.
inline constexpr const char* kHostRequest = "@zev-bench-host ";

class BenchPrinter {
 public:
  // Starts the printer (Linux: under the port name given) or finds the host (Windows); ok()
  // says whether that worked, and error() why not.
  explicit BenchPrinter(const char* name);
  ~BenchPrinter();
  BenchPrinter(const BenchPrinter&) = delete;
  BenchPrinter& operator=(const BenchPrinter&) = delete;

  bool ok() const;
  const std::string& error() const;
  // The port's device name with its colon ("NAME:" or "COM7:"), and the descriptor that
  // PrinterOpen takes at the given speed.
  std::u16string device() const;
  ZevString port(uint32_t baud) const;

  bool set_version_preset(const std::string& preset);  // old, v1, v2 or v3
  bool set_throttle(int bytes_per_second);             // 0: no limit
  bool swipe(const std::string& track1, const std::string& track2);
  bool wait_armed(bool armed, int timeout_ms);
  size_t received_size();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zev::bench
