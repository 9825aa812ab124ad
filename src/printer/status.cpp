// SPDX-License-Identifier: MIT
// The status check: off-line status, paper sensor status and battery level, turned into
// the printer state and the battery digit. The only operation that reads the printer's
// condition, and so the way printing resumes after a condition or a failed exchange.
#include "printer/zev_ptr.h"

namespace zev {
namespace {

constexpr uint8_t kOfflineStatus[3] = {0x10, 0x04, 0x02};  // DLE EOT 2
constexpr uint8_t kPaperStatus[3] = {0x10, 0x04, 0x04};    // DLE EOT 4
constexpr uint8_t GetCmdPower1[4] = {0x10, 0x14, 0x07, 0x05};
constexpr uint8_t GetCmdPower2[4] = {0x1D, 0x49, 0x62, 0x00};
constexpr uint32_t kNewerBatteryFirmware = 544;
constexpr uint32_t kBatteryPause = 200;

constexpr uint8_t kCoverOpenBit = 0x04;  // off-line status
constexpr uint8_t kErrorBit = 0x40;      // off-line status
constexpr uint8_t kPaperEndBits = 0x60;  // paper sensor status, both set

// A status byte has four fixed bits: bits 1 and 4 set, bits 0 and 7 clear.
constexpr uint8_t kStatusFixedMask = 0x93;
constexpr uint8_t kStatusFixedBits = 0x12;
// The battery reply ends with 00, as the printer's other device replies do; a card's text
// never holds a 00 byte there.
constexpr size_t kBatteryEnd = 3;

bool is_status_byte(uint8_t byte) { return (byte & kStatusFixedMask) == kStatusFixedBits; }

}  // namespace

int CZevPtr::CheckPrinter() {
  if (m_nState == kStateMsrArmed) return kMsrArmed;

  const uint8_t* battery = static_cast<uint32_t>(m_nFirmwareVersion) < kNewerBatteryFirmware
                               ? GetCmdPower1
                               : GetCmdPower2;
  auto fail = [this](int code) {
    m_nState = kStateUnknown;
    return code;
  };

  // Output still queued (a write whose line did not take it in time) goes out first: the
  // replies would otherwise come behind it, with their time-outs running out meanwhile.
  if (m_hPort && m_hPort->drain() != 0) return fail(kWriteFailed);

  // Each query goes out on a line cleared of what came before it, so that its reply is its
  // own: bytes nobody asked for (a card swiped while the library's reader was disarmed, a
  // reply that came too late) would be taken for it.
  auto ask = [this](const uint8_t* query, uint32_t length) {
    if (m_hPort) m_hPort->discard_input();
    return Write(query, length) == length;
  };

  // A reply of the right length but the wrong form is something else that came instead (the
  // late packet of a card swiped while the reader was disarmed, arriving in pieces while the
  // query waits): it is no answer, and what follows it is dropped with it.
  auto stray = [&](const char* what) {
    platform::trace("* Error : CheckPrinter : %s reply of another form", what);
    DiscardStrayInput();
    return fail(kReplyFailed);
  };

  uint8_t offline = 0;
  uint8_t paper = 0;
  uint8_t level[4] = {};
  if (!ask(kOfflineStatus, 3)) return fail(kWriteFailed);
  if (Read(&offline, 1, false) < 1) return fail(kReplyFailed);
  if (!is_status_byte(offline)) return stray("off-line status");
  if (!ask(kPaperStatus, 3)) return fail(kWriteFailed);
  if (Read(&paper, 1, false) < 1) return fail(kReplyFailed);
  if (!is_status_byte(paper)) return stray("paper sensor status");
  if (!ask(battery, 4)) return fail(kWriteFailed);
  platform::sleep_ms(kBatteryPause);
  if (Read(level, 4, false) != 4) return fail(kReplyFailed);
  if (level[kBatteryEnd] != 0x00) return stray("battery");

  int32_t state = kStateReady;
  if (offline & kCoverOpenBit) state |= kStateCoverOpen;
  if (offline & kErrorBit) state |= kStateError;
  if ((paper & kPaperEndBits) == kPaperEndBits) state |= kStatePaperEnd;
  m_nState = state;
  m_nPowerValue = static_cast<int32_t>(level[2]) - 0x30;
  return kOk;
}

}  // namespace zev
