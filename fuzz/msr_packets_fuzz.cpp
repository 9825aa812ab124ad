// SPDX-License-Identifier: MIT
// Fuzzes the packet readers over a scripted port and fake clock. The first byte picks the
// reader (plain, enciphered, full-track); the rest arrives on the port in pieces whose sizes
// come from the input. The readers must stay inside their buffers, store only whole
// packets, and never hand out bytes of an earlier packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/link.h"
#include "msr/packet_reader.h"
#include "msr/packet_store.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"

using zev::test::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  zev::test::FakeClock clock;
  auto port = std::make_shared<zev::test::ScriptedPort>();
  zev::Link link(port, 1000);
  zev::PacketStore store;
  zev::PacketReader packets(link, store, [](uint32_t) {});
  // Every byte of the stored texts marked, no flag raised.
  uint8_t marks[ZEV_FULL_TRACK_SIZE];
  std::memset(marks, 0x77, sizeof marks);
  store.store_full_track(marks, ZEV_FULL_TRACK_SIZE);
  store.store_record(marks);
  store.take_full_track(marks, 0);
  store.take_record(marks);

  // Pieces: a length byte (1..256), then that many bytes, 120 ms apart.
  const uint8_t reader = data[0] % 3;
  size_t pos = 1;
  uint32_t at = 0;
  Bytes fed;
  while (pos < size) {
    size_t n = static_cast<size_t>(data[pos++]) + 1;
    if (n > size - pos) n = size - pos;
    if (n == 0) break;
    Bytes piece(data + pos, data + pos + n);
    fed.insert(fed.end(), piece.begin(), piece.end());
    port->feed(piece, at);
    at += 120;
    pos += n;
  }

  switch (reader) {
    case 0:
      if (packets.plain() == 1) {
        if (!store.full_track_ready()) std::abort();
        // The full text is followed by zeros only, not by the earlier contents.
        size_t end = ZEV_FULL_TRACK_SIZE;
        while (end > 0 && store.full_track_bytes()[end - 1] == 0) --end;
        if (end > 3 * 151) std::abort();
      }
      break;
    case 1:
      if (packets.enciphered() == 1) {
        if (!store.record_ready() || store.record_bytes()[0] != 0x01 ||
            store.record_bytes()[285] != 0x00) {
          std::abort();
        }
      } else if (store.record_ready() || store.record_bytes()[0] != 0x77) {
        std::abort();  // nothing of a dropped record is stored
      }
      break;
    default:
      if (packets.full_track() == 1) {
        // One read of the first piece: stored whole, zeros behind it.
        const size_t n = std::min<size_t>(fed.size(), static_cast<size_t>(data[1]) + 1);
        if (n > ZEV_FULL_TRACK_SIZE || std::memcmp(store.full_track_bytes(), fed.data(), n) != 0)
          std::abort();
        for (size_t k = n; k < ZEV_FULL_TRACK_SIZE; ++k) {
          if (store.full_track_bytes()[k] != 0) std::abort();
        }
      } else if (store.full_track_ready() || store.full_track_bytes()[0] != 0x77) {
        std::abort();
      }
      break;
  }
  return 0;
}
