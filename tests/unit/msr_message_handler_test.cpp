// SPDX-License-Identifier: MIT
// The card-message handler seam: a handler that is being replaced finishes its call first, and
// never runs after set_message_handler has returned; a handler may change the registration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace {

using namespace std::chrono_literals;
namespace platform = zev::platform;

struct Latch {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
};

void slow_handler(uint32_t, uintptr_t, intptr_t, void* context) {
  auto* latch = static_cast<Latch*>(context);
  latch->calls++;
  latch->entered = true;
  for (int i = 0; i < 2000 && !latch->release; ++i) std::this_thread::sleep_for(1ms);
  latch->done = true;
}

TEST(MsrMessageHandler, UnregisteringWaitsForACallInProgress) {
  Latch latch;
  platform::set_message_handler(&slow_handler, &latch);
  std::thread worker([] { platform::post_message(1027, 1, 0); });
  while (!latch.entered) std::this_thread::sleep_for(1ms);

  std::atomic<bool> unregistered{false};
  bool done_when_unregistered = false;
  std::thread owner([&] {
    platform::set_message_handler(nullptr, nullptr);
    done_when_unregistered = latch.done;
    unregistered = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(unregistered) << "returned while the old handler still ran";
  latch.release = true;
  owner.join();
  worker.join();
  EXPECT_TRUE(done_when_unregistered);

  platform::post_message(1027, 1, 0);
  EXPECT_EQ(latch.calls, 1) << "an unregistered handler is never called again";
}

void unregistering_handler(uint32_t, uintptr_t, intptr_t, void* context) {
  static_cast<Latch*>(context)->calls++;
  platform::set_message_handler(nullptr, nullptr);
}

TEST(MsrMessageHandler, AHandlerMayUnregisterItself) {
  Latch latch;
  platform::set_message_handler(&unregistering_handler, &latch);
  platform::post_message(1027, 1, 0);
  platform::post_message(1027, 1, 0);
  EXPECT_EQ(latch.calls, 1);
}

}  // namespace
