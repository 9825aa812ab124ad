// SPDX-License-Identifier: MIT
// The virtual printer as a class: a stand-in printer with a card reader that answers the
// protocol on its own pseudo-terminal, from a thread of the process that creates it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_packets.h"
#include "paper/paper_sink.h"
#include "profile.h"

namespace zev::sim {

// The result of a control call: ok, with a short account of what was done, or why not.
struct Outcome {
  bool ok = true;
  std::string message;
  explicit operator bool() const { return ok; }
};

// How a packet goes out: whole (count 1) or in `count` pieces `gap` apart.
struct Pieces {
  int count = 1;
  std::chrono::milliseconds gap{0};
};

// Kinds of reply, as a bit set, for the reply faults.
using ReplyKinds = uint32_t;
constexpr ReplyKinds kVersionReply = 1;       // GS I A
constexpr ReplyKinds kReaderReply = 2;        // ESC M I
constexpr ReplyKinds kOptionReply = 4;        // card-reader option query
constexpr ReplyKinds kTrackSettingReply = 8;  // track-setting queries
constexpr ReplyKinds kStatusReply = 16;       // DLE EOT n
constexpr ReplyKinds kBatteryReply = 32;      // both battery queries
constexpr ReplyKinds kAllReplies = 63;
// The kind named by a word ("version", "reader", "option", "track", "status", "battery",
// "all"); 0 for an unknown word.
ReplyKinds reply_kind(std::string_view word);

struct VirtualPrinterOptions {
  Profile profile;
  std::string link;  // symbolic link to the device, made at start, removed at stop
  std::string tcp;   // "HOST:PORT" to listen on as well (port 0: any free one)
  // A TCP client that neither sends nor takes a byte this long is dropped (0: never), so that
  // one that only holds the connection cannot keep the next one waiting for good.
  std::chrono::milliseconds tcp_idle{30000};
  // Keeps what was received and the decoded log in memory for received() and log_lines(). The
  // program, whose capture and log files hold both, keeps only the count, so that its memory
  // is back at its level when a client that flooded it has gone.
  bool keep_records = true;
  std::string capture;         // file that receives every byte read, raw
  std::string log;             // file that receives the decoded log, one line each ("-": stderr)
  PaperSink* paper = nullptr;  // draws what is printed; not owned; called on the printer's thread
  // Writes the paper's latest page as PNG to a path or page pattern; called on the printer's
  // thread. With `png` set, it is written there on each form feed, each cut and at stop.
  std::function<bool(const std::string&)> write_png;
  std::string png;
  // Told when the paper-end status changes (true: out of paper); called on the printer's thread.
  std::function<void(bool)> on_paper_end;
  // A TCP connection that closes ends its job's page (PaperSink::end_page), so that a job
  // without a cut still makes a page of its own.
  bool page_per_job = false;
  // Keeps every page finished (cut or ended) as PNG with the log lines read while it was
  // printed, for pages(); `page_png` draws the page in progress (false) or the page just
  // finished (true), on the printer's thread.
  bool keep_pages = false;
  std::function<Bytes(bool)> page_png;
};

// A page of paper for the live preview: its picture and the log lines read while it was
// printed.
struct PaperPage {
  Bytes png;  // empty when dropped to keep the pages within VirtualPrinter::kMaxKeptPageBytes
  std::vector<std::string> log;
};

class VirtualPrinter {
 public:
  using Options = VirtualPrinterOptions;
  // Reply bytes a host may leave unread: a TCP client over it is dropped; on the
  // pseudo-terminal the replies beyond it are not made.
  static constexpr size_t kMaxUnreadReplyBytes = 1u << 20;
  // The kept pages' pictures together; the oldest pictures go first beyond it.
  static constexpr size_t kMaxKeptPageBytes = 64u << 20;
  // Log lines kept for one page; the rest of a page's lines are counted in a last line.
  static constexpr size_t kMaxPageLogLines = 5000;

