// SPDX-License-Identifier: MIT
// Helpers for the card reader's tests: a printer fixture with card-reader settings, a
// recorder for the card message, real-time waits for the worker, and test card data.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/printer_fixture.h"

namespace zev::test {

// The framing bytes of a plain track packet, as text to join with track texts.
inline const std::string FS = "\x1C";   // between two tracks
inline const std::string ETX = "\x03";  // after the last track
inline const std::string LF = "\n";     // end of the packet

// Test card tracks (public test numbers), with sentinels and with them stripped.
inline const std::string kTrack1 = "%B4111111111111111^TEST/CARD^2812101000000000000000000?";
inline const std::string kTrack2 = ";4111111111111111=28121010000000000000?";
inline const std::string kTrack3 = ";0141111111111111111=724724100000000000030300000=?";
inline const std::string kTrack1Bare = "B5555555555554444^TEST/CARD^2812101000000000000000000";
inline const std::string kTrack2Bare = "5555555555554444=28121010000000000000";

// The text of a zero-padded byte track.
inline std::string track_text(const uint8_t* track, size_t size) {
  return std::string(reinterpret_cast<const char*>(track),
                     strnlen(reinterpret_cast<const char*>(track), size));
}

// One delivered card message.
struct CardMessage {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  std::thread::id thread;
};

// Registers a handler that records card messages for its lifetime.
class MessageRecorder {
 public:
  MessageRecorder() { platform::set_message_handler(&MessageRecorder::record, this); }
  ~MessageRecorder() { platform::set_message_handler(nullptr, nullptr); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<CardMessage> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  static void record(uint32_t message, uintptr_t wparam, intptr_t lparam, void* context) {
    auto* self = static_cast<MessageRecorder*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.push_back({message, wparam, lparam, std::this_thread::get_id()});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CardMessage> messages_;
};

// Polls cond in real time (the fake clock does not move by itself) for up to real_ms.
inline bool eventually(const std::function<bool()>& cond, int real_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A printer fixture whose reader is of type 'A' (all three tracks, armed with ESC M B) on
// older firmware, option 0.
class MsrFixture : public PrinterFixture {
 protected:
  MsrFixture() {
    printer->m_cMsrType = 'A';
    printer->m_nFirmwareVersion = 1000;
    printer->m_nMsrOption = 0;
  }

  // True once the worker of the current arming has ended (real-time wait).
  bool worker_ends(int real_ms = 10000) {
    return eventually([&] { return !printer->m_pMsrThread || printer->m_pMsrThread->finished(); },
                      real_ms);
  }
};

}  // namespace zev::test
