// SPDX-License-Identifier: MIT
// The packet readers the worker runs: plain track packets, enciphered records and, in
// full-track mode, raw full-track blocks. Card data is traced only by its length, and every
// local buffer that held it is wiped before the reader returns.
#include <cstring>
#include <mutex>

#include "msr/plain_packet.h"
#include "printer/zev_ptr.h"

namespace zev {
namespace {

constexpr uint32_t kCollectionSize = 1024;
constexpr uint32_t kCollectionRead = 512;
constexpr int kEmptyReadsAllowed = 5;
constexpr uint32_t kCollectionPause = 100;
constexpr uint32_t kEncHeaderSize = 4;
constexpr uint32_t kEncPayloadSize = 280;
constexpr uint32_t kEncPause = 100;
constexpr uintptr_t kEncipheredMessage = 8;

// Lowers a ready flag, lets write() replace the data it guards, raises the flag again. Used
// for the enciphered record, which is fetched only after the worker has been waited for.
template <class Write>
void replace_guarded(std::atomic<int32_t>& ready, Write&& write) {
  ready.store(0, std::memory_order_release);
  write();
  ready.store(1, std::memory_order_release);
}

}  // namespace

int CZevPtr::NormalTrackProc() {
  uint8_t header = 0;
  const uint32_t got_header = Read(&header, 1, false);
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
        Read(collected + count, room < kCollectionRead ? room : kCollectionRead, true);
    if (m_bMsrAbort.load(std::memory_order_acquire) != 0) {
      wipe_card_data(collected, count + got);
      return 0;
    }
    if (got > 0) {
      count += got;
    } else {
      ++empty_reads;
    }
    if (count > 0 && collected[count - 1] == kPacketEnd) break;
    MsrPause(kCollectionPause);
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

  for (int t = 0; t < 3; ++t) {
    std::memcpy(m_szTrack[t], packet.track[t], ZEV_TRACK_SIZE);
    for (size_t k = 0; k < ZEV_TRACK_SIZE; ++k) m_wszTrack[t][k] = packet.track[t][k];
  }
  MsrStoreFullTrack(packet.full, packet.full_length);
  for (int t = 0; t < 3; ++t) {
    if (packet.mask & (1u << t)) m_bTrackReady[t].store(1, std::memory_order_release);
  }
  platform::trace("ZEV:NormalTrackProc tracks %u %u %u bytes", packet.taken[0], packet.taken[1],
                  packet.taken[2]);
  const uint32_t mask = packet.mask;
  wipe_card_data(&packet, sizeof packet);
  MsrNotify(mask);
  return 1;
}

int CZevPtr::EncriptionTrackProc() {
  uint8_t head[kEncHeaderSize] = {};
  if (Read(head, kEncHeaderSize, false) != kEncHeaderSize) return 0;
  if (head[2] != 0x02 && head[3] != 0x00) {
    platform::trace("* Error : EncriptionTrackProc : 3st, 4st ReadFaile");
    return 0;
  }

  // The record is built aside and stored only when whole, so that a short payload leaves an
  // earlier record that still waits untouched.
  uint8_t record[ZEV_ENCIPHERED_RECORD_SIZE] = {};
  record[0] = 0x01;
  std::memcpy(record + 1, head, kEncHeaderSize);
  MsrPause(kEncPause);
  const uint32_t got = Read(record + 1 + kEncHeaderSize, kEncPayloadSize, false);
  if (got != kEncPayloadSize || m_bMsrAbort.load(std::memory_order_acquire) != 0) {
    platform::trace("* Error : EncriptionTrackProc : payload %u of %u bytes", got, kEncPayloadSize);
    wipe_card_data(record, sizeof record);
    return 0;
  }
  replace_guarded(m_bEncTrackReady,
                  [&] { std::memcpy(m_abEncTrack, record, ZEV_ENCIPHERED_RECORD_SIZE); });
  wipe_card_data(record, sizeof record);
  MsrNotify(kEncipheredMessage);
  return 1;
}

int CZevPtr::Sentinel_Proc() {
  uint8_t block[ZEV_RAW_REPLY_MAX];
  const uint32_t got = Read(block, ZEV_RAW_REPLY_MAX, true);
  if (got == 0 || block[got - 1] != kPacketEnd) {
    // A read that ends without 0A is the head of a block split across reads; an empty read
    // means the line went quiet, so whatever comes next starts a block of its own.
    m_bFullTrackSplit = got != 0;
    platform::trace("* Error : Sentinel_Proc");
    wipe_card_data(block, got);
    return 0;
  }
  // The tail of a split block is not a card's whole text: both pieces are lost, and the
  // block stored before stays as it was.
  if (m_bFullTrackSplit) {
    m_bFullTrackSplit = false;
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
  MsrStoreFullTrack(block, got);
  wipe_card_data(block, got);
  return 1;
}

void CZevPtr::MsrStoreFullTrack(const uint8_t* pbText, uint32_t nLength) {
  std::lock_guard<std::mutex> lock(m_csFullTrack);
  std::memcpy(m_szFullTrack, pbText, nLength);
  // A shorter text does not leave the tail of an earlier card behind it.
  std::memset(m_szFullTrack + nLength, 0, ZEV_FULL_TRACK_SIZE - nLength);
  m_bFullTrackReady.store(1, std::memory_order_release);
}

}  // namespace zev