  // Opens a pseudo-terminal and starts answering on it. Throws std::runtime_error when the
  // pseudo-terminal or the link cannot be made.
  VirtualPrinter();
  explicit VirtualPrinter(Profile profile);
  explicit VirtualPrinter(Options options);
  ~VirtualPrinter();
  VirtualPrinter(const VirtualPrinter&) = delete;
  VirtualPrinter& operator=(const VirtualPrinter&) = delete;

  // The pseudo-terminal device an application opens ("/dev/pts/7").
  const std::string& device_path() const;
  // The TCP address listened on ("127.0.0.1:9100") and its port; "" and 0 without one.
  std::string tcp_address() const;
  int tcp_port() const;
  // "ZEV_PORT_" + the port name as it stands ("COM1", "TEST3").
  static std::string env_name(std::string_view port_name);
  // Sets ZEV_PORT_<name> to device_path() in this process's environment.
  void export_env(std::string_view port_name) const;

  // Profile.
  Profile profile() const;
  void set_profile(const Profile& profile);
  void set_version(std::string text);
  bool set_version_preset(std::string_view name);  // false for an unknown preset
  void set_msr_type(uint8_t type);
  bool set_msr_option(int option);                      // 0 to 3
  bool set_track_setting(int track, std::string text);  // track 1 to 3
  void set_cover_open(bool open);
  void set_paper_end(bool end);
  void set_paper_near_end(bool near_end);
  void set_error(bool error);
  bool set_battery(int digit);  // 0 to 9
  void set_battery_byte(uint8_t byte);

  // Faults. The reply faults act on the kinds of reply in `kinds` (all by default); switching
  // one off for some kinds leaves it on for the others.
  void set_silent(bool on, ReplyKinds kinds = kAllReplies);  // no reply
  void set_garble(bool on, ReplyKinds kinds = kAllReplies);  // every reply byte inverted
  void set_short(bool on, ReplyKinds kinds = kAllReplies);   // the reply one byte short
  void set_delay(std::chrono::milliseconds delay);           // replies wait this long
  void set_split(int pieces, std::chrono::milliseconds gap = std::chrono::milliseconds(20));
  void set_throttle(int bytes_per_second);  // 11520 for 115200 bit/s; 0: as fast as bytes come
  // Closes the pseudo-terminal, as a printer switched off. Nothing is read or sent afterwards.
  void hangup();
  bool hung_up() const;

  // Card reader. A swipe is refused while the reader is not armed. Both look at the reader
  // after the printer has read what the host had already sent (unless the line is throttled),
  // so an arming or disarming written just before counts.
  bool armed() const;
  Outcome swipe(const Tracks& tracks, Pieces pieces = {});
  Outcome swipe_enciphered(const std::array<uint8_t, 4>& header, const Bytes& payload,
                           Pieces pieces = {});
  Outcome swipe_full(std::string_view text, Pieces pieces = {});
  Outcome swipe_raw(const Bytes& packet, Pieces pieces = {});  // sent as given

  // What was received (in memory the newest 32 to 64 MiB and 100000 to 200000 log lines; the
  // capture and log files keep everything); nothing without Options::keep_records.
  Bytes received() const;
  // The count of bytes received since the start or clear_record(), kept in any case.
  size_t received_size() const;
  std::vector<std::string> log_lines() const;
  // Adds a line to the decoded log (the paper's notes, the program's own events).
  void add_log_line(const std::string& line);
  void clear_record();
  // Polls `done` until it holds or the time runs out; true when it held.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
  bool wait_armed(bool armed, std::chrono::milliseconds timeout) const;

  // Writes the paper as PNG (false without a PNG writer, or when writing fails).
  bool write_png(const std::string& path);
  // Cuts the paper by hand: what the page holds becomes a finished page.
  Outcome cut_page();
  // With Options::keep_pages: the number of pages finished, and page `index` of them, or the
  // page in progress (drawn now) for index == pages_finished(); nothing beyond.
  size_t pages_finished() const;
  std::optional<PaperPage> page(size_t index) const;
  // A count that grows whenever the printer has read, sent or changed something.
  uint64_t changes() const;
  // Profile, reader state and faults in words.
  std::string state_text() const;

  // Ends the printer's thread, closes the pseudo-terminal and removes the link. Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zev::sim
