// SPDX-License-Identifier: MIT
// The link: opening and configuring the port, writes, reads in attempts, and the ways of
// clearing the line.
#include "link/link.h"

#include <cstring>

namespace zev {
namespace {

constexpr uint32_t kReadPause = 50;
constexpr uint32_t kReadInterval = 100;     // ms allowed between two bytes
constexpr uint32_t kReadPerByte = 100;      // ms per wanted byte
constexpr uint32_t kWriteTimeout = 100000;  // ms per byte and constant, for writes
// The longest the stray bytes of a wrong reply are read and dropped: a line that never goes
// quiet does not hold the caller past it.
constexpr uint32_t kStrayLimit = 2000;

}  // namespace

LinkOpening Link::open(const PortDescriptor& descriptor, uint32_t timeout_ms) {
  LinkOpening opening;
  opening.result = ZEV_ERR_NO_PRINTER;
  // An empty device name names no device: the descriptor had no colon.
  std::shared_ptr<platform::Port> port;
  if (descriptor.device_name.empty()) {
    opening.failure.problem = platform::OpenProblem::kNoName;
  } else {
    opening.device_path = platform::port_device_path(descriptor.device_name);
    port = platform::open_port(descriptor.device_name, descriptor.serial_family,
                               &opening.failure);
  }
  if (!port) {
    platform::trace("*ZEV:OpenPort:Open Error");
    return opening;
  }

  if (descriptor.serial_family) {
    if (!port->read_settings()) {
      platform::trace("*ZEV:OpenPort:GetCommState");
      opening.failure.problem = platform::OpenProblem::kNotASerialLine;
      opening.refused = "its line settings cannot be read";
      return opening;
    }
    platform::LineSettings line;
    line.baud_rate = descriptor.baud_rate;
    line.byte_size = 8;
    line.parity = 0;
    line.stop_bits = 0;
    line.cts_flow = true;
    line.dsr_flow = true;
    // A line that refuses the settings keeps the ones it has; the handshake decides.
    if (!port->apply_settings(line)) platform::trace("*ZEV:OpenPort:SetCommState");

    platform::Timeouts timeouts;
    timeouts.read_interval = kReadInterval;
    timeouts.read_total_multiplier = kReadPerByte;
    timeouts.read_total_constant = timeout_ms / 2;
    timeouts.write_total_multiplier = kWriteTimeout;
    timeouts.write_total_constant = kWriteTimeout;
    if (!port->apply_timeouts(timeouts)) {
      platform::trace("*ZEV:OpenPort:SetCommTimeout");
      opening.failure.problem = platform::OpenProblem::kNotASerialLine;
      opening.refused = "its time-outs were refused";
      return opening;
    }
    port->purge();
  }
  opening.result = ZEV_OK;
  opening.link = std::make_unique<Link>(std::move(port), timeout_ms);
  return opening;
}

Link::Link(std::shared_ptr<platform::Port> port, uint32_t timeout_ms)
    : port_(std::move(port)), timeout_ms_(timeout_ms) {}

uint32_t Link::write(const uint8_t* data, uint32_t count, bool drain,
                     const std::function<void(uint32_t)>* sent_so_far) {
  uint32_t total = 0;
  if (!port_ || (!data && count)) return 0;
  while (total < count) {
    if (interrupted()) return total;
    uint32_t piece = count - total < kWritePiece ? count - total : kWritePiece;
    size_t sent = port_->write(data + total, piece);
    if (sent < piece) return total + static_cast<uint32_t>(sent);
    total += piece;
    if (sent_so_far && total < count) (*sent_so_far)(total);
  }
  // The bytes have gone out once the line has taken them, not when they wait in the
  // system's buffers: a hang-up would lose them after success was reported, and a reply
  // read next would wait behind them. What the line has not taken in time counts as unsent.
  if (drain && total > 0) {
    const size_t queued = port_->drain();
    if (queued > 0) return queued < total ? total - static_cast<uint32_t>(queued) : 0;
  }
  return total;
}

size_t Link::write_once(const uint8_t* data, size_t count) {
  if (!port_ || interrupted()) return 0;
  return port_->write(data, count);
}

uint32_t Link::read(uint8_t* buffer, uint32_t wanted, bool single_attempt) {
  // No request is larger than the buffers; a larger one is cut to them.
  if (wanted > kReadLimit) wanted = kReadLimit;
  if (!port_ || !buffer) return 0;
  uint32_t tries = single_attempt ? 1 : (timeout_ms_ <= 100 ? 10 : timeout_ms_ / 100);

  uint8_t scratch[kReadLimit] = {};
  uint8_t collected[kReadLimit] = {};
  uint32_t count = 0;
  // A pause cut short (the worker being stopped, the printer closed) leaves no attempt.
  bool go_on = pause(kReadPause);
  while (go_on && count < wanted && !interrupted()) {
    size_t got = port_->read(scratch, wanted - count);
    if (got > wanted - count) got = wanted - count;  // a port never hands out more
    std::memcpy(collected + count, scratch, got);
    count += static_cast<uint32_t>(got);
    if (count >= wanted) break;
    --tries;
    if (got == 0) break;
    go_on = pause(kReadPause);
    if (tries == 0) break;
  }
  std::memcpy(buffer, collected, count);
  // The bytes may be a card's tracks: they stay only in the caller's buffer.
  platform::wipe(scratch, count);
  platform::wipe(collected, count);
  return count;
}

void Link::discard_input() {
  if (port_) port_->discard_input();
}

void Link::discard_stray_input() {
  if (!port_) return;
  // One byte at a time: an attempt for one byte ends as soon as it comes, or once the line
  // has stayed quiet for the port's read time-out; what came with it goes in one discard.
  const uint32_t start = platform::tick_count();
  uint8_t byte = 0;
  port_->discard_input();
  while (!interrupted() && port_->read(&byte, 1) == 1) {
    port_->discard_input();
    if (platform::tick_count() - start > kStrayLimit) break;
  }
  platform::wipe(&byte, sizeof byte);  // it may have been a card's
}

size_t Link::drain_output() { return port_ ? port_->drain() : 0; }

bool Link::pause(uint32_t ms) { return port_ && !interrupted() && port_->pause(ms); }

void Link::cancel_waits() {
  if (port_) port_->cancel();
}

void Link::resume_waits() {
  if (port_) port_->resume();
}

void Link::interrupt() {
  interrupted_.store(true, std::memory_order_release);
  cancel_waits();
}

void Link::end_interrupt() {
  if (!interrupted_.exchange(false, std::memory_order_acq_rel)) return;
  resume_waits();
}

int Link::last_error() const { return port_ ? port_->last_error() : 0; }

void Link::close() { port_.reset(); }

}  // namespace zev
