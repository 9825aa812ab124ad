// SPDX-License-Identifier: MIT
// The link to the printer: its port, opened and configured once, and every byte that goes
// to the printer or comes from it, with the protocol's time-outs. Writes and pauses each have
// one place here, so that a later change to either is made once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/port_descriptor.h"
#include "platform/platform.h"
#include "zev.h"

namespace zev {

// The most one read collects, the size of its buffers.
constexpr uint32_t kReadLimit = ZEV_RAW_REPLY_MAX;
// The most one port write carries. An operation hands the port its bytes in one write; only
// a longer run of bytes (a large raster, many line feeds) goes out in writes of this size.
// The line's own flow control (RTS/CTS, the port's) paces the printer, whatever the size.
constexpr uint32_t kWritePiece = 64 * 1024;

class Link;

// What opening a link found.
struct LinkOpening {
  std::unique_ptr<Link> link;  // null when the open failed
  int32_t result = ZEV_OK;     // ZEV_OK, or ZEV_ERR_NO_PRINTER
  std::string device_path;     // the device the name resolved to (UTF-8); empty for none
  platform::OpenFailure failure;
  // Where configuring a serial line failed: its settings could not be read, or its
  // time-outs were refused; null otherwise.
  const char* refused = nullptr;
};

class Link {
 public:
  // Opens the device the descriptor names. A serial family's port gets its line settings
  // (a refusal is traced and borne), its time-outs (from timeout_ms) and a purge of both
  // directions; any other device is taken as it is.
  static LinkOpening open(const PortDescriptor& descriptor, uint32_t timeout_ms);

  // A link over a port that is open already, with the read time-out it was opened with.
  Link(std::shared_ptr<platform::Port> port, uint32_t timeout_ms);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // The read time-out in milliseconds, as the open was given it.
  uint32_t timeout_ms() const { return timeout_ms_; }

  // Sends the bytes in one port write, or in writes of kWritePiece when there are more, and
  // returns how many went out: a write the port takes short ends the sending. Unless drain is
  // false, it then waits for the line to take them (the bytes of earlier calls too); what the
  // line has not taken in time counts as unsent. A sender of several writes drains once, at
  // its last.
  // Where given, sent is told the bytes gone out after each piece of several.
  uint32_t write(const uint8_t* data, uint32_t count, bool drain = true,
                 const std::function<void(uint32_t)>* sent = nullptr);
  // One write straight to the port, in one piece and without waiting for the line: the
  // handshake's wake-up. Returns what the port took.
  size_t write_once(const uint8_t* data, size_t count);
  // Collects up to wanted bytes (at most 1024): after a 50 ms pause, attempts until the count
  // is reached, an attempt brings nothing, or the attempts run out (one with single_attempt,
  // else a tenth of the time-out in 100 ms steps, at least 10), with 50 ms between attempts.
  uint32_t read(uint8_t* buffer, uint32_t wanted, bool single_attempt);

  // Discards what has come and was not read; what is queued to go out stays.
  void discard_input();
  // Drops every byte that has come and goes on coming, until the line stays quiet for one
  // read attempt or the bytes go on past a time limit: after a reply that was not the one
  // asked for, so that the rest of what came instead is not taken for the next reply.
  void discard_stray_input();
  // Waits for output written earlier to go out; returns how much is still queued.
  size_t drain_output();
  // A pause of the protocol: every wait between two exchanges, and the worker's between its
  // turns. It keeps its length unless the link is cancelled or interrupted, which ends it at
  // once; false then.
  bool pause(uint32_t ms);

  // Makes a read or pause that the card reader's worker waits in return at once, and every
  // later one too until resume_waits(): the owner stops the worker so, then joins it.
  void cancel_waits();
  void resume_waits();

  // Ends what another thread is doing on the link at once: its reads return what they have,
  // its pauses end, and a write waiting for the line stops with what went out, until
  // end_interrupt(). For a close from another thread during a long operation.
  void interrupt();
  void end_interrupt();
  bool interrupted() const { return interrupted_.load(std::memory_order_acquire); }

  // The system's error code of the last write or read that failed, 0 for none.
  int last_error() const;

  // Closes the port; nothing goes out or comes in afterwards.
  void close();
  bool is_open() const { return port_ != nullptr; }

 private:
  std::shared_ptr<platform::Port> port_;
  uint32_t timeout_ms_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace zev
