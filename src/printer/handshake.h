// SPDX-License-Identifier: MIT
// The opening handshake: the queries that learn the firmware version number, the card
// reader's type and, on newer firmware, its option, which every later operation depends on.
#pragma once

#include <cstdint>
#include <string>

#include "link/link.h"

namespace zev {

// What the handshake learnt of the printer; it stays as learnt for the printer's life.
struct PrinterFacts {
  int32_t firmware = 0;       // the version number, compared as unsigned
  uint8_t reader_type = 0;    // the card-reader type byte
  int32_t reader_option = 0;  // 2: the reader sends whole raw track blocks (full-track mode)
};

// The firmware's first threshold above which the option query is asked; the option that
// means full-track mode.
constexpr uint32_t kOptionQueryAbove = 20000;
constexpr int32_t kFullTrackOption = 2;

struct Handshake {
  int32_t result = ZEV_OK;  // ZEV_OK, ZEV_ERR_WRITE or ZEV_ERR_REPLY
  PrinterFacts facts;
  // What failed, in words, for the error message; empty on success.
  std::string failure;
};

// Runs the handshake on an open link: the 255 zero bytes, the version query (3000 ms), the
// card-reader query (5000 ms after a 200 ms pause) and, above 20000, the option query and in
// full-track mode the three track-setting queries (1400 ms each).
Handshake run_handshake(Link& link);

// The version reply, as 8-bit text, turned into the firmware version number.
int32_t firmware_number(const char* version);

// One track-setting query (track 1 to 3) and its reply: 0, 300 or 301. *failure, when given,
// gets what failed in words.
int32_t check_track_setting(Link& link, int track, std::string* failure = nullptr);

}  // namespace zev
