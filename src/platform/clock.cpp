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
  void sleep_ms(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t ms,
                const std::function<bool()>& ready) override {
    return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
  }
};

}  // namespace

Clock& system_clock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace zev::platform
