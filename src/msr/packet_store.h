// SPDX-License-Identifier: MIT
// Where a card's data waits between the card reader's worker, which stores it, and the
// application, which fetches it: the three tracks (as bytes and as wide text), the full-track
// text and the enciphered record, each guarded by a ready flag. A flag is raised (release
// order) after the data it guards is written and tested (acquire order) before it is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "msr/plain_packet.h"
#include "zev.h"

namespace zev {

class PacketStore {
 public:
  PacketStore() = default;
  // Card data does not outlive the store.
  ~PacketStore();
  PacketStore(const PacketStore&) = delete;
  PacketStore& operator=(const PacketStore&) = delete;

  // ----- The worker's side
  // A plain packet's tracks, bytes and wide copies (all three replaced), and its joined
  // full-track text; then the flags of the tracks its mask names and of the full text.
  void store_plain(const PlainPacket& packet);
  // A full-track text of length bytes (at most 600), zeros behind it.
  void store_full_track(const uint8_t* text, uint32_t length);
  // A whole enciphered record (286 bytes).
  void store_record(const uint8_t* record);

  // ----- The application's side
  void lower_track_flags();
  bool track_ready(int track) const;  // tracks 1 to 3
  bool any_track_ready() const;
  bool full_track_ready() const { return full_ready_.load(std::memory_order_acquire) != 0; }
  bool record_ready() const { return record_ready_.load(std::memory_order_acquire) != 0; }
  // Copies all 200 bytes of a waiting track (its text and the zeros after it) and lowers
  // its flag.
  void copy_track(int track, uint8_t* buffer);
  // Hand-outs of the smaller of length and the data's size, each lowering its flag: 0; 603
  // when nothing waits; 109 for a null buffer with a length (the data keeps waiting).
  int32_t take_track(int track, uint8_t* buffer, uint32_t length);
  int32_t take_full_track(uint8_t* buffer, uint32_t length);
  // The 286 bytes of a waiting record: 0; 603 when none waits; 109 for a null buffer.
  int32_t take_record(uint8_t* buffer);
  // The wide text of a track, which the next plain packet replaces.
  const char16_t* wide_track(int track) const { return wide_[track - 1]; }

  // What is stored, as it stands, for looking at it.
  const uint8_t* track_bytes(int track) const { return tracks_[track - 1]; }
  const uint8_t* full_track_bytes() const { return full_; }
  const uint8_t* record_bytes() const { return record_; }

 private:
  uint8_t tracks_[3][ZEV_TRACK_SIZE] = {};
  char16_t wide_[3][ZEV_TRACK_SIZE] = {};
  std::atomic<int32_t> track_ready_[3] = {0, 0, 0};
  // Unlike the track texts, the full-track text may still wait from an earlier arming while
  // the worker stores the next card over it, and it is fetched without waiting for the
  // worker: the lock keeps a fetch from copying it while it is being replaced.
  mutable std::mutex full_lock_;
  uint8_t full_[ZEV_FULL_TRACK_SIZE] = {};
  std::atomic<int32_t> full_ready_{0};
  // Fetched only after the worker has been waited for.
  uint8_t record_[ZEV_ENCIPHERED_RECORD_SIZE] = {};
  std::atomic<int32_t> record_ready_{0};
};

}  // namespace zev
