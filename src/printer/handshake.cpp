// SPDX-License-Identifier: MIT
// The opening handshake, query by query, with the time limit of each reply, and the version
// number table.
#include "printer/handshake.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace zev {
namespace {

constexpr uint32_t kWakeUpBytes = 255;        // zero bytes that start the handshake
constexpr uint32_t kVersionMax = 40;          // longest version reply
constexpr uint32_t kVersionWait = 3000;       // ms for the version reply
constexpr uint32_t kMsrSettingLength = 4;     // 37 80 type 00
constexpr uint32_t kMsrSettingPause = 200;    // ms before the card-reader reply is read
constexpr uint32_t kMsrSettingWait = 5000;    // ms for the card-reader reply
constexpr uint32_t kOptionLength = 11;        // 37 21 x d d x x x x x 00
constexpr uint32_t kOptionPause = 50;         // ms before the option reply is read
constexpr uint32_t kTrackSettingMax = 30;     // the track-setting collection
constexpr uint32_t kTrackSettingPause = 10;   // ms between track-setting attempts
constexpr uint32_t kTrackSettingWait = 1400;  // ms for a track-setting reply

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

int32_t fail(Handshake& handshake, int32_t result, std::string failure) {
  handshake.result = result;
  handshake.failure = std::move(failure);
  return result;
}

// The option query and, in full-track mode, the three track settings.
int32_t ask_option(Link& link, Handshake& handshake) {
  if (link.write(kGetMsrOption, sizeof kGetMsrOption) < sizeof kGetMsrOption) {
    return fail(handshake, ZEV_ERR_WRITE, "the card-reader option query did not go out");
  }
  link.pause(kOptionPause);
  uint8_t reply[kOptionLength] = {};
  const uint32_t got = link.read(reply, kOptionLength, true);
  if (got != kOptionLength) {
    platform::trace("Failed Read Count = %d", static_cast<int>(got));
    return fail(handshake, ZEV_ERR_REPLY,
                "the card-reader option reply was " + std::to_string(got) + " bytes, not 11");
  }
  if (reply[0] != 0x37 || reply[1] != 0x21 || reply[10] != 0x00) {
    return fail(handshake, ZEV_ERR_REPLY, "the card-reader option reply was not 37 21 ... 00");
  }
  // The two option digits form a two-bit number.
  handshake.facts.reader_option = 2 * (reply[3] - 0x30) + (reply[4] - 0x30);
  if (handshake.facts.reader_option != kFullTrackOption) return ZEV_OK;
  for (int track = 1; track <= 3; ++track) {
    std::string failure;
    if (const int32_t result = check_track_setting(link, track, &failure); result != ZEV_OK) {
      return fail(handshake, result, failure);
    }
  }
  return ZEV_OK;
}

}  // namespace

int32_t firmware_number(const char* version) {
  const char* text = version ? version : "";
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

Handshake run_handshake(Link& link) {
  Handshake handshake;

  // Wake the printer: zero bytes straight to the port. Only a refused write fails here.
  const uint8_t zeros[kWakeUpBytes] = {};
  if (link.write_once(zeros, kWakeUpBytes) == 0) {
    fail(handshake, ZEV_ERR_WRITE, "the port refused the handshake's first bytes");
    return handshake;
  }

  if (link.write(kGetVersion, sizeof kGetVersion) < sizeof kGetVersion) {
    platform::trace("* Error : AddPtr : Failed to write Get Version GS I Version");
    fail(handshake, ZEV_ERR_WRITE, "the firmware version query did not go out");
    return handshake;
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
    const uint32_t got = link.read(into, full ? kVersionMax : kVersionMax - collected, true);
    if (!full) collected += got;
    if (got > 0 && into[got - 1] == 0) break;
    if (elapsed_since(start) > kVersionWait) break;
  }
  if (collected == 0) {
    platform::trace("Read Error !!!!!");
    fail(handshake, ZEV_ERR_REPLY, "no reply to the firmware version query within 3000 ms");
    return handshake;
  }
  handshake.facts.firmware = firmware_number(reinterpret_cast<const char*>(version));

  if (link.write(kGetMsrSetting, sizeof kGetMsrSetting) < sizeof kGetMsrSetting) {
    fail(handshake, ZEV_ERR_WRITE, "the card-reader query did not go out");
    return handshake;
  }
  link.pause(kMsrSettingPause);
  uint8_t setting[100] = {};
  collected = 0;
  start = platform::tick_count();
  for (;;) {
    const uint32_t got = link.read(setting + collected, kMsrSettingLength - collected, true);
    collected += got;
    if (collected >= kMsrSettingLength) break;
    if (got > 0 && setting[collected - 1] == 0) break;
    if (elapsed_since(start) > kMsrSettingWait) break;
  }
  if (collected != kMsrSettingLength) {
    fail(handshake, ZEV_ERR_REPLY,
         collected == 0 ? "no reply to the card-reader query within 5000 ms"
                        : "the card-reader reply was " + std::to_string(collected) +
                              " bytes, not 4, within 5000 ms");
    return handshake;
  }
  if (setting[0] != 0x37 || setting[1] != 0x80 || setting[3] != 0x00) {
    fail(handshake, ZEV_ERR_REPLY, "the card-reader reply was not 37 80 ... 00");
    return handshake;
  }
  handshake.facts.reader_type = setting[2];

  if (static_cast<uint32_t>(handshake.facts.firmware) > kOptionQueryAbove) {
    ask_option(link, handshake);
  }
  return handshake;
}

int32_t check_track_setting(Link& link, int track, std::string* failure) {
  const std::string which = "the track " + std::to_string(track) + " setting";
  uint8_t query[sizeof kGetTrackSetting + 1];
  std::memcpy(query, kGetTrackSetting, sizeof kGetTrackSetting);
  query[sizeof kGetTrackSetting] = static_cast<uint8_t>(0x30 + track);
  if (link.write(query, sizeof query) < sizeof query) {
    if (failure) *failure = which + " query did not go out";
    return ZEV_ERR_WRITE;
  }

  link.pause(kTrackSettingPause);
  // Bytes are collected up to and including the first 00 byte. The collection holds 30
  // bytes; once it is full, collecting stops and what it holds is judged.
  uint8_t collection[kTrackSettingMax] = {};
  uint32_t collected = 0;
  bool ended = false;
  const uint32_t start = platform::tick_count();
  do {
    uint8_t scratch[kTrackSettingMax] = {};
    const uint32_t got = link.read(scratch, kTrackSettingMax - collected, true);
    for (uint32_t i = 0; i < got && !ended; ++i) {
      collection[collected++] = scratch[i];
      ended = scratch[i] == 0x00;
    }
    link.pause(kTrackSettingPause);
  } while (!ended && collected < kTrackSettingMax && elapsed_since(start) <= kTrackSettingWait);

  for (uint32_t i = 0; i + 1 < collected; ++i) {
    if (collection[i] == 0x37 && collection[i + 1] == 0x81) return ZEV_OK;
  }
  if (failure) *failure = which + " query got no 37 81 reply within 1400 ms";
  return ZEV_ERR_REPLY;
}

}  // namespace zev
