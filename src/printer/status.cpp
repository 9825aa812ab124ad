// SPDX-License-Identifier: MIT
// The status check: off-line status, paper sensor status and battery level, turned into
// the printer state and the battery digit. The only operation that reads the printer's
// condition, and so the way printing resumes after a condition or a failed exchange.
#include "printer/status.h"

namespace zev {
namespace {

constexpr uint8_t kOfflineStatus[3] = {0x10, 0x04, 0x02};            // DLE EOT 2
constexpr uint8_t kPaperStatus[3] = {0x10, 0x04, 0x04};              // DLE EOT 4
constexpr uint8_t kBatteryQueryOlder[4] = {0x10, 0x14, 0x07, 0x05};  // DLE DC4 07 05
constexpr uint8_t kBatteryQueryNewer[4] = {0x1D, 0x49, 0x62, 0x00};  // GS I b 00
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

// How many bytes of another form answers() passes over before it gives up.
constexpr int kStrayBytesPassed = 8;

}  // namespace

bool Status::answers() {
  link_.discard_input();
  if (link_.write(kOfflineStatus, sizeof kOfflineStatus) != sizeof kOfflineStatus) return false;
  for (int byte_count = 0; byte_count < kStrayBytesPassed; ++byte_count) {
    uint8_t byte = 0;
    if (link_.read(&byte, 1, false) < 1) return false;
    if (is_status_byte(byte)) return true;
  }
  return false;
}

int32_t Status::check() {
  if (state() == ZEV_STATE_MSR_ARMED) return ZEV_ERR_MSR_ARMED;

  const uint8_t* battery = static_cast<uint32_t>(firmware_) < kNewerBatteryFirmware
                               ? kBatteryQueryOlder
                               : kBatteryQueryNewer;
  auto fail = [this](int32_t code) {
    set_state(ZEV_STATE_UNKNOWN);
    return code;
  };

  // Output still queued (a write whose line did not take it in time) goes out first: the
  // replies would otherwise come behind it, with their time-outs running out meanwhile.
  if (link_.drain_output() != 0) return fail(ZEV_ERR_WRITE);

  // Each query goes out on a line cleared of what came before it, so that its reply is its
  // own: bytes nobody asked for (a card swiped while the library's reader was disarmed, a
  // reply that came too late) would be taken for it.
  auto ask = [this](const uint8_t* query, uint32_t length) {
    link_.discard_input();
    return link_.write(query, length) == length;
  };
  // A reply of the right length but the wrong form is something else that came instead (the
  // late packet of a card swiped while the reader was disarmed, arriving in pieces while the
  // query waits): it is no answer, and what follows it is dropped with it.
  auto stray = [&](const char* what) {
    platform::trace("* Error : CheckPrinter : %s reply of another form", what);
    link_.discard_stray_input();
    return fail(ZEV_ERR_REPLY);
  };

  uint8_t offline = 0;
  uint8_t paper = 0;
  uint8_t level[4] = {};
  if (!ask(kOfflineStatus, 3)) return fail(ZEV_ERR_WRITE);
  if (link_.read(&offline, 1, false) < 1) return fail(ZEV_ERR_REPLY);
  if (!is_status_byte(offline)) return stray("off-line status");
  if (!ask(kPaperStatus, 3)) return fail(ZEV_ERR_WRITE);
  if (link_.read(&paper, 1, false) < 1) return fail(ZEV_ERR_REPLY);
  if (!is_status_byte(paper)) return stray("paper sensor status");
  if (!ask(battery, 4)) return fail(ZEV_ERR_WRITE);
  link_.pause(kBatteryPause);
  if (link_.read(level, 4, false) != 4) return fail(ZEV_ERR_REPLY);
  if (level[kBatteryEnd] != 0x00) return stray("battery");

  int32_t state = ZEV_STATE_READY;
  if (offline & kCoverOpenBit) state |= ZEV_STATE_COVER_OPEN;
  if (offline & kErrorBit) state |= ZEV_STATE_ERROR;
  if ((paper & kPaperEndBits) == kPaperEndBits) state |= ZEV_STATE_PAPER_END;
  set_state(state);
  battery_.store(static_cast<int32_t>(level[2]) - 0x30, std::memory_order_release);
  return ZEV_OK;
}

}  // namespace zev
