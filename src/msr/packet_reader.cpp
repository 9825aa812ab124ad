// SPDX-License-Identifier: MIT
// The packet readers: collecting each kind of packet, splitting it, storing it whole.
#include "msr/packet_reader.h"

#include <cstring>

#include "msr/plain_packet.h"

namespace zev {
namespace {

constexpr uint32_t kCollectionSize = 1024;
constexpr uint32_t kCollectionRead = 512;
constexpr int kEmptyReadsAllowed = 5;
constexpr uint32_t kCollectionPause = 100;
constexpr uint32_t kEncHeaderSize = 4;
constexpr uint32_t kEncPayloadSize = 280;
constexpr uint32_t kEncPause = 100;

}  // namespace

int PacketReader::plain() {
  uint8_t header = 0;
  const uint32_t got_header = link_.read(&header, 1, false);
  if (got_header != 1) {
    platform::trace("* Error : NormalTrackProc : 2st Packet Error = %02x", got_header);
    return 0;
  }

  // Collect the rest of the packet up to its final 0A. The collection never grows past its
  // buffer: a packet that fills it without ending is dropped as incomplete.
  uint8_t collected[kCollectionSize] = {};
  uint32_t count = 0;
  int empty_reads = 0;
  while (count < kCollectionSize) {
    const uint32_t room = kCollectionSize - count;
    const uint32_t got =
        link_.read(collected + count, room < kCollectionRead ? room : kCollectionRead, true);
    if (aborted()) {
      wipe_card_data(collected, count + got);
      return 0;
    }
    if (got > 0) {
      count += got;
    } else {
      ++empty_reads;
    }
    if (count > 0 && collected[count - 1] == kPacketEnd) break;
    pause(kCollectionPause);
    if (empty_reads >= kEmptyReadsAllowed) break;
  }
  if (count == 0 || collected[count - 1] != kPacketEnd) {
    // The last byte would be card data: only the count is traced.
    platform::trace("* Error ZEV Thread MSR : Read Value = %d %02x", static_cast<int>(count), 0);
    wipe_card_data(collected, count);
    return 0;
  }

  PlainPacket packet;
  split_plain_packet(header, collected, count, &packet);
  wipe_card_data(collected, count);

  store_.store_plain(packet);
  platform::trace("ZEV:NormalTrackProc tracks %u %u %u bytes", packet.taken[0], packet.taken[1],
                  packet.taken[2]);
  const uint32_t mask = packet.mask;
  wipe_card_data(&packet, sizeof packet);
  notify_(mask);
  return 1;
}

int PacketReader::enciphered() {
  uint8_t head[kEncHeaderSize] = {};
  if (link_.read(head, kEncHeaderSize, false) != kEncHeaderSize) return 0;
  if (head[2] != 0x02 && head[3] != 0x00) {
    platform::trace("* Error : EncriptionTrackProc : 3st, 4st ReadFaile");
    return 0;
  }

  // The record is built aside and stored only when whole, so that a short payload leaves an
  // earlier record that still waits untouched.
  uint8_t record[ZEV_ENCIPHERED_RECORD_SIZE] = {};
  record[0] = 0x01;
  std::memcpy(record + 1, head, kEncHeaderSize);
  pause(kEncPause);
  const uint32_t got = link_.read(record + 1 + kEncHeaderSize, kEncPayloadSize, false);
  if (got != kEncPayloadSize || aborted()) {
    platform::trace("* Error : EncriptionTrackProc : payload %u of %u bytes", got, kEncPayloadSize);
    wipe_card_data(record, sizeof record);
    return 0;
  }
  store_.store_record(record);
  wipe_card_data(record, sizeof record);
  notify_(ZEV_CARD_ENCIPHERED);
  return 1;
}

int PacketReader::full_track() {
  uint8_t block[kReadLimit];
  const uint32_t got = link_.read(block, kReadLimit, true);
  if (got == 0 || block[got - 1] != kPacketEnd) {
    // A read that ends without 0A is the head of a block split across reads; an empty read
    // means the line went quiet, so whatever comes next starts a block of its own.
    full_track_split_ = got != 0;
    platform::trace("* Error : Sentinel_Proc");
    wipe_card_data(block, got);
    return 0;
  }
  // The tail of a split block is not a card's whole text: both pieces are lost, and the
  // block stored before stays as it was.
  if (full_track_split_) {
    full_track_split_ = false;
    platform::trace("* Error : Sentinel_Proc : tail of a split block, %u bytes", got);
    wipe_card_data(block, got);
    return 0;
  }
  // A block longer than the buffer is not one the reader sends; handing out its first 600
  // bytes would pass a cut block off as whole, so it is dropped.
  if (got > ZEV_FULL_TRACK_SIZE) {
    platform::trace("* Error : Sentinel_Proc : block of %u bytes", got);
    wipe_card_data(block, got);
    return 0;
  }
  store_.store_full_track(block, got);
  wipe_card_data(block, got);
  return 1;
}

void PacketReader::pause(uint32_t ms) {
  if (aborted()) return;
  // An interrupt of the link ends a call of the application's thread (a close from another
  // thread), not the worker: the pause it cut short is kept, so that the worker does not
  // spin while the interrupt lasts.
  if (!link_.pause(ms) && !aborted() && link_.interrupted()) platform::sleep_ms(ms);
}

}  // namespace zev
