// SPDX-License-Identifier: MIT
// The real clock, the same on every operating system: monotonic milliseconds (steady_clock)
// and pauses of the calling thread.
#include <chrono>

#include "platform/platform.h"

namespace zev::platform {
namespace {

class MonotonicClock final : public Clock {
 public:
  uint32_t now_ms() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
  // Both wait for a point on the monotonic clock, so a signal that interrupts the wait does
  // not start it over: a sleep that went on with the time left after each interruption took
  // seconds, or never ended, under signals faster than the system's timer slack.
  void sleep_ms(uint32_t ms) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    while (never.wait_until(lock, until) != std::cv_status::timeout) {
    }
  }
  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t ms,
                const std::function<bool()>& ready) override {
    return cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                         ready);
  }
};

}  // namespace

Clock& system_clock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace zev::platform
