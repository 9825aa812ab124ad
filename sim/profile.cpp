// SPDX-License-Identifier: MIT
// Profile presets and the status bytes the printer derives from its profile.
#include "profile.h"

#include <algorithm>
#include <initializer_list>

namespace zev::sim {

std::optional<std::string> version_preset(std::string_view name) {
  if (name == "old") return "_VER V0.54";
  if (name == "v1") return "_VER V1.00";
  if (name == "v2") return "_VER ZMP01 1.07";
  if (name == "v3") return "PR12.34 ZEV-MP";
  return std::nullopt;
}

namespace {

// Leading decimal digits of the characters at the given positions, joined; 0 when none.
uint32_t joined_digits(std::string_view text, std::initializer_list<size_t> positions) {
  uint32_t value = 0;
  for (size_t at : positions) {
    if (at >= text.size() || text[at] < '0' || text[at] > '9') break;
    value = value * 10 + static_cast<uint32_t>(text[at] - '0');
  }
  return value;
}

}  // namespace

uint32_t firmware_number(std::string_view v) {
  if (v.substr(0, 6) == "_VER V") return 10 * joined_digits(v, {6, 8, 9});
  if (v.substr(0, 5) == "_VER ") return 10000 + 10 * joined_digits(v, {11, 13, 14});
  return 20000 + 10 * joined_digits(v, {2, 3, 5, 6});
}

uint8_t status_byte(const Profile& p, int n) {
  uint8_t b = 0x12;
  switch (n) {
    case 1:  // printer status: bit 3 off-line
      if (p.cover_open || p.paper_end || p.error) b |= 0x08;
      break;
    case 2:  // off-line status: bit 2 cover open, bit 5 stopped by paper end, bit 6 error
      if (p.cover_open) b |= 0x04;
      if (p.paper_end) b |= 0x20;
      if (p.error) b |= 0x40;
      break;
    case 3:  // error status: bit 6 unrecoverable error
      if (p.error) b |= 0x40;
      break;
    case 4:  // paper sensor: bits 2+3 near end, bits 5+6 end
      if (p.paper_near_end || p.paper_end) b |= 0x0C;
      if (p.paper_end) b |= 0x60;
      break;
    default:
      break;
  }
  return b;
}

std::optional<std::vector<uint8_t>> printer_information(int n) {
  auto text = [](std::string_view t) {
    std::vector<uint8_t> out(t.size() + 2, 0x00);  // '_', the text, NUL
    out[0] = '_';
    std::copy(t.begin(), t.end(), out.begin() + 1);
    return out;
  };
  switch (n) {
    case 1:
    case 49:
      return std::vector<uint8_t>{0x20};  // model ID
    case 2:
    case 50:
      return std::vector<uint8_t>{0x02};  // type ID: an autocutter, no multi-byte characters
    case 3:
    case 51:
      return std::vector<uint8_t>{0x10};  // ROM version ID
    case 33:
      // Type information: header 3D, the identifier, the type bits (an autocutter), NUL.
      return std::vector<uint8_t>{0x3D, 0x21, 0x02, 0x00};
    case 35:
    case 96:
    case 110:
      // Information this printer does not hold: the header and the identifier alone.
      return std::vector<uint8_t>{0x3D, static_cast<uint8_t>(n), 0x00};
    case 66:
      return text("ZEV");
    case 67:
      return text("ZEV-MP58");
    case 68:
      return text("VP000001");
    case 69:
      return text("PC437");
    default:
      return std::nullopt;
  }
}

char arming_letter(uint8_t t) {
  if (t == '0') return 'H';
  if (t == '1') return 'E';
  if (t == 'A' || t < 0x30) return 'B';
  return 0;
}

bool arms_without_command(uint8_t t) { return arming_letter(t) == 0 && t != '8' && t != 'H'; }

}  // namespace zev::sim
