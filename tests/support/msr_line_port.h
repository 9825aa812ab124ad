// SPDX-License-Identifier: MIT
// An in-memory port that behaves as a serial line for the card reader's stress tests: bytes
// arrive in the order they were sent, never overtaking earlier ones, on the process clock.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace zev::test {

class LinePort final : public platform::Port {
 public:
  // Bytes that become readable delay_ms from now, but not before anything sent earlier.
  void send(const std::vector<uint8_t>& bytes, uint32_t delay_ms = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t at = platform::tick_count() + delay_ms;
    if (!line_.empty() && static_cast<int32_t>(line_.back().at - at) > 0) at = line_.back().at;
    for (uint8_t b : bytes) line_.push_back({at, b});
    cv_.notify_all();
  }
  // A read that finds nothing waits this long (on the process clock).
  uint32_t read_wait_ms = 20;

  bool read_settings() override { return true; }
  bool apply_settings(const platform::LineSettings&) override { return true; }
  bool apply_timeouts(const platform::Timeouts&) override { return true; }
  void purge() override {}
  void discard_input() override {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!line_.empty() && arrived(line_.front())) line_.pop_front();
  }
  size_t write(const uint8_t*, size_t count) override { return count; }
  size_t drain() override { return 0; }

  size_t read(uint8_t* buffer, size_t count) override {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return cancelled_ || (!line_.empty() && arrived(line_.front())); };
    if (!ready()) platform::clock().wait_for(cv_, lock, read_wait_ms, ready);
    size_t got = 0;
    while (!cancelled_ && got < count && !line_.empty() && arrived(line_.front())) {
      buffer[got++] = line_.front().byte;
      line_.pop_front();
    }
    return got;
  }
  bool pause(uint32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cancelled_) return false;
    }
    platform::sleep_ms(ms);
    return true;
  }
  void cancel() override {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    cv_.notify_all();
  }
  void resume() override {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = false;
  }

 private:
  struct Byte {
    uint32_t at;
    uint8_t byte;
  };
  static bool arrived(const Byte& b) {
    return static_cast<int32_t>(platform::tick_count() - b.at) >= 0;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Byte> line_;
  bool cancelled_ = false;
};

}  // namespace zev::test
