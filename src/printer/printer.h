// SPDX-License-Identifier: MIT
// The printer object: one open printer, made of its parts (the link, its status, printing and
// the card reader) and the facts its handshake learnt. Each handle of the interface is one,
// and so is the default printer of the 29 exports. Its operations gate on the printer state
// as the protocol asks, and a call holds the printer for its whole length, so that calls from
// several threads never interleave their exchanges.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "link/link.h"
#include "msr/card_reader.h"
#include "print/printing.h"
#include "printer/handshake.h"
#include "printer/messages.h"
#include "printer/open_ports.h"
#include "printer/raw.h"
#include "printer/status.h"

namespace zev {

class Printer {
 public:
  // How the printer tells of a card. The default printer posts the card message of the 29
  // exports (to windows, and to the process-wide handler); a handle calls its own handler, and
  // posts its window message only where one is set.
  enum class Kind { kDefault, kHandle };

  struct Opening {
    std::unique_ptr<Printer> printer;  // null when the open failed
    int32_t result = ZEV_OK;
    std::string message;  // why it failed, in words; empty on success
  };
  // Parses the descriptor, opens and configures the port, and runs the handshake. A port that
  // a printer of this process holds, or another process holds, is refused: with 102 for a
  // handle, and with 101 (the port did not open) for the default printer.
  static Opening open(std::u16string_view descriptor, uint32_t timeout_ms, Kind kind);

  // A printer over a link that is open, with the facts of its handshake: ready.
  Printer(std::unique_ptr<Link> link, const PrinterFacts& facts, Kind kind = Kind::kDefault);
  // A worker still running is stopped at once; card data is wiped.
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // ----- Calls. Every operation runs inside a Call, which holds the printer for its length.
  // On the default printer, a call the card's notice makes on the printer's own worker is
  // part of the worker's turn and does not wait for the printer. A handle's card handler
  // takes its turn like any thread, except while the thread that holds the printer waits for
  // the worker that runs the handler: while it waits for a card, the handler's call runs
  // within that call (its thread does nothing else meanwhile), and while it waits for the
  // worker to end, the handler's call is refused. Neither thread then waits for the other.
  class Call {
   public:
    explicit Call(Printer& printer);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // True for a card handler's call refused as above: it must do nothing.
    bool refused() const { return turn_ == Turn::kRefused; }

   private:
    enum class Turn { kNone, kHolds, kWithinOwners, kRefused };
    Printer& printer_;
    Turn turn_ = Turn::kNone;
  };
  // The close sequence, for a printer that no call holds any more: what a handle's text left
  // open goes out when the printer is ready. The default printer's armed reader's worker is
  // waited for up to 2000 ms, then stopped. A handle's armed reader is disarmed at once, on the
  // printer too, and the close waits for the printer's answer to a query sent after the
  // disarming, which shows that the printer has taken it; a handle's worker still in its card
  // notice is stopped and waited for. The port closes. Always 0.
  int32_t close();
  // Closes the printer from any thread but its worker's: a call in progress on another thread
  // is ended at once (its exchanges stop as if the printer went silent), then the close
  // sequence runs. The printer is not destroyed.
  void close_from_any_thread();
  // True on the printer's own card-reader worker (in the card's notice).
  bool on_own_worker() const { return reader_.on_worker(); }

  // ----- Status, raw pass-through
  int32_t check_status() { return status_.check(); }
  int32_t state() const { return status_.state(); }
  int32_t battery() const { return status_.battery(); }
  int32_t raw(const uint8_t* command, uint32_t length, uint8_t* reply, uint32_t* reply_length);

  // ----- Printing: each refuses with 32 unless the printer is ready, and sends nothing then.
  // The 29 exports' text (UTF-16, byte for byte) and a handle's (UTF-8, text only; see
  // Printing). Every other operation that prints sends first what a handle's text left open
  // for its next piece.
  int32_t print_text(const char16_t* text, int32_t alignment, int32_t attribute, int32_t size);
  int32_t print_handle_text(const char* text, int32_t alignment, int32_t attribute, int32_t size);
  int32_t line_feed(int32_t lines);
  int32_t next_position();
  // A BMP file; when it does not load, *message (where given) names it and says why.
  int32_t print_bitmap(const char16_t* path, int32_t width, int32_t alignment, int32_t level,
                       std::string* message = nullptr);
  int32_t print_barcode(const char* data, int32_t symbology, int32_t height, int32_t width,
                        int32_t alignment, int32_t text_position);
  // An image file (UTF-8 path); on failure other than 32, *message says why.
  int32_t print_image(const char* path, int32_t width, int32_t alignment, int32_t dither,
                      std::string* message);

