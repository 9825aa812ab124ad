// SPDX-License-Identifier: MIT
// The open and close sequence: the opening handshake that learns the firmware version, the
// card-reader type and option, and the close that stops an armed reader's worker.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "printer/zev_ptr.h"

namespace zev {
namespace {

constexpr uint32_t kWakeUpBytes = 255;         // zero bytes that start the handshake
constexpr uint32_t kVersionMax = 40;           // longest version reply
constexpr uint32_t kVersionWait = 3000;        // ms for the version reply
constexpr uint32_t kMsrSettingLength = 4;      // 37 80 type 00
constexpr uint32_t kMsrSettingPause = 200;     // ms before the card-reader reply is read
constexpr uint32_t kMsrSettingWait = 5000;     // ms for the card-reader reply
constexpr uint32_t kOptionLength = 11;         // 37 21 x d d x x x x x 00
constexpr uint32_t kOptionPause = 50;          // ms before the option reply is read
constexpr uint32_t kTrackSettingMax = 30;      // the track-setting collection
constexpr uint32_t kTrackSettingPause = 10;    // ms between track-setting attempts
constexpr uint32_t kTrackSettingWait = 1400;   // ms for a track-setting reply
constexpr uint32_t kWorkerWait = 2000;         // ms for an armed reader's worker to end
constexpr uint32_t kOptionQueryAbove = 20000;  // firmware numbers above this are asked
constexpr int32_t kFullTrackOption = 2;        // the reader delivers whole raw track blocks

constexpr uint8_t kGetVersion[] = {0x1D, 0x49, 0x41};
constexpr uint8_t kGetMsrSetting[] = {0x1B, 0x4D, 0x49};
constexpr uint8_t kGetMsrOption[] = {0x08, 0x5E, 0x45, 0x02, 0x00, 0x04, 0x08};
constexpr uint8_t kGetTrackSetting[] = {0x08, 0x4D, 0x53, 0x02, 0x00, 0x34};

uint32_t elapsed_since(uint32_t start) { return platform::tick_count() - start; }

// The character at position i of a zero-terminated text, 0 past its end.
char char_at(const char* text, size_t length, size_t i) { return i < length ? text[i] : 0; }

// The characters at the given positions joined and read as atoi reads them.
int joined_value(const char* text, size_t length, std::initializer_list<size_t> positions) {
  char joined[8] = {};
  size_t n = 0;
  for (size_t position : positions) joined[n++] = char_at(text, length, position);
  return std::atoi(joined);
}

}  // namespace

int CZevPtr::cPrinterOpen(std::u16string strPortDescriptor, uint32_t lTimeout) {
  m_nResultCode = ZEV_OK;
  PortCheckAndSave(std::move(strPortDescriptor));
  m_lTimeout = static_cast<int32_t>(lTimeout);
  m_nResultCode = OpenPort();
  return m_nResultCode;
}

int32_t CZevPtr::g_Getver(const char* pszVersion) {
  const char* text = pszVersion ? pszVersion : "";
  // The reply is at most 40 bytes; no position read lies beyond that.
  const size_t length = strnlen(text, kVersionMax + 1);
  if (length >= 6 && std::memcmp(text, "_VER V", 6) == 0) {
    return 10 * joined_value(text, length, {6, 8, 9});
  }
  if (length >= 5 && std::memcmp(text, "_VER ", 5) == 0) {
    return 10000 + 10 * joined_value(text, length, {11, 13, 14});
  }
  return 20000 + 10 * joined_value(text, length, {2, 3, 5, 6});
}

int CZevPtr::chk_OpenCheck() {
  if (!m_hPort) return ZEV_ERR_WRITE;

  // Wake the printer: zero bytes straight to the port. Only a refused write fails here.
  const uint8_t zeros[kWakeUpBytes] = {};
  if (m_hPort->write(zeros, kWakeUpBytes) == 0) return ZEV_ERR_WRITE;

  if (Write(kGetVersion, sizeof kGetVersion) < sizeof kGetVersion) {
    platform::trace("* Error : AddPtr : Failed to write Get Version GS I Version");
    return ZEV_ERR_WRITE;
  }

  // The version text ends with a 00 byte. A reply that comes in pieces is collected piece
  // after piece, up to 40 bytes; what a longer reply sends beyond that is read and dropped
  // up to its 00, so that it does not run into the next reply. A reply that never ends is
  // used as it stands once the time is up.
  uint8_t version[100] = {};
  uint32_t collected = 0;
  uint32_t start = platform::tick_count();
  for (;;) {
    uint8_t excess[kVersionMax];
    const bool full = collected == kVersionMax;
    uint8_t* into = full ? excess : version + collected;
    const uint32_t got = Read(into, full ? kVersionMax : kVersionMax - collected, true);
    if (!full) collected += got;
    if (got > 0 && into[got - 1] == 0) break;
    if (elapsed_since(start) > kVersionWait) break;
  }
  if (collected == 0) {
    platform::trace("Read Error !!!!!");
    return ZEV_ERR_REPLY;
  }
  m_nFirmwareVersion = g_Getver(reinterpret_cast<const char*>(version));

  if (Write(kGetMsrSetting, sizeof kGetMsrSetting) < sizeof kGetMsrSetting) return ZEV_ERR_WRITE;
  platform::sleep_ms(kMsrSettingPause);
  uint8_t setting[100] = {};
  collected = 0;
  start = platform::tick_count();
  for (;;) {
    const uint32_t got = Read(setting + collected, kMsrSettingLength - collected, true);
    collected += got;
    if (collected >= kMsrSettingLength) break;
    if (got > 0 && setting[collected - 1] == 0) break;
    if (elapsed_since(start) > kMsrSettingWait) break;
  }
  if (collected != kMsrSettingLength || setting[0] != 0x37 || setting[1] != 0x80 ||
      setting[3] != 0x00) {
    return ZEV_ERR_REPLY;
  }
  m_cMsrType = setting[2];

  if (static_cast<uint32_t>(m_nFirmwareVersion) > kOptionQueryAbove) return chk_MsrOption();
  m_nMsrOption = 0;
  return ZEV_OK;
}

int CZevPtr::chk_MsrOption() {
  if (Write(kGetMsrOption, sizeof kGetMsrOption) < sizeof kGetMsrOption) return ZEV_ERR_WRITE;
  platform::sleep_ms(kOptionPause);
  uint8_t reply[kOptionLength] = {};
  const uint32_t got = Read(reply, kOptionLength, true);
  if (got != kOptionLength) {
    platform::trace("Failed Read Count = %d", static_cast<int>(got));
    return ZEV_ERR_REPLY;
  }
  if (reply[0] != 0x37 || reply[1] != 0x21 || reply[10] != 0x00) return ZEV_ERR_REPLY;
  // The two option digits form a two-bit number.
  m_nMsrOption = 2 * (reply[3] - 0x30) + (reply[4] - 0x30);
  if (m_nMsrOption != kFullTrackOption) return ZEV_OK;
  for (int track = 1; track <= 3; ++track) {
    if (const int result = chk_TrackSetting(track); result != ZEV_OK) return result;
  }
  return ZEV_OK;
}

int CZevPtr::chk_TrackSetting(int nTrack) {
  uint8_t query[sizeof kGetTrackSetting + 1];
  std::memcpy(query, kGetTrackSetting, sizeof kGetTrackSetting);
  query[sizeof kGetTrackSetting] = static_cast<uint8_t>(0x30 + nTrack);
  if (Write(query, sizeof query) < sizeof query) return ZEV_ERR_WRITE;

  platform::sleep_ms(kTrackSettingPause);
  // Bytes are collected up to and including the first 00 byte. The collection holds 30
  // bytes; once it is full, collecting stops and what it holds is judged.
  uint8_t collection[kTrackSettingMax] = {};
  uint32_t collected = 0;
  bool ended = false;
  const uint32_t start = platform::tick_count();
  do {
    uint8_t scratch[kTrackSettingMax] = {};
    const uint32_t got = Read(scratch, kTrackSettingMax - collected, true);
    for (uint32_t i = 0; i < got && !ended; ++i) {
      collection[collected++] = scratch[i];
      ended = scratch[i] == 0x00;
    }
    platform::sleep_ms(kTrackSettingPause);
  } while (!ended && collected < kTrackSettingMax && elapsed_since(start) <= kTrackSettingWait);

  for (uint32_t i = 0; i + 1 < collected; ++i) {
    if (collection[i] == 0x37 && collection[i + 1] == 0x81) return ZEV_OK;
  }
  return ZEV_ERR_REPLY;
}

int CZevPtr::cPrinterClose() {
  if (m_nState == ZEV_STATE_MSR_ARMED) {
    // The worker ends by itself when a card arrives in time. Otherwise it is stopped: its
    // pending port read is cancelled and its packet readers give up, so that it ends at
    // once, and it is joined; a thread is never killed.
    MsrEndWorker(kWorkerWait);
  }
  ClosePort();
  return ZEV_OK;
}

}  // namespace zev
