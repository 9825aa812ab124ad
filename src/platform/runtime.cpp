// SPDX-License-Identifier: MIT
// The process-wide platform state that is the same on every operating system: the clock
// in force, events, worker and helper threads and the card-message handler.
#include <mutex>
#include <system_error>

#include "platform/platform.h"

namespace zev::platform {

Clock& system_clock();  // Defined by the clock file.

namespace {
std::atomic<Clock*> g_clock{nullptr};

// The handler is called with the slot's lock held, so that once set_message_handler has
// returned the old handler is never called again and its context may be freed. The lock is
// recursive: a handler may itself change the registration.
struct HandlerSlot {
  std::recursive_mutex mutex;
  MessageHandler handler = nullptr;
  void* context = nullptr;
};
// How deep the calling thread is in card-message handler calls.
thread_local int t_handler_depth = 0;
HandlerSlot& handler_slot() {
  static HandlerSlot slot;
  return slot;
}
}  // namespace

Clock& clock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : system_clock();
}

void set_clock(Clock* c) { g_clock.store(c, std::memory_order_release); }

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

bool Event::is_set() {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool Event::wait_ms(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return clock().wait_for(cv_, lock, ms, [this] { return set_; });
}

namespace {

// How deep below the worker's first frame its stack is wiped when the body returns: far more
// than the library's own calls take (a packet reader, the trace, the card message), leaving
// room for the application's card-message handler.
constexpr size_t kStackScrub = 64 * 1024;

// Zeroes the stack below its caller's frame. The thread's deeper calls left there their
// locals, the registers they saved, and the frames of signals delivered to the thread (which
// hold every register, card bytes among them); the stack outlives the thread, as the C
// library keeps stacks for threads to come.
__attribute__((noinline)) void scrub_stack() {
  uint8_t below[kStackScrub];
  wipe(below, sizeof below);
}

}  // namespace

Thread::Thread(std::function<void()> body)
    : thread_([this, body = std::move(body)] {
        body();
        scrub_stack();
        done_.set();
      }) {}

Thread::~Thread() { join(); }

bool Thread::wait_ms(uint32_t ms) { return done_.wait_ms(ms); }

bool Thread::finished() { return done_.is_set(); }

void Thread::join() {
  if (thread_.joinable()) thread_.join();
}

HelperThread::~HelperThread() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool HelperThread::start(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  task_ = std::move(task);
  busy_ = true;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void HelperThread::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void HelperThread::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || task_ != nullptr; });
    if (task_ == nullptr) return;
    std::function<void()> task = std::move(task_);
    task_ = nullptr;
    lock.unlock();
    task();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void set_message_handler(MessageHandler handler, void* context) {
  HandlerSlot& slot = handler_slot();
  std::lock_guard<std::recursive_mutex> lock(slot.mutex);
  slot.handler = handler;
  slot.context = context;
}

void post_message(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  broadcast_message(message, wparam, lparam);
  HandlerSlot& slot = handler_slot();
  std::lock_guard<std::recursive_mutex> lock(slot.mutex);
  if (!slot.handler) return;
  ++t_handler_depth;
  slot.handler(message, wparam, lparam, slot.context);
  --t_handler_depth;
}

bool in_message_handler() { return t_handler_depth > 0; }

void wipe(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size--) *p++ = 0;
}

}  // namespace zev::platform
