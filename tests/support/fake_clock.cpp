// SPDX-License-Identifier: MIT
// The fake clock.
#include "support/fake_clock.h"

#include <chrono>
#include <thread>

namespace zev::test {

FakeClock::FakeClock() { platform::set_clock(this); }
FakeClock::~FakeClock() { platform::set_clock(nullptr); }

void FakeClock::sleep_ms(uint32_t ms) {
  advance(ms);
  slept_.fetch_add(ms);
  sleep_count_.fetch_add(1);
  std::this_thread::yield();
}

bool FakeClock::wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         uint32_t ms, const std::function<bool()>& ready) {
  const uint32_t start = now_ms();
  while (!ready()) {
    if (now_ms() - start >= ms) return ready();
    cv.wait_for(lock, std::chrono::microseconds(wait_step_real_us));
    advance(wait_step_ms);
  }
  return true;
}

}  // namespace zev::test
