// SPDX-License-Identifier: MIT
// Card packets as the reader frames them, and the masked view of card data used in logs.
#include "card_packets.h"

#include <cctype>

namespace zev::sim {

char plain_header(const Tracks& t) {
  const bool one = t.track1.has_value();
  const bool two = t.track2.has_value();
  const bool three = t.track3.has_value();
  if (one && three) return 'F';  // track 2 goes out empty when it was not given
  if (one && two) return 'C';
  if (two && three) return 'E';
  if (one) return 'A';
  if (two) return 'B';
  if (three) return 'D';
  return 0;
}

Bytes plain_packet(const Tracks& t) {
  const char header = plain_header(t);
  if (header == 0) return {};
  std::vector<const std::string*> order;
  static const std::string kEmpty;
  switch (header) {
    case 'A':
      order = {&*t.track1};
      break;
    case 'B':
      order = {&*t.track2};
      break;
    case 'C':
      order = {&*t.track1, &*t.track2};
      break;
    case 'D':
      order = {&*t.track3};
      break;
    case 'E':
      order = {&*t.track2, &*t.track3};
      break;
    default:
      order = {&*t.track1, t.track2 ? &*t.track2 : &kEmpty, &*t.track3};
      break;
  }
  Bytes out{0x02, static_cast<uint8_t>(header)};
  // The reader's status bytes after the header; the host does not interpret them.
  out.insert(out.end(), order.size() == 1 ? 3 : 4, '0');
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0) out.push_back(0x1C);
    out.insert(out.end(), order[i]->begin(), order[i]->end());
  }
  out.push_back(0x03);
  out.push_back(0x0A);
  return out;
}

Bytes enciphered_packet(const std::array<uint8_t, 4>& header, const Bytes& payload) {
  Bytes out;
  out.reserve(1 + header.size() + payload.size());
  out.push_back(0x01);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes sample_payload(size_t length) {
  Bytes out(length);
  uint32_t x = 0x2545F491u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

Bytes full_track_packet(std::string_view text) {
  Bytes out(text.begin(), text.end());
  if (out.empty() || out.back() != 0x0A) out.push_back(0x0A);
  return out;
}

std::string masked_card_number(std::string_view track) {
  size_t i = 0;
  while (i < track.size()) {
    if (!std::isdigit(static_cast<unsigned char>(track[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < track.size() && std::isdigit(static_cast<unsigned char>(track[j]))) ++j;
    const size_t n = j - i;
    if (n >= 12 && n <= 19) {
      std::string pan(track.substr(i, n));
      for (size_t k = 6; k + 4 < n; ++k) pan[k] = '*';
      return pan;
    }
    i = j;
  }
  return "no card number";
}

std::string describe_tracks(const Tracks& t) {
  std::string out;
  const std::optional<std::string>* all[3] = {&t.track1, &t.track2, &t.track3};
  std::string number;
  for (int i = 0; i < 3; ++i) {
    if (!all[i]->has_value()) continue;
    if (!out.empty()) out += ", ";
    out += "track " + std::to_string(i + 1) + " (" + std::to_string((*all[i])->size()) + " bytes)";
    if (number.empty() || number == "no card number") number = masked_card_number(**all[i]);
  }
  if (!number.empty()) out += ", card " + number;
  return out;
}

}  // namespace zev::sim
