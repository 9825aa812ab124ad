// SPDX-License-Identifier: MIT
// The printer object: the open sequence that makes one, the calls that hold it, the state
// gates of its operations, the close sequence, and the words of its failures.
#include "printer/printer.h"

namespace zev {
namespace {

constexpr uint32_t kWorkerWait = 2000;  // ms for an armed reader's worker to end at close

}  // namespace

Printer::Opening Printer::open(std::u16string_view descriptor, uint32_t timeout_ms, Kind kind) {
  Opening opening;
  OpenFailureReport report;
  const PortNames port = port_names(descriptor);
  const PortDescriptor parsed = parse_port_descriptor(descriptor);
  auto fail = [&](int32_t result) {
    report.result = result;
    opening.result = result;
    opening.message = open_failure_message(port, report);
    return std::move(opening);
  };

  // A port that a printer of this process holds is not opened again.
  PortClaim claim;
  if (!port.path.empty()) {
    claim = PortClaim::claim(platform::device_key(port.path), port.descriptor, &report.holder);
    if (!claim.held()) {
      platform::trace("*ZEV:OpenPort:Open Error");
      return fail(kind == Kind::kHandle ? ZEV_ERR_ALREADY_OPEN : ZEV_ERR_NO_PRINTER);
    }
  }

  LinkOpening link = Link::open(parsed, timeout_ms);
  if (!link.link) {
    report.failure = link.failure;
    report.refused = link.refused;
    const bool busy = link.failure.problem == platform::OpenProblem::kBusy;
    return fail(busy && kind == Kind::kHandle ? ZEV_ERR_ALREADY_OPEN : ZEV_ERR_NO_PRINTER);
  }

  const Handshake handshake = run_handshake(*link.link);
  if (handshake.result != ZEV_OK) {
    report.handshake = handshake.failure;
    report.system_error = link.link->last_error();
    return fail(handshake.result);
  }
  platform::trace("ZEV:OpenPort:End Success %d", ZEV_OK);

  opening.printer = std::make_unique<Printer>(std::move(link.link), handshake.facts, kind);
  opening.printer->port_ = port;
  opening.printer->claim_ = std::move(claim);
  return opening;
}

Printer::Printer(std::unique_ptr<Link> link, const PrinterFacts& facts, Kind kind)
    : link_(std::move(link)),
      facts_(facts),
      kind_(kind),
      status_(*link_, facts.firmware),
      printing_(*link_),
      reader_(*link_, facts.reader_type, facts.reader_option == kFullTrackOption, facts.firmware,
              [this](uint32_t tracks) { tell_of_card(tracks); }) {
  // A handle prints any language unless told a table: its text chooses its tables.
  if (kind_ == Kind::kHandle) {
    printing_.choose_code_tables();
    reader_.set_owner_waits([this](CardReader::OwnerWait wait) { owner_waits(wait); });
  }
}

Printer::~Printer() = default;

Printer::Call::Call(Printer& printer) : printer_(printer) {
  printer_.calls_in_flight_.fetch_add(1, std::memory_order_acq_rel);
  const bool handler = printer_.on_own_worker();
  if (handler && printer_.kind_ == Kind::kDefault) return;
  using Wait = CardReader::OwnerWait;
  std::unique_lock<std::mutex> lock(printer_.turns_);
  printer_.turn_changed_.wait(lock, [&] {
    if (!printer_.held_) return true;
    if (!handler) return false;
    return printer_.owner_wait_ == Wait::kWorkerEnd ||
           (printer_.owner_wait_ == Wait::kCard && !printer_.handler_within_);
  });
  if (!printer_.held_) {
    printer_.held_ = true;
    turn_ = Turn::kHolds;
  } else if (printer_.owner_wait_ == Wait::kCard) {
    printer_.handler_within_ = true;
    turn_ = Turn::kWithinOwners;
  } else {
    turn_ = Turn::kRefused;
  }
}

Printer::Call::~Call() {
  // Counted out before the printer is let go: a close waiting for it may destroy the printer
  // as soon as it is, so nothing of it is touched after the lock is released.
  printer_.calls_in_flight_.fetch_sub(1, std::memory_order_acq_rel);
  if (turn_ != Turn::kHolds && turn_ != Turn::kWithinOwners) return;
  std::lock_guard<std::mutex> lock(printer_.turns_);
  if (turn_ == Turn::kHolds) {
    printer_.held_ = false;
  } else {
    printer_.handler_within_ = false;
  }
  printer_.turn_changed_.notify_all();
}

void Printer::owner_waits(CardReader::OwnerWait wait) {
  std::unique_lock<std::mutex> lock(turns_);
  // The owner goes on only once a handler's call that ran within its call has returned.
  if (wait == CardReader::OwnerWait::kNone) {
    turn_changed_.wait(lock, [this] { return !handler_within_; });
  }
  owner_wait_ = wait;
  turn_changed_.notify_all();
}

int32_t Printer::close() {
  if (status_.ready()) printing_.end_text();
  if (kind_ == Kind::kDefault) {
    if (status_.state() == ZEV_STATE_MSR_ARMED) reader_.end_worker(kWorkerWait);
  } else if (status_.state() == ZEV_STATE_MSR_ARMED) {
    // Left armed, the printer's reader would send the next card into the next open's
    // handshake. The disarming goes out drained, but on a pseudo-terminal a drained byte may
    // still wait on the other side, where the next open's purge drops it: the printer's
    // answer to a question asked after it shows it has taken the disarming.
    status_.set_state(ZEV_STATE_READY);
    if (reader_.disarm() != ZEV_OK || !status_.answers()) {
      platform::trace("* Error : zev_close : the printer did not take the disarming");
    }
  } else {
    // A worker that handed its card out may still be in its card notice.
    reader_.end_worker(0);
  }
  link_->close();
  return ZEV_OK;
}

void Printer::close_from_any_thread() {
  // A call in progress on another thread (a long bitmap, a silent printer, a card handler's
  // call) is ended at once; the close itself then waits as the close sequence says.
  if (calls_in_flight_.load(std::memory_order_acquire) > 0) link_->interrupt();
  Call hold(*this);
  link_->end_interrupt();
  close();
}

int32_t Printer::raw(const uint8_t* command, uint32_t length, uint8_t* reply,
                     uint32_t* reply_length) {
  // The gate is the card reader alone: in every other state the pass-through talks to the
  // printer, and it never changes the state.
  if (status_.state() == ZEV_STATE_MSR_ARMED) return ZEV_ERR_MSR_ARMED;
  // Held text goes first where it can print; a printer that is not ready keeps it.
  if (status_.ready()) {
    if (const int32_t result = printing_.end_text(); result != ZEV_OK) return result;
  }
  return pass_through(*link_, command, length, reply, reply_length, &printing_.progress());
}

int32_t Printer::ready_to_print() {
  if (!status_.ready()) return ZEV_ERR_NOT_READY;
  return printing_.end_text();
}

int32_t Printer::print_text(const char16_t* text, int32_t alignment, int32_t attribute,
                            int32_t size) {
  if (const int32_t result = ready_to_print(); result != ZEV_OK) return result;
  return printing_.print_text(text, alignment, attribute, size);
}

int32_t Printer::print_handle_text(const char* text, int32_t alignment, int32_t attribute,
                                   int32_t size) {
  if (!status_.ready()) return ZEV_ERR_NOT_READY;
  return printing_.print_handle_text(text, alignment, attribute, size);
}

int32_t Printer::line_feed(int32_t lines) {
  if (const int32_t result = ready_to_print(); result != ZEV_OK) return result;
  return printing_.line_feed(lines);
}

int32_t Printer::next_position() {
  if (const int32_t result = ready_to_print(); result != ZEV_OK) return result;
  return printing_.next_position();
}

int32_t Printer::print_bitmap(const char16_t* path, int32_t width, int32_t alignment,
                              int32_t level, std::string* message) {
  if (const int32_t result = ready_to_print(); result != ZEV_OK) return result;
  return printing_.print_bitmap(path, width, alignment, level, message);
}

int32_t Printer::print_barcode(const char* data, int32_t symbology, int32_t height, int32_t width,
                               int32_t alignment, int32_t text_position) {
  if (const int32_t result = ready_to_print(); result != ZEV_OK) return result;
  return printing_.print_barcode(data, symbology, height, width, alignment, text_position);
}

int32_t Printer::print_image(const char* path, int32_t width, int32_t alignment, int32_t dither,
                             std::string* message) {
  if (const int32_t result = ready_to_print(); result != ZEV_OK) return result;
  return printing_.print_image(path, width, alignment, dither, message);
}

int32_t Printer::card_arm() {
  // Arming does not look at the state: it replaces a condition with the armed state, before
  // the worker starts. A command that did not go out, or a worker that could not start,
  // leaves the printer's condition unknown until a status check.
  const int32_t result = reader_.arm([this] { status_.set_state(ZEV_STATE_MSR_ARMED); });
  if (result == ZEV_ERR_WRITE || result == ZEV_ERR_NOT_READY) {
    status_.set_state(ZEV_STATE_UNKNOWN);
  }
  return result;
}

int32_t Printer::card_cancel() {
  if (status_.state() != ZEV_STATE_MSR_ARMED) return ZEV_ERR_MSR_NOT_ARMED;
  status_.set_state(ZEV_STATE_READY);
  return reader_.disarm();
}

int32_t Printer::card_read_tracks(uint8_t* track1, uint8_t* track2, uint8_t* track3) {
  bool tracks_waiting = false;
  const int32_t result = reader_.read_tracks(
      track1, track2, track3, [this] { return status_.state() == ZEV_STATE_MSR_ARMED; },
      &tracks_waiting);
  // Handing out plain tracks ends the armed state, so printing works again.
  if (tracks_waiting) status_.set_state(ZEV_STATE_READY);
  return result;
}

int32_t Printer::card_read_track(int track, uint8_t* buffer, uint32_t length) {
  return reader_.read_track(track, buffer, length);
}

int32_t Printer::card_read_full_track(uint8_t* buffer, uint32_t length) {
  return reader_.read_full_track(buffer, length);
}

int32_t Printer::set_message_offset(int32_t offset) {
  // Wraps rather than overflows for offsets near the top of the range.
  message_number_.store(static_cast<uint32_t>(offset) + ZEV_CARD_MESSAGE_BASE);
  return 1;
}

void Printer::set_card_handler(std::function<void(uint32_t)> handler) {
  // Waits for a handler that runs now; its calls meanwhile are refused (see Call).
  const bool waits = !on_own_worker();
  if (waits) owner_waits(CardReader::OwnerWait::kWorkerEnd);
  {
    std::lock_guard<std::recursive_mutex> lock(handler_lock_);
    card_handler_ = std::move(handler);
  }
  if (waits) owner_waits(CardReader::OwnerWait::kNone);
}

void Printer::tell_of_card(uint32_t tracks) {
  const bool message = message_mode_.load() != 0;
  if (kind_ == Kind::kDefault) {
    if (message) platform::post_message(message_number_.load(), tracks, ZEV_CARD_MESSAGE_LPARAM);
    return;
  }
  if (message) {
    platform::broadcast_message(message_number_.load(), tracks, ZEV_CARD_MESSAGE_LPARAM);
  }
  std::lock_guard<std::recursive_mutex> lock(handler_lock_);
  if (card_handler_) card_handler_(tracks);
}

void Printer::note_failure(std::string_view doing, int32_t result, std::string_view detail) {
  const int system_error =
      result == ZEV_ERR_WRITE || result == ZEV_ERR_REPLY ? link_->last_error() : 0;
  std::string text =
      call_failure_message(port_, doing, result, status_.state(), system_error, detail);
  std::lock_guard<std::mutex> lock(message_lock_);
  message_ = std::move(text);
}

void Printer::note_refusal(std::string_view doing) {
  std::string text = handler_refusal_message(port_, doing);
  std::lock_guard<std::mutex> lock(message_lock_);
  message_ = std::move(text);
}

std::string Printer::error_message() const {
  std::lock_guard<std::mutex> lock(message_lock_);
  return message_;
}

}  // namespace zev
