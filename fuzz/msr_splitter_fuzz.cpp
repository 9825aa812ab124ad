// SPDX-License-Identifier: MIT
// Fuzzes the plain-packet splitter: the first byte is the header, the rest the collected
// bytes. The splitter must stay inside its input and its output, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "msr/plain_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zev::PlainPacket packet;
  zev::split_plain_packet(data[0], data + 1, size - 1, &packet);
  if (packet.mask > 7 || packet.full_length > 3 * (zev::kMaxTrackText + 1)) std::abort();
  for (int t = 0; t < 3; ++t) {
    if (packet.taken[t] > zev::kMaxTrackText) std::abort();
    // Nothing is stored past the bytes a scan took.
    for (size_t k = packet.taken[t]; k < ZEV_TRACK_SIZE; ++k) {
      if (packet.track[t][k] != 0) std::abort();
    }
  }
  // The full text ends with the separator after track 3.
  if (packet.full[packet.full_length - 1] != zev::kTrackSeparator) std::abort();
  return 0;
}
