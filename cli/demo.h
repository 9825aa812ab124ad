// SPDX-License-Identifier: MIT
// Reading a swiped card (shared by the card and demo subcommands) and the sample receipt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api.h"
#include "report.h"
#include "tool.h"

namespace zev::cli {

struct CardOptions {
  int wait_seconds = 30;
  std::function<void()> on_armed;  // called once the reader is armed (the demo's swipe)
};

// What a swipe delivered.
struct CardRead {
  enum class Kind { kTracks, kFullTrack, kEnciphered };
  Kind kind = Kind::kTracks;
  std::array<std::string, 3> tracks;  // the tracks handed out (empty when not)
  std::array<bool, 3> present{};
  std::string full_track;       // the full-track text
  std::vector<uint8_t> record;  // the enciphered record
};

// Arms the card reader, waits up to wait_seconds with a countdown on the error stream, and
// fetches what the reader hands out. Disarms the reader on a time-out, on Ctrl-C and when the
// fetch leaves it armed. Returns an exit status; failures go to the reporter.
int read_card(Api& api, const Environment& env, const Reporter& report, const CardOptions& options,
              CardRead& card);

// The lines that show a card read. With show, the tracks as they came and the card number;
// without, only the masked number, the holder's name and the expiry, and which tracks were
// read: never the discretionary data of tracks 1 and 2 (where verification values live) nor
// anything of track 3.
std::vector<std::string> card_lines(const CardRead& card, bool show);

// The card number of a read, in full or masked; empty when the read holds none.
std::string card_number(const CardRead& card);
std::string masked_card_number(const CardRead& card);

struct DemoOptions {
  std::string logo;
  std::string sim_control;  // the virtual printer's control socket, or empty
  int wait_seconds = 30;
};

// One receipt line of `width` columns: the name on the left, the price on the right.
std::string item_line(const std::string& name, const std::string& price, size_t width = 32);

// The test card the demo asks the virtual printer to swipe (public test data).
extern const char* const kDemoTrack1;
extern const char* const kDemoTrack2;

// Prints the sample receipt on an open, checked printer. Returns an exit status.
int run_demo(Api& api, const Environment& env, const Reporter& report, const DemoOptions& options);

}  // namespace zev::cli
