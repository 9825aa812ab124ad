// SPDX-License-Identifier: MIT
// The throttled line: after a quiet second, bytes written by the host arrive no sooner than
// a serial line of that speed carries them (10 bits a byte), and not much later either.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "sim/tests/host_link.h"
#include "sim/virtual_printer.h"

namespace zev::sim {
namespace {

using host::HostLink;
using Seconds = std::chrono::duration<double>;

class LineSpeed : public ::testing::TestWithParam<size_t> {};

TEST_P(LineSpeed, BytesAfterAnIdleSecondArriveAtTheLineSpeed) {
  constexpr int kBitsPerSecond = 115200;
  const size_t bytes = GetParam();
  const Seconds line_time{static_cast<double>(bytes) * 10 / kBitsPerSecond};
  VirtualPrinter printer;
  printer.set_throttle(kBitsPerSecond / 10);
  HostLink host(printer.device_path());
  ASSERT_TRUE(host.is_open());
  // Never sooner than the line carries them, on any try; a loaded machine can only make them
  // later (a late wake-up of the printer's thread is a good part of a 100-byte line time), so
  // that bound is given several tries.
  constexpr int kTries = 16;
  bool in_time = false;
  for (int attempt = 0; attempt < kTries && !in_time; ++attempt) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t before = printer.received_size();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.send(Bytes(bytes, 'x')));
    ASSERT_TRUE(printer.wait_until([&] { return printer.received_size() == before + bytes; },
                                   std::chrono::seconds(5)));
    const Seconds took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took.count(), 0.95 * line_time.count())
        << bytes << " bytes in " << took.count() * 1000 << " ms, try " << attempt + 1;
    in_time = took.count() <= 1.05 * line_time.count();
    std::printf("%zu bytes in %.3f ms (line time %.3f ms), try %d\n", bytes, took.count() * 1000,
                line_time.count() * 1000, attempt + 1);
  }
  EXPECT_TRUE(in_time) << bytes << " bytes took over 5 % more than the line time in " << kTries
                       << " tries";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LineSpeed, ::testing::Values(100, 1000, 4000));

}  // namespace
}  // namespace zev::sim
