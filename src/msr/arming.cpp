// SPDX-License-Identifier: MIT
// Arming and disarming the card reader, and the worker thread that polls the port while it
// is armed. The worker is never killed: when it is to stop at once (disarming, or a wait for
// it that ran out), its pending port read is cancelled so that it ends, and it is joined.
#include <exception>

#include "printer/zev_ptr.h"

namespace zev {
namespace {

constexpr uint8_t kPlainPacketStart = 0x02;
constexpr uint8_t kEncipheredPacketStart = 0x01;
constexpr int32_t kFullTrackOption = 2;
constexpr uint32_t kWorkerPause = 5;
constexpr uint32_t kNewerDisarmFirmware = 11070;

enum class Arming { kRefuse, kSilent, kCommand };

// True on a worker's own thread, where the card message's handler runs.
thread_local bool t_on_worker = false;

// The arming command by reader type: which command, or none, or refused.
Arming arming_command(uint8_t type, uint8_t* command) {
  command[0] = 0x1B;
  command[1] = 0x4D;
  if (type == '8' || type == 'H') return Arming::kRefuse;
  if (type == '0') {
    command[2] = 0x48;  // ESC M H
  } else if (type == '1') {
    command[2] = 0x45;  // ESC M E
  } else if (type == 'A' || type < 0x30) {
    command[2] = 0x42;  // ESC M B
  } else {
    return Arming::kSilent;
  }
  return Arming::kCommand;
}

}  // namespace

int CZevPtr::cMsrReadReady() {
  uint8_t command[3];
  const Arming arming = arming_command(m_cMsrType, command);
  if (arming == Arming::kRefuse) return ZEV_ERR_MSR_NOT_OFFERED;

  // One worker and one card event at a time: what an earlier arming left (a worker still
  // polling, an ended worker not yet waited for, an event nobody closed) goes first.
  MsrEndWorker(0);
  m_hMsrEvent.reset();

  if (arming == Arming::kCommand && Write(command, 3) < 3) {
    m_nState = ZEV_STATE_UNKNOWN;
    return ZEV_ERR_WRITE;
  }
  m_nState = ZEV_STATE_MSR_ARMED;
  for (auto& ready : m_bTrackReady) ready.store(0, std::memory_order_release);
  m_bMsrStop.store(0, std::memory_order_release);
  m_bFullTrackSplit = false;
  try {
    m_hMsrEvent = std::make_shared<platform::Event>();
    m_pMsrThread = std::make_unique<platform::Thread>([this] { MsrReadThread(); });
  } catch (const std::exception&) {
    // No event or no worker could be made: the library side stays disarmed, and the
    // printer's condition is unknown until a status check, as after a failed arming command.
    platform::trace("* Error : CZevPtr : MsrReadReady Thread Failed");
    m_bMsrStop.store(1, std::memory_order_release);
    m_hMsrEvent.reset();
    m_nState = ZEV_STATE_UNKNOWN;
    return ZEV_ERR_NOT_READY;
  }
  return ZEV_OK;
}

void CZevPtr::MsrReadThread() {
  t_on_worker = true;
  // The event field is only replaced while no worker runs, so this copy is the event of
  // this arming for the worker's whole life.
  const std::shared_ptr<platform::Event> event = m_hMsrEvent;
  while (m_bMsrStop.load(std::memory_order_acquire) == 0 &&
         m_bMsrAbort.load(std::memory_order_acquire) == 0) {
    int result = 0;
    if (m_nMsrOption == kFullTrackOption) {
      result = Sentinel_Proc();
    } else {
      uint8_t first = 0;
      if (Read(&first, 1, true) == 1) {
        if (first == kPlainPacketStart) {
          result = NormalTrackProc();
        } else if (first == kEncipheredPacketStart) {
          result = EncriptionTrackProc();
        }
      }
    }
    if (result != 0) break;  // one packet per arming
    MsrPause(kWorkerPause);
  }
  if (event) event->set();
}

void CZevPtr::MsrEndWorker(uint32_t nWaitMs) {
  if (t_on_worker) {
    // Called from the handler: the packet is stored and the worker ends as soon as the
    // handler returns. An earlier worker set aside here is past its handler and is joined.
    if (m_pMsrThread) m_pMsrRetired = std::move(m_pMsrThread);
    return;
  }
  m_pMsrRetired.reset();
  if (!m_pMsrThread) return;
  if (!m_pMsrThread->wait_ms(nWaitMs)) {
    m_bMsrStop.store(1, std::memory_order_release);
    m_bMsrAbort.store(1, std::memory_order_release);
    if (m_hPort) m_hPort->cancel_read();
    m_pMsrThread->join();
    if (m_hPort) m_hPort->resume_reads();
    m_bMsrAbort.store(0, std::memory_order_release);
  }
  m_pMsrThread.reset();
}

void CZevPtr::MsrPause(uint32_t nMs) {
  if (m_bMsrAbort.load(std::memory_order_acquire) == 0) platform::sleep_ms(nMs);
}

void CZevPtr::MsrNotify(uintptr_t wParam) {
  if (m_nMsrMsgMode.load(std::memory_order_acquire) == 0) return;
  const auto message = static_cast<uint32_t>(m_nMsrMessage.load(std::memory_order_acquire));
  platform::post_message(message, wParam, 10);
}

int CZevPtr::cMsrReadCancel() {
  if (m_nState != ZEV_STATE_MSR_ARMED) return ZEV_ERR_MSR_NOT_ARMED;
  m_nState = ZEV_STATE_READY;
  m_bMsrStop.store(1, std::memory_order_release);
  if (m_hMsrEvent) m_hMsrEvent->set();
  // The worker's current read is cancelled rather than waited for (it may last 650 ms); a
  // packet it stored stays waiting, one it is still collecting is dropped.
  MsrEndWorker(0);
  m_hMsrEvent.reset();

  // The reader is disarmed on the printer only once the worker no longer reads the port.
  return MsrSendDisarm();
}

int CZevPtr::MsrSendDisarm() {
  static const uint8_t kOlder[] = {0x04};
  static const uint8_t kNewer[] = {0x1B, 0x4D, 0x63};  // ESC M c
  const bool newer = static_cast<uint32_t>(m_nFirmwareVersion) >= kNewerDisarmFirmware;
  const uint8_t* command = newer ? kNewer : kOlder;
  const uint32_t length = newer ? sizeof kNewer : sizeof kOlder;
  return Write(command, length) < length ? ZEV_ERR_WRITE : ZEV_OK;
}

}  // namespace zev
