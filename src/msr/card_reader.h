// SPDX-License-Identifier: MIT
// The card reader: arming and disarming it, the worker thread that polls the port while it is
// armed, and handing the stored card out. The worker is never killed: when it is to stop at
// once (disarming, or a wait for it that ran out), its pending port read is cancelled so that
// it ends, and it is joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/link.h"
#include "msr/packet_reader.h"
#include "msr/packet_store.h"
#include "platform/platform.h"

namespace zev {

class CardReader {
 public:
  // The reader as the handshake reported it: its type byte, whether it sends whole raw
  // track blocks (full-track mode), and the firmware number that chooses the disarming
  // command. notify tells of a stored card on the worker (track mask, or 8).
  CardReader(Link& link, uint8_t type, bool full_track, int32_t firmware,
             std::function<void(uint32_t)> notify);
  // A worker still running is stopped at once.
  ~CardReader();
  CardReader(const CardReader&) = delete;
  CardReader& operator=(const CardReader&) = delete;

  // Arms the reader: sends the arming command its type takes (or none), lowers the track
  // flags and starts the worker, after on_armed (the library side is armed from then on). 0;
  // 107 for a type that cannot be armed (nothing happens); 300 when the arming command goes
  // out short and 32 when no worker can be started (nothing is armed then).
  int32_t arm(const std::function<void()>& on_armed);
  // Stops the worker at once (a packet it stored stays waiting, one it is collecting is
  // dropped) and sends the disarming command the firmware takes: 0, or 300 when it went out
  // short.
  int32_t disarm();
  // Waits up to wait_ms for the worker to end by itself, then stops it: the close sequence.
  void end_worker(uint32_t wait_ms);

  // The hand-out. read_tracks waits up to 500 ms for the worker to store a card (603 when
  // none came), ends it, and copies the tracks the reader type grants into the buffers given,
  // or the enciphered record for type 'P' (109 without a first buffer). *tracks_waiting tells
  // whether plain tracks were waiting, which ends the armed state; when armed, the printer's
  // reader is disarmed then too. 107 in full-track mode.
  int32_t read_tracks(uint8_t* track1, uint8_t* track2, uint8_t* track3, bool armed,
                      bool* tracks_waiting);
  // One track (1 to 3): the smaller of length and 200 bytes. 0, 107 (full-track mode), 109,
  // 603.
  int32_t read_track(int track, uint8_t* buffer, uint32_t length);
  // The full-track text: the smaller of length and 600 bytes. 0, 109, 603.
  int32_t read_full_track(uint8_t* buffer, uint32_t length);
  // The wide text of track 1 (only while it waits), 2 or 3 (as they stand); null in
  // full-track mode.
  const char16_t* track_text(int track) const;

  // True on this reader's worker thread, where the card's notice runs.
  bool on_worker() const;
  // True while a worker of this reader runs or has ended without being waited for.
  bool has_worker() const { return worker_ != nullptr; }
  bool worker_finished() const { return worker_ && worker_->finished(); }
  // The card event of the current arming, which the worker sets as its last act; null when
  // disarmed or handed out.
  std::shared_ptr<platform::Event> card_event() const { return event_; }
  bool stop_requested() const { return stop_.load(std::memory_order_acquire); }

  PacketStore& store() { return store_; }
  const PacketStore& store() const { return store_; }
  PacketReader& packets() { return packets_; }

 private:
  enum class Start { kPending, kBegun, kTaken };

  // The worker's body: its turns, unless a stop took them before it began.
  void run_worker(std::atomic<Start>& start);
  // Waits up to wait_ms for the worker to end; if it has not, stops it without killing it.
  // On the worker itself it only sets the thread object aside, as no thread can wait for its
  // own end.
  void stop_worker(uint32_t wait_ms);
  int32_t send_disarm();

  Link& link_;
  const uint8_t type_;
  const bool full_track_;
  const int32_t firmware_;
  PacketStore store_;
  PacketReader packets_;
  std::atomic<bool> stop_{true};
  // Whether the worker of the current arming has begun its turns; a stop that comes before
  // it has (the system has not run the new thread yet) takes them from it instead, so that
  // the stop does not wait for the thread to be scheduled. Each worker has its own, which the
  // next arming does not touch.
  std::shared_ptr<std::atomic<Start>> start_;
  std::shared_ptr<platform::Event> event_;
  std::unique_ptr<platform::Thread> worker_;
  // A worker that disposed of itself (a card function called from the card's notice, which
  // runs on the worker): it ends on its own right after, and is joined by the next disposal
  // made from another thread.
  std::unique_ptr<platform::Thread> retired_;
};

}  // namespace zev
