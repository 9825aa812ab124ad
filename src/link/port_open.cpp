// SPDX-License-Identifier: MIT
// OpenPort and ClosePort: open the device named by the descriptor, configure a serial line
// once, run the opening handshake, and close the port again on any failure.
#include "printer/zev_ptr.h"

namespace zev {
namespace {
constexpr uint32_t kReadInterval = 100;     // ms allowed between two bytes
constexpr uint32_t kReadPerByte = 100;      // ms per wanted byte
constexpr uint32_t kWriteTimeout = 100000;  // ms per byte and constant, for writes
}  // namespace

int CZevPtr::OpenPort() {
  if (m_hPort) ClosePort();

  // An empty device name names no device: the descriptor had no colon.
  if (!m_strPortName.empty()) m_hPort = platform::open_port(m_strPortName, m_nPortType == 1);
  if (!m_hPort) {
    platform::trace("*ZEV:OpenPort:Open Error");
    return ZEV_ERR_NO_PRINTER;
  }

  if (m_nPortType == 1) {
    if (!m_hPort->read_settings()) {
      platform::trace("*ZEV:OpenPort:GetCommState");
      ClosePort();
      return ZEV_ERR_NO_PRINTER;
    }
    platform::LineSettings line;
    line.baud_rate = static_cast<uint32_t>(m_nBaudRate);
    line.byte_size = static_cast<uint8_t>(m_nByteSize & 0xFF);
    line.parity = static_cast<uint8_t>(m_nParity & 0xFF);
    line.stop_bits = static_cast<uint8_t>(m_nStopBits & 0xFF);
    line.cts_flow = true;
    line.dsr_flow = true;
    // A line that refuses the settings keeps the ones it has; the handshake decides.
    if (!m_hPort->apply_settings(line)) platform::trace("*ZEV:OpenPort:SetCommState");

    platform::Timeouts timeouts;
    timeouts.read_interval = kReadInterval;
    timeouts.read_total_multiplier = kReadPerByte;
    timeouts.read_total_constant = static_cast<uint32_t>(m_lTimeout) / 2;
    timeouts.write_total_multiplier = kWriteTimeout;
    timeouts.write_total_constant = kWriteTimeout;
    if (!m_hPort->apply_timeouts(timeouts)) {
      platform::trace("*ZEV:OpenPort:SetCommTimeout");
      ClosePort();
      return ZEV_ERR_NO_PRINTER;
    }
    m_hPort->purge();
  }

  const int result = chk_OpenCheck();
  if (result != ZEV_OK) {
    ClosePort();
    return result;
  }

  m_nState = ZEV_STATE_READY;
  for (auto& ready : m_bTrackReady) ready.store(0, std::memory_order_release);
  platform::trace("ZEV:OpenPort:End Success %d", result);
  return ZEV_OK;
}

void CZevPtr::ClosePort() { m_hPort.reset(); }

}  // namespace zev
