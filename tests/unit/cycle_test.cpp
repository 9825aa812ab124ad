// SPDX-License-Identifier: MIT
// The memory cycle: rounds of open, print, status, arm, swipe, fetch and close through the
// exports; nothing may leak or grow. ZEV_CYCLE_ROUNDS sets the rounds (1000 by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interface/frame.h"
#include "support/answering_printer.h"
#include "support/bmp_writer.h"
#include "support/fake_clock.h"
#include "support/utf16_exports.h"
#include "zev.h"

#if defined(_WIN32)
#include <windows.h>
// psapi.h needs windows.h before it.
#include <psapi.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEV_CYCLE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEV_CYCLE_ASAN 1
#endif
#if defined(ZEV_CYCLE_ASAN)
// From the sanitizer runtime (declared here: not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace zev::test {
namespace {

constexpr int kWarmUpRounds = 100;
constexpr long kGrowthLimit = 2L << 20;  // bytes

int rounds() {
  const char* text = std::getenv("ZEV_CYCLE_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 1000;
}

// The memory the process holds, in bytes. With the address sanitizer, freed blocks wait in
// its quarantine and keep the resident size growing, so the live heap is measured instead.
long memory_in_use() {
#if defined(ZEV_CYCLE_ASAN)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.WorkingSetSize);
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
  }
  return -1;
#endif
}

// The process's open descriptors (on Windows its handles); -1 where the system does not
// count them (wine reports none).
int open_descriptors() {
#if defined(_WIN32)
  DWORD handles = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &handles) || handles == 0) return -1;
  return static_cast<int>(handles);
#else
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
#endif
}

class CycleTest : public ::testing::Test {
 protected:
  // One round; the first failure ends it with a message.
  testing::AssertionResult round() {
    auto port = answering_port();
    ScopedPortOpener opener(port);
    if (int r = PrinterOpen(u"COM1:115200", 1000); r != 0) return failed("PrinterOpen", r);
    const int results[] = {
        PrintText(u"Receipt 0042  caf\x00E9  12.50", 1, 0x02, 0x11),
        PrintBitmap(bitmap.c_str(), -1, 1, 50),
        PrintBarcode("CODE39-0042", ZEV_CODE39, 80, 2, 1, 2),
        PrintBarcode("https://example.com/r/0042", ZEV_QR, 0, 4, 1, 0),
        LineFeed(3),
        CheckPrinter(),
    };
    for (size_t i = 0; i < std::size(results); ++i) {
      if (results[i] != 0) return failed("print or status call " + std::to_string(i), results[i]);
    }
    if (GetPowerValue() != 7) return failed("GetPowerValue", GetPowerValue());
    if (int r = MsrReadReady(); r != 0) return failed("MsrReadReady", r);
    if (!swipe(*port)) return testing::AssertionFailure() << "the worker did not end";
    uint8_t t1[ZEV_TRACK_SIZE], t2[ZEV_TRACK_SIZE], t3[ZEV_TRACK_SIZE];
    if (int r = MsrReadTrack(t1, t2, t3); r != 0) return failed("MsrReadTrack", r);
    if (track_text(t2, ZEV_TRACK_SIZE) != kTrack2) return testing::AssertionFailure() << "track 2";
    if (int r = PrinterClose(); r != 0) return failed("PrinterClose", r);
    if (port.use_count() != 2) return testing::AssertionFailure() << "the port is still held";
    return testing::AssertionSuccess();
  }

  // An arming that ends another way: a fetch that finds no card and a cancel (kind 0), a
  // close while the worker still polls (1), a close after a card was taken without
  // MsrReadTrack, so that the ended worker was never waited for (2).
  testing::AssertionResult abandoned_arming(int kind) {
    auto port = answering_port();
    ScopedPortOpener opener(port);
    if (int r = PrinterOpen(u"COM1:", 1000); r != 0) return failed("PrinterOpen", r);
    if (int r = MsrReadReady(); r != 0) return failed("MsrReadReady", r);
    if (kind == 0) {
      uint8_t t1[ZEV_TRACK_SIZE], t2[ZEV_TRACK_SIZE], t3[ZEV_TRACK_SIZE];
      if (int r = MsrReadTrack(t1, t2, t3); r != 603) return failed("MsrReadTrack", r);
      if (int r = MsrReadCancel(); r != 0) return failed("MsrReadCancel", r);
    } else if (kind == 2) {
      if (!swipe(*port)) return testing::AssertionFailure() << "the worker did not end";
      uint8_t t2[ZEV_TRACK_SIZE];
      if (int r = MsrRead2Track(t2, sizeof t2); r != 0) return failed("MsrRead2Track", r);
    }
    if (int r = PrinterClose(); r != 0) return failed("PrinterClose", r);
    if (port.use_count() != 2) return testing::AssertionFailure() << "the port is still held";
    return testing::AssertionSuccess();
  }

  static testing::AssertionResult failed(const std::string& what, int result) {
    return testing::AssertionFailure() << what << " gave " << result;
  }

  FakeClock clock;
  TempDir dir;
  const std::u16string bitmap =
      utf16(dir.write("logo.bmp", write_bmp(48, 24, solid(48, 24, {0, 0, 0}), BmpLayout{})));
};

TEST_F(CycleTest, RoundsLeaveNothingBehind) {
  const int total = rounds();
  long after_warm_up = -1;
  ASSERT_TRUE(round()) << "round 0";
  const int descriptors = open_descriptors();
  for (int i = 1; i < total; ++i) {
    const testing::AssertionResult ok = round();
    ASSERT_TRUE(ok) << "round " << i;
    if (i + 1 == kWarmUpRounds) after_warm_up = memory_in_use();
  }
  EXPECT_EQ(default_printer(), nullptr);
  EXPECT_EQ(open_descriptors(), descriptors);
  if (after_warm_up < 0) return;  // too few rounds to compare (the short valgrind run)
  const long at_end = memory_in_use();
  ASSERT_GT(at_end, 0);
  std::printf("memory after %d rounds: %ld bytes, after %d: %ld bytes\n", kWarmUpRounds,
              after_warm_up, total, at_end);
  EXPECT_LT(at_end - after_warm_up, kGrowthLimit);
}

TEST_F(CycleTest, ArmingsThatEndWithoutAFetchLeaveNothingBehind) {
  const int total = std::max(rounds() / 10, 3);
  ASSERT_TRUE(abandoned_arming(0)) << "round 0";
  const int descriptors = open_descriptors();
  for (int i = 1; i < total; ++i) {
    const testing::AssertionResult ok = abandoned_arming(i % 3);
    ASSERT_TRUE(ok) << "round " << i;
  }
  EXPECT_EQ(default_printer(), nullptr);
  EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace
}  // namespace zev::test
