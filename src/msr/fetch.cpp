// SPDX-License-Identifier: MIT
// The application's side of the card hand-over: fetching tracks, the enciphered record and
// the full-track text, and the settings of the card message.
#include <cstring>
#include <mutex>

#include "printer/zev_ptr.h"

namespace zev {
namespace {

constexpr int32_t kFullTrackOption = 2;
constexpr uint32_t kCardWait = 500;
constexpr uint32_t kWorkerEndWait = 2000;

// The tracks that MsrReadTrack hands out by reader type: bit 0 track 1 ... bit 2 track 3.
uint32_t granted_tracks(uint8_t type) {
  switch (type) {
    case '0':
      return 0b011;
    case '1':
      return 0b110;
    case '2':
      return 0b001;
    case '3':
    case '4':
    case '5':
      return 0b010;
    case '6':
      return 0b100;
    case '7':
      return 0b110;
    case 'A':
      return 0b111;
    case 'B':
      return 0b001;
    case 'C':
      return 0b010;
    case 'D':
      return 0b100;
    case 'E':
      return 0b011;
    case 'F':
      return 0b110;
    case 'G':
      return 0b111;
    default:
      return 0;
  }
}

// Hands out the smaller of length and size bytes of data and lowers the flag that guards it.
// A missing buffer gets nothing, and the data stays waiting for one.
int hand_out(std::atomic<int32_t>& ready, const uint8_t* data, uint32_t size, uint8_t* pbBuffer,
             uint32_t nLength) {
  if (ready.load(std::memory_order_acquire) == 0) return ZEV_ERR_MSR_NO_DATA;
  const uint32_t length = nLength < size ? nLength : size;
  if (length > 0 && !pbBuffer) return ZEV_ERR_MSR_NO_BUFFER;
  if (length > 0) std::memcpy(pbBuffer, data, length);
  ready.store(0, std::memory_order_release);
  return ZEV_OK;
}

}  // namespace

int CZevPtr::cMsrReadTrack(uint8_t* pbTrack1, uint8_t* pbTrack2, uint8_t* pbTrack3) {
  if (m_nMsrOption == kFullTrackOption) return ZEV_ERR_MSR_NOT_OFFERED;
  m_bMsrStop.store(0, std::memory_order_release);
  if (m_hMsrEvent) {
    if (!m_hMsrEvent->wait_ms(kCardWait)) {
      platform::trace("ZEV:cMsrReadTrack DataEmpty");
      return ZEV_ERR_MSR_NO_DATA;
    }
    MsrEndWorker(kWorkerEndWait);
    m_hMsrEvent.reset();
  }

  if (m_cMsrType == 'P') {
    if (m_bEncTrackReady.load(std::memory_order_acquire) != 0) {
      if (!pbTrack1) return ZEV_ERR_MSR_NO_BUFFER;  // the record stays waiting
      std::memcpy(pbTrack1, m_abEncTrack, ZEV_ENCIPHERED_RECORD_SIZE);
      m_bEncTrackReady.store(0, std::memory_order_release);
    }
    return ZEV_OK;
  }

  uint8_t* buffers[3] = {pbTrack1, pbTrack2, pbTrack3};
  bool any = false;
  for (const auto& ready : m_bTrackReady) any = any || ready.load(std::memory_order_acquire);
  const bool disarms = any && m_nState == ZEV_STATE_MSR_ARMED;
  if (any) m_nState = ZEV_STATE_READY;
  const uint32_t granted = granted_tracks(m_cMsrType);
  for (int t = 0; t < 3; ++t) {
    if (!(granted & (1u << t)) || !buffers[t]) continue;
    if (m_bTrackReady[t].load(std::memory_order_acquire) == 0) continue;
    std::memcpy(buffers[t], m_szTrack[t], ZEV_TRACK_SIZE);
    m_bTrackReady[t].store(0, std::memory_order_release);
  }
  // The library's reader is disarmed now; so is the printer's, or a second card swiped
  // later would be sent in among the replies to the next queries. The card has been handed
  // out all the same when the command does not go out; the next query clears the line.
  if (disarms && MsrSendDisarm() != ZEV_OK) {
    platform::trace("* Error : CZevPtr : MsrReadTrack Disarm Failed");
  }
  return ZEV_OK;
}

int CZevPtr::cMsrReadNTrack(int nTrack, uint8_t* pbBuffer, uint32_t nLength) {
  if (m_nMsrOption == kFullTrackOption) return ZEV_ERR_MSR_NOT_OFFERED;
  if (nTrack < 1 || nTrack > 3) return ZEV_ERR_MSR_NO_DATA;
  return hand_out(m_bTrackReady[nTrack - 1], m_szTrack[nTrack - 1], ZEV_TRACK_SIZE, pbBuffer,
                  nLength);
}

int CZevPtr::cMsrReadFullTrack(uint8_t* pbBuffer, uint32_t nLength) {
  // The worker may be storing the next card over a text that still waits.
  std::lock_guard<std::mutex> lock(m_csFullTrack);
  return hand_out(m_bFullTrackReady, m_szFullTrack, ZEV_FULL_TRACK_SIZE, pbBuffer, nLength);
}

const char16_t* CZevPtr::cGetTrack(int nTrack) const {
  if (m_nMsrOption == kFullTrackOption || nTrack < 1 || nTrack > 3) return nullptr;
  // Only track 1 is guarded by its flag; tracks 2 and 3 are handed out as they stand.
  if (nTrack == 1 && m_bTrackReady[0].load(std::memory_order_acquire) == 0) return nullptr;
  return m_wszTrack[nTrack - 1];
}

int32_t CZevPtr::cSetMsrMessageValue(int32_t nValue) {
  // Wraps rather than overflows for offsets near the top of the range.
  const uint32_t message = static_cast<uint32_t>(nValue) + ZEV_CARD_MESSAGE_BASE;
  m_nMsrMessage.store(static_cast<int32_t>(message), std::memory_order_release);
  return 1;
}

}  // namespace zev
