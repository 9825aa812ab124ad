// SPDX-License-Identifier: MIT
// The packet readers the card reader's worker runs: plain track packets, enciphered records
// and, in full-track mode, raw full-track blocks, read through the link into the packet
// store. Card data is traced only by its length, and every local buffer that held it is wiped
// before a reader returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "link/link.h"
#include "msr/packet_store.h"

namespace zev {

class PacketReader {
 public:
  // notify tells of a stored plain or enciphered packet, with the track mask or 8, on the
  // worker (no full-track block is told of).
  PacketReader(Link& link, PacketStore& store, std::function<void(uint32_t)> notify)
      : link_(link), store_(store), notify_(std::move(notify)) {}

  // Each reader returns 1 when it has stored a packet (the worker then ends) and 0 when it
  // has dropped what it read (the worker polls on).
  // After the first byte 02: the header, then the rest up to its final 0A.
  int plain();
  // After the first byte 01: the 4-byte header, then the 280-byte payload.
  int enciphered();
  // In full-track mode, at every turn: one read that ends with 0A is one block.
  int full_track();

  // A new arming: a block split across reads before it is forgotten.
  void start() { full_track_split_ = false; }
  // Raised while the worker is being stopped: the readers and the worker's pauses give up at
  // once instead of collecting.
  void set_abort(bool abort) { abort_.store(abort, std::memory_order_release); }
  bool aborted() const { return abort_.load(std::memory_order_acquire); }
  // A pause of the worker, ended at once when it is being stopped.
  void pause(uint32_t ms);

 private:
  Link& link_;
  PacketStore& store_;
  std::function<void(uint32_t)> notify_;
  std::atomic<bool> abort_{false};
  // Worker only: the last full-track read brought bytes without the final 0A, so a read that
  // follows at once and ends with 0A is the tail of a split block, not a block of its own.
  bool full_track_split_ = false;
};

}  // namespace zev
