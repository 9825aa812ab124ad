// SPDX-License-Identifier: MIT
// A fake clock for tests: time moves only when somebody sleeps or waits, so the protocol's
// long waits cost (almost) no real time.
#pragma once

#include <atomic>

#include "platform/platform.h"

namespace zev::test {

class FakeClock final : public platform::Clock {
 public:
  // Installs itself as the process clock for its lifetime.
  FakeClock();
  ~FakeClock() override;

  uint32_t now_ms() override { return now_.load(std::memory_order_acquire); }
  void sleep_ms(uint32_t ms) override;
  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t ms,
                const std::function<bool()>& ready) override;

  void advance(uint32_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
  // Total time slept through sleep_ms, and how many sleeps there were.
  uint64_t slept_ms() const { return slept_.load(); }
  uint64_t sleeps() const { return sleep_count_.load(); }

  // A wait moves fake time forward by this much per real pause, so that another thread
  // doing real work gets real time to finish before a fake time limit runs out.
  uint32_t wait_step_ms = 5;
  uint32_t wait_step_real_us = 200;

 private:
  std::atomic<uint32_t> now_{1000000};
  std::atomic<uint64_t> slept_{0};
  std::atomic<uint64_t> sleep_count_{0};
};

}  // namespace zev::test