  // Who is told the progress of long operations (images and bitmaps in rows of the print,
  // raw sends of several write pieces in bytes), on the calling thread; empty for nobody.
  void set_progress(ProgressObserver observer) { printing_.set_progress(std::move(observer)); }

  // ----- The card reader
  int32_t card_arm();
  int32_t card_cancel();
  int32_t card_read_tracks(uint8_t* track1, uint8_t* track2, uint8_t* track3);
  int32_t card_read_track(int track, uint8_t* buffer, uint32_t length);
  int32_t card_read_full_track(uint8_t* buffer, uint32_t length);
  const char16_t* card_track_text(int track) const { return reader_.track_text(track); }

  // The card message: its switch, and its number as an offset above 1024 (returns 1) or
  // whole. Posted when a plain or enciphered packet has been stored and the switch is on.
  void set_message_mode(int32_t mode) { message_mode_.store(mode); }
  int32_t set_message_offset(int32_t offset);
  void set_message_number(uint32_t number) { message_number_.store(number); }
  int32_t message_mode() const { return message_mode_.load(); }
  uint32_t message_number() const { return message_number_.load(); }
  // A handle's own card handler, called on the worker with the track mask (or 8) when a card
  // has been stored; an empty one unregisters it. Once this returns, the handler it replaced
  // is no longer running and is never called again.
  void set_card_handler(std::function<void(uint32_t)> handler);

  // ----- Words for failures
  const PortNames& port() const { return port_; }
  // Records the message of a failed call: what it was doing, its result, and what the
  // operation found where it said (detail; empty for none).
  void note_failure(std::string_view doing, int32_t result, std::string_view detail = {});
  // Records the message of a card handler's call refused while the owner waits (see Call).
  void note_refusal(std::string_view doing);
  std::string error_message() const;

  // ----- The parts, and what the handshake learnt
  Link& link() { return *link_; }
  Status& status() { return status_; }
  Printing& printing() { return printing_; }
  CardReader& card_reader() { return reader_; }
  const PrinterFacts& facts() const { return facts_; }

 private:
  // The gate of an operation that prints: 32 unless the printer is ready; then what a
  // handle's text holds goes out (0, or 300).
  int32_t ready_to_print();
  void tell_of_card(uint32_t tracks);

  std::unique_ptr<Link> link_;
  const PrinterFacts facts_;
  const Kind kind_;
  Status status_;
  Printing printing_;
  // What the owner's thread, holding the printer, waits for (a handle's card reader says).
  void owner_waits(CardReader::OwnerWait wait);

  // The turns of the calls: whether a call holds the printer, what its thread waits for of
  // the worker, and whether a card handler's call runs within it. Before the card reader,
  // whose worker they must outlive.
  std::mutex turns_;
  std::condition_variable turn_changed_;
  bool held_ = false;
  CardReader::OwnerWait owner_wait_ = CardReader::OwnerWait::kNone;
  bool handler_within_ = false;

  // The card message, as SetMsrMsgMode and SetMsrMessageValue set it.
  std::atomic<int32_t> message_mode_{0};
  std::atomic<uint32_t> message_number_{ZEV_CARD_MESSAGE_DEFAULT};
  // Held while the handler runs, so that replacing it waits for a call in progress; a handler
  // may itself replace it.
  std::recursive_mutex handler_lock_;
  std::function<void(uint32_t)> card_handler_;
  CardReader reader_;

  std::atomic<int> calls_in_flight_{0};

  PortNames port_;
  PortClaim claim_;
  mutable std::mutex message_lock_;
  std::string message_;
};

}  // namespace zev
