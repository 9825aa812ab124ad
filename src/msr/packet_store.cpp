// SPDX-License-Identifier: MIT
// The packet store: storing a card's data behind its flags, and handing it out.
#include "msr/packet_store.h"

#include <cstring>

#include "platform/platform.h"

namespace zev {
namespace {

// Hands out the smaller of length and size bytes of data and lowers the flag that guards it.
// A missing buffer gets nothing, and the data stays waiting for one.
int32_t hand_out(std::atomic<int32_t>& ready, const uint8_t* data, uint32_t size, uint8_t* buffer,
                 uint32_t length) {
  if (ready.load(std::memory_order_acquire) == 0) return ZEV_ERR_MSR_NO_DATA;
  const uint32_t copied = length < size ? length : size;
  if (copied > 0 && !buffer) return ZEV_ERR_MSR_NO_BUFFER;
  if (copied > 0) std::memcpy(buffer, data, copied);
  ready.store(0, std::memory_order_release);
  return ZEV_OK;
}

}  // namespace

PacketStore::~PacketStore() {
  platform::wipe(tracks_, sizeof tracks_);
  platform::wipe(wide_, sizeof wide_);
  platform::wipe(full_, sizeof full_);
  platform::wipe(record_, sizeof record_);
}

void PacketStore::store_plain(const PlainPacket& packet) {
  for (int t = 0; t < 3; ++t) {
    std::memcpy(tracks_[t], packet.track[t], ZEV_TRACK_SIZE);
    for (size_t k = 0; k < ZEV_TRACK_SIZE; ++k) wide_[t][k] = packet.track[t][k];
  }
  store_full_track(packet.full, packet.full_length);
  for (int t = 0; t < 3; ++t) {
    if (packet.mask & (1u << t)) track_ready_[t].store(1, std::memory_order_release);
  }
}

void PacketStore::store_full_track(const uint8_t* text, uint32_t length) {
  if (length > ZEV_FULL_TRACK_SIZE) length = ZEV_FULL_TRACK_SIZE;
  std::lock_guard<std::mutex> lock(full_lock_);
  std::memcpy(full_, text, length);
  // A shorter text does not leave the tail of an earlier card behind it.
  std::memset(full_ + length, 0, ZEV_FULL_TRACK_SIZE - length);
  full_ready_.store(1, std::memory_order_release);
}

void PacketStore::store_record(const uint8_t* record) {
  record_ready_.store(0, std::memory_order_release);
  std::memcpy(record_, record, ZEV_ENCIPHERED_RECORD_SIZE);
  record_ready_.store(1, std::memory_order_release);
}

void PacketStore::lower_track_flags() {
  for (auto& ready : track_ready_) ready.store(0, std::memory_order_release);
}

bool PacketStore::track_ready(int track) const {
  return track_ready_[track - 1].load(std::memory_order_acquire) != 0;
}

bool PacketStore::any_track_ready() const {
  return track_ready(1) || track_ready(2) || track_ready(3);
}

void PacketStore::copy_track(int track, uint8_t* buffer) {
  std::memcpy(buffer, tracks_[track - 1], ZEV_TRACK_SIZE);
  track_ready_[track - 1].store(0, std::memory_order_release);
}

int32_t PacketStore::take_track(int track, uint8_t* buffer, uint32_t length) {
  return hand_out(track_ready_[track - 1], tracks_[track - 1], ZEV_TRACK_SIZE, buffer, length);
}

int32_t PacketStore::take_full_track(uint8_t* buffer, uint32_t length) {
  // The worker may be storing the next card over a text that still waits.
  std::lock_guard<std::mutex> lock(full_lock_);
  return hand_out(full_ready_, full_, ZEV_FULL_TRACK_SIZE, buffer, length);
}

int32_t PacketStore::take_record(uint8_t* buffer) {
  if (!record_ready()) return ZEV_ERR_MSR_NO_DATA;
  if (!buffer) return ZEV_ERR_MSR_NO_BUFFER;  // the record stays waiting
  std::memcpy(buffer, record_, ZEV_ENCIPHERED_RECORD_SIZE);
  record_ready_.store(0, std::memory_order_release);
  return ZEV_OK;
}

}  // namespace zev
