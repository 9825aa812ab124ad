// SPDX-License-Identifier: MIT
// What the virtual printer says about itself: firmware version, card reader, status, battery.
// Set at start and changeable while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zev::sim {

struct Profile {
  // Text of the version reply (GS I A); a 00 byte is sent after it.
  std::string version = "_VER V1.00";
  // Card-reader type byte of the reply 37 80 type 00.
  uint8_t msr_type = '0';
  // Card-reader option 0 to 3: the two digits of the option reply.
  int msr_option = 0;
  // Text of the track-setting replies 37 81 digit text 00, for tracks 1 to 3.
  std::array<std::string, 3> track_settings = {"ISO1", "ISO2", "ISO3"};
  bool cover_open = false;
  bool paper_end = false;
  bool paper_near_end = false;
  bool error = false;
  // Byte 2 of the battery reply: the digit character '0' to '9' (any byte for tests).
  uint8_t battery = '5';
};

// Version texts for the three forms of the version reply, by preset name:
//   "old"  "_VER V0.54"        first form, 540: below 544, old battery query and EOT disarm
//   "v1"   "_VER V1.00"        first form, 1000
//   "v2"   "_VER ZMP01 1.07"   second form, 11070: ESC M c disarm
//   "v3"   "PR12.34 ZEV-MP"    third form, 32340: above 20000, the option query follows
// nullopt for an unknown name.
std::optional<std::string> version_preset(std::string_view name);

// The firmware number the library makes of a version text, by the three forms of the reply
// (used to say in the log which battery query and disarm command this firmware expects).
uint32_t firmware_number(std::string_view version);

// The status bytes the printer answers to DLE EOT n (1 to 4). Fixed bits 0x12 are always set.
uint8_t status_byte(const Profile& profile, int n);

// The reply to GS I n for the information the printer holds besides its firmware version:
// one byte for n 1 to 3 (model, type, ROM version), "_" text NUL for n 66 to 69 (maker, model
// name, serial number, font), 3D n ... 00 for n 33 (type information) and, empty, 35, 96 and
// 110; nothing for the others.
std::optional<std::vector<uint8_t>> printer_information(int n);

// Reader types that arm without a command: all but '0', '1', 'A', below 30 hex, '8' and 'H'.
bool arms_without_command(uint8_t msr_type);
// The letter of ESC M x that arms this reader type, or 0 when none does.
char arming_letter(uint8_t msr_type);

}  // namespace zev::sim
