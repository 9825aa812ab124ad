// SPDX-License-Identifier: MIT
// Arming and disarming the card reader, the worker that polls the port while it is armed, and
// the application's side of the hand-over.
#include "msr/card_reader.h"

#include <cstring>
#include <exception>

namespace zev {
namespace {

constexpr uint8_t kPlainPacketStart = 0x02;
constexpr uint8_t kEncipheredPacketStart = 0x01;
constexpr uint32_t kWorkerPause = 5;
constexpr uint32_t kNewerDisarmFirmware = 11070;
constexpr uint32_t kCardWait = 500;
constexpr uint32_t kWorkerEndWait = 2000;
constexpr uint8_t kEncipheringReader = 'P';

enum class Arming { kRefuse, kSilent, kCommand };

// The reader whose worker the calling thread is, where the card's notice runs.
thread_local const CardReader* t_worker_of = nullptr;

// The arming command by reader type: which command, or none, or refused.
Arming arming_command(uint8_t type, uint8_t* command) {
  command[0] = 0x1B;
  command[1] = 0x4D;
  if (type == '8' || type == 'H') return Arming::kRefuse;
  if (type == '0') {
    command[2] = 0x48;  // ESC M H
  } else if (type == '1') {
    command[2] = 0x45;  // ESC M E
  } else if (type == 'A' || type < 0x30) {
    command[2] = 0x42;  // ESC M B
  } else {
    return Arming::kSilent;
  }
  return Arming::kCommand;
}

// The tracks that read_tracks hands out by reader type: bit 0 track 1 ... bit 2 track 3.
uint32_t granted_tracks(uint8_t type) {
  switch (type) {
    case '0':
      return 0b011;
    case '1':
      return 0b110;
    case '2':
      return 0b001;
    case '3':
    case '4':
    case '5':
      return 0b010;
    case '6':
      return 0b100;
    case '7':
      return 0b110;
    case 'A':
      return 0b111;
    case 'B':
      return 0b001;
    case 'C':
      return 0b010;
    case 'D':
      return 0b100;
    case 'E':
      return 0b011;
    case 'F':
      return 0b110;
    case 'G':
      return 0b111;
    default:
      return 0;
  }
}

}  // namespace

CardReader::CardReader(Link& link, uint8_t type, bool full_track, int32_t firmware,
                       std::function<void(uint32_t)> notify)
    : link_(link),
      type_(type),
      full_track_(full_track),
      firmware_(firmware),
      packets_(link, store_, std::move(notify)) {}

CardReader::~CardReader() {
  // The close sequence has normally ended the worker already; a worker still running here
  // is stopped at once (its port read cancelled, its packet readers told to give up), never
  // killed.
  stop_worker(0);
}

int32_t CardReader::arm(const std::function<void()>& on_armed) {
  uint8_t command[3];
  const Arming arming = arming_command(type_, command);
  if (arming == Arming::kRefuse) return ZEV_ERR_MSR_NOT_OFFERED;

  // One worker and one card event at a time: what an earlier arming left (a worker still
  // polling, an ended worker not yet waited for, an event nobody closed) goes first.
  stop_worker(0);
  event_.reset();

  if (arming == Arming::kCommand && link_.write(command, 3) < 3) return ZEV_ERR_WRITE;
  on_armed();
  store_.lower_track_flags();
  stop_.store(false, std::memory_order_release);
  packets_.start();
  try {
    event_ = std::make_shared<platform::Event>();
    start_ = std::make_shared<std::atomic<Start>>(Start::kPending);
    worker_ = std::make_unique<platform::Thread>(
        [this, start = start_] { run_worker(*start); });
  } catch (const std::exception&) {
    // No event or no worker could be made: the library side stays disarmed, and the
    // printer's condition is unknown until a status check, as after a failed arming command.
    platform::trace("* Error : CZevPtr : MsrReadReady Thread Failed");
    stop_.store(true, std::memory_order_release);
    event_.reset();
    return ZEV_ERR_NOT_READY;
  }
  return ZEV_OK;
}

void CardReader::run_worker(std::atomic<Start>& start) {
  Start pending = Start::kPending;
  if (!start.compare_exchange_strong(pending, Start::kBegun, std::memory_order_acq_rel)) return;
  t_worker_of = this;
  // The event is only replaced while no worker runs, so this copy is the event of this
  // arming for the worker's whole life.
  const std::shared_ptr<platform::Event> event = event_;
  while (!stop_.load(std::memory_order_acquire) && !packets_.aborted()) {
    int result = 0;
    if (full_track_) {
      result = packets_.full_track();
    } else {
      uint8_t first = 0;
      if (link_.read(&first, 1, true) == 1) {
        if (first == kPlainPacketStart) {
          result = packets_.plain();
        } else if (first == kEncipheredPacketStart) {
          result = packets_.enciphered();
        }
      }
    }
    if (result != 0) break;  // one packet per arming
    packets_.pause(kWorkerPause);
  }
  if (event) event->set();
}

bool CardReader::on_worker() const { return t_worker_of == this; }

void CardReader::stop_worker(uint32_t wait_ms) {
  if (on_worker()) {
    // Called from the card's notice: the packet is stored and the worker ends as soon as the
    // notice returns. An earlier worker set aside here is past its notice and is joined.
    if (worker_) retired_ = std::move(worker_);
    return;
  }
  retired_.reset();
  if (!worker_) return;
  if (!worker_->wait_ms(wait_ms)) {
    stop_.store(true, std::memory_order_release);
    // A worker that has not begun never will: it touches nothing of the reader and ends as
    // soon as it runs, and is joined by the next disposal.
    Start pending = Start::kPending;
    if (start_->compare_exchange_strong(pending, Start::kTaken, std::memory_order_acq_rel)) {
      retired_ = std::move(worker_);
      return;
    }
    packets_.set_abort(true);
    link_.cancel_waits();
    worker_->join();
    link_.resume_waits();
    packets_.set_abort(false);
  }
  worker_.reset();
}

void CardReader::end_worker(uint32_t wait_ms) {
  // The worker ends by itself when a card arrives in time. Otherwise it is stopped: its
  // pending port read is cancelled and its packet readers give up, so that it ends at once,
  // and it is joined; a thread is never killed.
  stop_worker(wait_ms);
}

int32_t CardReader::disarm() {
  stop_.store(true, std::memory_order_release);
  if (event_) event_->set();
  // The worker's current read or pause is cancelled rather than waited for (a read may last
  // 650 ms, the pause before it 50); a packet it stored stays waiting, one it is still
  // collecting is dropped.
  stop_worker(0);
  event_.reset();
  // The reader is disarmed on the printer only once the worker no longer reads the port.
  return send_disarm();
}

int32_t CardReader::send_disarm() {
  static const uint8_t kOlder[] = {0x04};
  static const uint8_t kNewer[] = {0x1B, 0x4D, 0x63};  // ESC M c
  const bool newer = static_cast<uint32_t>(firmware_) >= kNewerDisarmFirmware;
  const uint8_t* command = newer ? kNewer : kOlder;
  const uint32_t length = newer ? sizeof kNewer : sizeof kOlder;
  return link_.write(command, length) < length ? ZEV_ERR_WRITE : ZEV_OK;
}

int32_t CardReader::read_tracks(uint8_t* track1, uint8_t* track2, uint8_t* track3, bool armed,
                                bool* tracks_waiting) {
  *tracks_waiting = false;
  if (full_track_) return ZEV_ERR_MSR_NOT_OFFERED;
  stop_.store(false, std::memory_order_release);
  if (event_) {
    if (!event_->wait_ms(kCardWait)) {
      platform::trace("ZEV:cMsrReadTrack DataEmpty");
      return ZEV_ERR_MSR_NO_DATA;
    }
    stop_worker(kWorkerEndWait);
    event_.reset();
  }

  if (type_ == kEncipheringReader) {
    const int32_t result = store_.take_record(track1);
    return result == ZEV_ERR_MSR_NO_BUFFER ? result : ZEV_OK;
  }

  uint8_t* buffers[3] = {track1, track2, track3};
  *tracks_waiting = store_.any_track_ready();
  const uint32_t granted = granted_tracks(type_);
  for (int t = 1; t <= 3; ++t) {
    if (!(granted & (1u << (t - 1))) || !buffers[t - 1] || !store_.track_ready(t)) continue;
    store_.copy_track(t, buffers[t - 1]);
  }
  // The library's reader is disarmed now; so is the printer's, or a second card swiped
  // later would be sent in among the replies to the next queries. The card has been handed
  // out all the same when the command does not go out; the next query clears the line.
  if (*tracks_waiting && armed && send_disarm() != ZEV_OK) {
    platform::trace("* Error : CZevPtr : MsrReadTrack Disarm Failed");
  }
  return ZEV_OK;
}

int32_t CardReader::read_track(int track, uint8_t* buffer, uint32_t length) {
  if (full_track_) return ZEV_ERR_MSR_NOT_OFFERED;
  if (track < 1 || track > 3) return ZEV_ERR_MSR_NO_DATA;
  return store_.take_track(track, buffer, length);
}

int32_t CardReader::read_full_track(uint8_t* buffer, uint32_t length) {
  return store_.take_full_track(buffer, length);
}

const char16_t* CardReader::track_text(int track) const {
  if (full_track_ || track < 1 || track > 3) return nullptr;
  // Only track 1 is guarded by its flag; tracks 2 and 3 are handed out as they stand.
  if (track == 1 && !store_.track_ready(1)) return nullptr;
  return store_.wide_track(track);
}

}  // namespace zev
