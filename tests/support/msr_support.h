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

#include "msr/plain_packet.h"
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

// What a plain packet of three tracks "T1-...", "T2-...", "T3-..." stores, with the flags of
// the tracks in mask raised (bit 0 track 1 ... bit 2 track 3).
inline PlainPacket three_tracks(uint32_t mask = 0b111) {
  PlainPacket packet{};
  for (int t = 0; t < 3; ++t) {
    const std::string text = "T" + std::to_string(t + 1) + "-" + kTrack2Bare;
    std::memcpy(packet.track[t], text.data(), text.size());
    packet.taken[t] = static_cast<uint32_t>(text.size());
    std::memcpy(packet.full + packet.full_length, text.data(), text.size());
    packet.full_length += static_cast<uint32_t>(text.size());
    packet.full[packet.full_length++] = 0x1C;
  }
  packet.mask = mask;
  return packet;
}

// A printer fixture whose reader is of type 'A' (all three tracks, armed with ESC M B) on
// older firmware, option 0.
class MsrFixture : public PrinterFixture {
 protected:
  MsrFixture() {
    facts.reader_type = 'A';
    facts.firmware = 1000;
    facts.reader_option = 0;
    reopen();
  }

  CardReader& reader() { return printer->card_reader(); }
  PacketStore& store() { return printer->card_reader().store(); }
  PacketReader& packets() { return printer->card_reader().packets(); }

  // True once the worker of the current arming has ended (real-time wait).
  bool worker_ends(int real_ms = 10000) {
    return eventually([&] { return !reader().has_worker() || reader().worker_finished(); },
                      real_ms);
  }
};

}  // namespace zev::test
