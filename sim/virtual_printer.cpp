// SPDX-License-Identifier: MIT
// The virtual printer's state: its profile, faults and card reader, the replies it makes to
// what the interpreter finds and the card packets it sends; the calls of the class. Its I/O
// thread over the pseudo-terminal and the TCP port is in printer_io.cpp.
#include "sim/virtual_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "sim/record_file.h"
#include "sim/virtual_printer_impl.h"

namespace zev::sim {

namespace {

std::string type_text(uint8_t type) {
  char buf[16];
  if (type >= 0x20 && type < 0x7F)
    std::snprintf(buf, sizeof buf, "'%c'", type);
  else
    std::snprintf(buf, sizeof buf, "0x%02X", type);
  return buf;
}

// Cuts bytes into `pieces` nearly equal runs (never more runs than bytes).
std::vector<Bytes> cut_in_pieces(const Bytes& bytes, int pieces) {
  std::vector<Bytes> out;
  const size_t n = std::max<size_t>(1, std::min<size_t>(std::max(pieces, 1), bytes.size()));
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t len = (bytes.size() - at) / (n - i);
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
  }
  return out;
}

// Bound of the in-memory log of a long-running printer.
constexpr size_t kMaxLogLines = 200000;

}  // namespace

VirtualPrinter::Impl::Impl(Options o)
    : options(std::move(o)), profile(options.profile), interpreter(*this, options.paper) {
  auto fail = [this](const std::string& why) {
    if (capture) std::fclose(capture);
    if (log_file && log_file != stderr) std::fclose(log_file);
    for (int fd : wake_pipe)
      if (fd >= 0) close(fd);
    pty.reset();
    tcp.reset();
    capture = log_file = nullptr;
    wake_pipe[0] = wake_pipe[1] = -1;
    shut = true;
    throw std::runtime_error(why);
  };
  std::string why;
  if (!options.capture.empty()) {
    capture = open_record_file(options.capture, why);
    if (!capture) fail("cannot open capture file: " + why);
  }
  if (options.log == "-") {
    log_file = stderr;
  } else if (!options.log.empty()) {
    log_file = open_record_file(options.log, why);
    if (!log_file) fail("cannot open log file: " + why);
  }
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) fail("cannot make a pipe");
  try {
    pty = std::make_unique<PtyLine>(options.link);
    device = pty->device();
    if (!options.tcp.empty()) tcp = std::make_unique<TcpPort>(options.tcp);
  } catch (const std::runtime_error& e) {
    fail(e.what());
  }
  if (tcp) add_log("tcp: listening on " + tcp->address());
  thread = std::thread([this] { run(); });
  thread_id = thread.get_id();
}

void VirtualPrinter::Impl::shutdown() {
  if (shut) return;
  shut = true;
  stopping = true;
  wake();
  if (thread.joinable()) thread.join();
  // Tasks posted while the thread was ending still run, so that nobody waits for them.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard<std::mutex> lock(mu);
    left.swap(tasks);
    thread_done = true;
  }
  for (auto& task : left) task();
  interpreter.finish();
  if (options.write_png && !options.png.empty()) options.write_png(options.png);
  std::lock_guard<std::mutex> lock(mu);
  pty.reset();
  tcp.reset();
  for (Link link : {kPty, kTcp}) clear_output(link);
  if (capture) std::fclose(capture);
  if (log_file && log_file != stderr) std::fclose(log_file);
  capture = log_file = nullptr;
  for (int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void VirtualPrinter::Impl::notify() {
  {
    std::lock_guard<std::mutex> lock(note_mu);
    ++generation;
  }
  note_cv.notify_all();
}

void VirtualPrinter::Impl::add_log(const std::string& line) {
  // The in-memory records keep the newest part of a long run; the files keep everything.
  if (options.keep_records) {
    if (log_store.size() >= kMaxLogLines)
      log_store.erase(log_store.begin(), log_store.begin() + kMaxLogLines / 2);
    log_store.push_back(line);
  }
  if (options.keep_pages) {
    if (page_log.size() < kMaxPageLogLines)
      page_log.push_back(line);
    else
      ++page_log_left_out;
  }
  if (log_file) {
    std::fprintf(log_file, "%s\n", line.c_str());
    std::fflush(log_file);
  }
}

void VirtualPrinter::Impl::enqueue(Link to, const Bytes& bytes, int pieces, milliseconds gap,
                                   milliseconds wait) {
  const auto now = Clock::now();
  const auto start = now + std::max(wait, milliseconds(0));
  auto& queue = out[to];
  bool first = true;
  for (auto& piece : cut_in_pieces(bytes, pieces)) {
    queued[to] += piece.size();
    // A piece due no later than the one before it (or than now, when that one is due too)
    // goes out right after it in any case: it joins it, so that many small replies a client
    // does not read cost their bytes, not a chunk each.
    if (first && !queue.empty() && !queue.back().after_previous &&
        start <= std::max(queue.back().due, now))
      queue.back().bytes.insert(queue.back().bytes.end(), piece.begin(), piece.end());
    else if (first)
      queue.push_back({std::move(piece), start, std::nullopt});
    else
      queue.push_back({std::move(piece), Clock::time_point::max(), std::max(gap, milliseconds(0))});
    first = false;
  }
}

void VirtualPrinter::Impl::reply(ReplyKinds kind, Bytes bytes) {
  if (silent & kind) {
    add_log("  no reply (silent)");
    return;
  }
  std::string note;
  if (garble & kind) {
    for (auto& b : bytes) b = static_cast<uint8_t>(~b);
    note = " (garbled)";
  }
  if (short_reply & kind) {
    bytes.pop_back();
    note += " (short)";
  }
  if (bytes.empty()) {
    add_log("  no reply" + note);
    return;
  }
  // Replies a host leaves unread are bounded on either link: a TCP client over the bound is
  // dropped; on the pseudo-terminal, which stays, the replies beyond it are not made.
  if (queued[feeding] + bytes.size() > kMaxUnreadReplyBytes) {
    if (feeding == kTcp) {
      add_log("  no reply: the client has not read the earlier ones");
      tcp_overflow = true;
    } else {
      add_log("  no reply: the host has not read the earlier ones");
    }
    return;
  }
  add_log("  reply " + hex_bytes(bytes.data(), bytes.size()) + note);
  enqueue(feeding, bytes, split_pieces, split_gap, delay);
  wake();
}

bool VirtualPrinter::Impl::armed_locked() const {
  return arms_without_command(profile.msr_type) ? reader_asked : armed_by_command;
}

std::string VirtualPrinter::Impl::reader_command(DeviceRequest what, int arg) {
  const uint8_t type = profile.msr_type;
  if (what == DeviceRequest::kDisarm) {
    std::string note;
    if (arms_without_command(type)) {
      note = "reader type " + type_text(type) + " arms without a command and stays armed";
    } else {
      note = armed_by_command ? "disarmed" : "disarmed (was not armed)";
      armed_by_command = false;
    }
    const bool new_form = firmware_number(profile.version) >= 11070;
    if (new_form != (arg == 'c'))
      note +=
          new_form ? " (this firmware disarms with ESC M c)" : " (this firmware disarms with 04)";
    return note;
  }
  const char wanted = arming_letter(type);
  if (type == '8' || type == 'H')
    return "ignored: reader type " + type_text(type) + " is not armed";
  if (wanted == 0) return "ignored: reader type " + type_text(type) + " arms without a command";
  if (wanted != arg)
    return "ignored: reader type " + type_text(type) + " arms with ESC M " + std::string(1, wanted);
  const std::string note = armed_by_command ? "armed (already armed)" : "armed";
  armed_by_command = true;
  return note;
}

void VirtualPrinter::Impl::request(DeviceRequest what, int arg) {
  std::function<bool(const std::string&)> png_writer;
  bool cut = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    const Profile& p = profile;
    switch (what) {
      case DeviceRequest::kVersion: {
        Bytes r(p.version.begin(), p.version.end());
        r.push_back(0x00);
        reply(kVersionReply, std::move(r));
        break;
      }
      case DeviceRequest::kReaderSetting:
        reader_asked = true;
        reply(kReaderReply, {0x37, 0x80, p.msr_type, 0x00});
        break;
      case DeviceRequest::kOption: {
        const auto digit = [&](int bit) {
          return static_cast<uint8_t>('0' + ((p.msr_option >> bit) & 1));
        };
        reply(kOptionReply, {0x37, 0x21, '0', digit(1), digit(0), '0', '0', '0', '0', '0', 0x00});
        break;
      }
      case DeviceRequest::kTrackSetting: {
        const std::string& text = p.track_settings[static_cast<size_t>(arg - 1)];
        Bytes r{0x37, 0x81, static_cast<uint8_t>('0' + arg)};
        r.insert(r.end(), text.begin(),
                 text.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(text.size(), 26)));
        r.push_back(0x00);
        reply(kTrackSettingReply, std::move(r));
        break;
      }
      case DeviceRequest::kStatus:
        reply(kStatusReply, {status_byte(p, arg)});
        break;
      case DeviceRequest::kBattery: {
        const bool new_form = firmware_number(p.version) >= 544;
        if (new_form != (arg == 2))
          add_log(new_form ? "  (this firmware is asked with GS I b 00)"
                           : "  (this firmware is asked with DLE DC4 07 05)");
        reply(kBatteryReply, {0x37, 0x62, p.battery, 0x00});
        break;
      }
      case DeviceRequest::kArm:
      case DeviceRequest::kDisarm:
        add_log("  " + reader_command(what, arg));
        break;
      case DeviceRequest::kFormFeed:
        if (!options.png.empty()) png_writer = options.write_png;
        break;
      case DeviceRequest::kCut:
        cut = !paper_was_out;
        break;
      case DeviceRequest::kPaperSensor:
        reply(kStatusReply, {static_cast<uint8_t>((p.paper_near_end ? 0x03 : 0x00) |
                                                  (p.paper_end ? 0x0C : 0x00))});
        break;
      case DeviceRequest::kDrawerStatus:
        reply(kStatusReply, {0x00});
        break;
      case DeviceRequest::kProcessId:
        reply(kStatusReply,
              {0x37, 0x22, static_cast<uint8_t>(arg >> 24), static_cast<uint8_t>(arg >> 16),
               static_cast<uint8_t>(arg >> 8), static_cast<uint8_t>(arg), 0x00});
        break;
      case DeviceRequest::kPowerOff:
        reply(kStatusReply, {0x3B, 0x30, 0x00});
        break;
      case DeviceRequest::kBuffersCleared:
        reply(kStatusReply, {0x37, 0x25, 0x00});
        break;
      case DeviceRequest::kPrinterId: {
        const std::optional<Bytes> info = printer_information(arg);
        if (info)
          reply(kVersionReply, *info);
        else
          add_log("  no reply (no such information)");
        break;
      }
    }
  }
  notify();
  if (cut) page_finished();
  if (png_writer && !png_writer(options.png)) log("  cannot write " + options.png);
}

void VirtualPrinter::Impl::page_finished() {
  if (options.write_png && !options.png.empty() && !options.write_png(options.png))
    log("  cannot write " + options.png);
  if (!options.keep_pages || !options.page_png) return;
  Bytes png = options.page_png(true);
  {
    std::lock_guard<std::mutex> lock(mu);
    if (page_log_left_out > 0)
      page_log.push_back("(" + std::to_string(page_log_left_out) + " more lines)");
    kept_page_bytes += png.size();
    pages.push_back({std::move(png), std::move(page_log)});
    page_log.clear();
    page_log_left_out = 0;
    for (size_t i = 0; kept_page_bytes > kMaxKeptPageBytes && i + 1 < pages.size(); ++i) {
      kept_page_bytes -= pages[i].png.size();
      pages[i].png = Bytes();
    }
  }
  notify();
}

void VirtualPrinter::Impl::end_job() {
  if (options.page_per_job && options.paper && !paper_was_out && options.paper->end_page()) {
    log("  new page: the job has ended");
    page_finished();
  } else if (options.write_png && !options.png.empty() && !options.write_png(options.png)) {
    log("  cannot write " + options.png);
  }
}

Outcome VirtualPrinter::Impl::send_packet(const Bytes& bytes, Pieces pieces,
                                          const std::string& words) {
  // The card is swiped now: what the host sent before (an arming or a disarming) comes first.
  catch_up();
  {
    std::lock_guard<std::mutex> lock(mu);
    if (hung) return {false, "the printer has hung up"};
    if (!armed_locked()) return {false, "card reader not armed"};
    if (bytes.empty()) return {false, "empty packet"};
    const int n = std::max(1, std::min<int>(pieces.count, static_cast<int>(bytes.size())));
    enqueue(kPty, bytes, n, pieces.gap, milliseconds(0));
    std::string line = "card: " + words + ", " + std::to_string(bytes.size()) + " bytes";
    if (n > 1)
      line += " in " + std::to_string(n) + " pieces " + std::to_string(pieces.gap.count()) +
              " ms apart";
    add_log(line);
  }
  wake();
  notify();
  return {true, "sent " + words};
}

// ---------------------------------------------------------------------------------------

VirtualPrinter::VirtualPrinter() : VirtualPrinter(Options{}) {}

VirtualPrinter::VirtualPrinter(Profile profile)
    : VirtualPrinter([&] {
        Options o;
        o.profile = std::move(profile);
        return o;
      }()) {}

VirtualPrinter::VirtualPrinter(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

VirtualPrinter::~VirtualPrinter() { stop(); }

void VirtualPrinter::stop() { impl_->shutdown(); }

const std::string& VirtualPrinter::device_path() const { return impl_->device; }

std::string VirtualPrinter::tcp_address() const { return impl_->tcp ? impl_->tcp->address() : ""; }

int VirtualPrinter::tcp_port() const { return impl_->tcp ? impl_->tcp->port() : 0; }

std::string VirtualPrinter::env_name(std::string_view port_name) {
  return "ZEV_PORT_" + std::string(port_name);
}

void VirtualPrinter::export_env(std::string_view port_name) const {
  setenv(env_name(port_name).c_str(), impl_->device.c_str(), 1);
}

Profile VirtualPrinter::profile() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->profile;
}

void VirtualPrinter::set_profile(const Profile& profile) {
  impl_->run_on_thread([&] {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (profile.msr_type != impl_->profile.msr_type) impl_->armed_by_command = false;
    impl_->profile = profile;
  });
  impl_->notify();
}

void VirtualPrinter::set_version(std::string text) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->profile.version = std::move(text);
}

bool VirtualPrinter::set_version_preset(std::string_view name) {
  auto text = version_preset(name);
  if (!text) return false;
  set_version(*text);
  return true;
}

void VirtualPrinter::set_msr_type(uint8_t type) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (type != impl_->profile.msr_type) impl_->armed_by_command = false;
    impl_->profile.msr_type = type;
  }
  impl_->notify();
}

bool VirtualPrinter::set_msr_option(int option) {
  if (option < 0 || option > 3) return false;
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->profile.msr_option = option;
  return true;
}

bool VirtualPrinter::set_track_setting(int track, std::string text) {
  // The reply holds at most 30 bytes: 37 81 digit, the text, 00.
  if (track < 1 || track > 3 || text.size() > 26 || text.find('\0') != std::string::npos)
    return false;
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->profile.track_settings[static_cast<size_t>(track - 1)] = std::move(text);
  return true;
}

void VirtualPrinter::set_cover_open(bool open) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->profile.cover_open = open;
}

void VirtualPrinter::set_paper_end(bool end) {
  // Through the printer's thread, so that no byte read after this call is drawn otherwise.
  impl_->run_on_thread([&] {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->profile.paper_end = end;
  });
}

void VirtualPrinter::set_paper_near_end(bool near_end) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->profile.paper_near_end = near_end;
}

void VirtualPrinter::set_error(bool error) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->profile.error = error;
}

bool VirtualPrinter::set_battery(int digit) {
  if (digit < 0 || digit > 9) return false;
  set_battery_byte(static_cast<uint8_t>('0' + digit));
  return true;
}

void VirtualPrinter::set_battery_byte(uint8_t byte) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->profile.battery = byte;
}

namespace {

void set_kinds(ReplyKinds& mask, bool on, ReplyKinds kinds) {
  if (on)
    mask |= kinds & kAllReplies;
  else
    mask &= ~kinds;
}

std::string kinds_text(ReplyKinds mask) {
  if (mask == 0) return "off";
  if (mask == kAllReplies) return "on";
  static const char* kNames[] = {"version", "reader", "option", "track", "status", "battery"};
  std::string out;
  for (int i = 0; i < 6; ++i)
    if (mask & (1u << i)) out += (out.empty() ? "" : "+") + std::string(kNames[i]);
  return out;
}

}  // namespace

ReplyKinds reply_kind(std::string_view word) {
  static const std::pair<const char*, ReplyKinds> kWords[] = {
      {"version", kVersionReply},    {"reader", kReaderReply}, {"option", kOptionReply},
      {"track", kTrackSettingReply}, {"status", kStatusReply}, {"battery", kBatteryReply},
      {"all", kAllReplies}};
  for (const auto& [name, kind] : kWords)
    if (word == name) return kind;
  return 0;
}

void VirtualPrinter::set_silent(bool on, ReplyKinds kinds) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  set_kinds(impl_->silent, on, kinds);
}

void VirtualPrinter::set_garble(bool on, ReplyKinds kinds) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  set_kinds(impl_->garble, on, kinds);
}

void VirtualPrinter::set_short(bool on, ReplyKinds kinds) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  set_kinds(impl_->short_reply, on, kinds);
}

void VirtualPrinter::set_delay(milliseconds delay) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->delay = std::max(delay, milliseconds(0));
}

void VirtualPrinter::set_split(int pieces, milliseconds gap) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->split_pieces = std::max(1, pieces);
  impl_->split_gap = std::max(gap, milliseconds(0));
}

void VirtualPrinter::set_throttle(int bytes_per_second) {
  // Through the printer's thread, so that every byte sent after this call is throttled.
  impl_->run_on_thread([&] {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->throttle = std::max(0, bytes_per_second);
  });
}

void VirtualPrinter::hangup() {
  impl_->run_on_thread([this] {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->hang_up_pty();
    impl_->clear_output(Impl::kPty);
    impl_->hung = true;
    impl_->add_log("hangup: pseudo-terminal closed");
  });
  impl_->notify();
}

bool VirtualPrinter::hung_up() const { return impl_->hung; }

bool VirtualPrinter::armed() const {
  impl_->catch_up();
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->armed_locked();
}

Outcome VirtualPrinter::swipe(const Tracks& tracks, Pieces pieces) {
  const Bytes packet = plain_packet(tracks);
  if (packet.empty()) return {false, "no track given"};
  return impl_->send_packet(packet, pieces,
                            std::string("plain packet '") + static_cast<char>(packet[1]) + "', " +
                                describe_tracks(tracks));
}

Outcome VirtualPrinter::swipe_enciphered(const std::array<uint8_t, 4>& header, const Bytes& payload,
                                         Pieces pieces) {
  return impl_->send_packet(enciphered_packet(header, payload), pieces,
                            "enciphered packet, header " + hex_bytes(header.data(), 4) +
                                ", payload " + std::to_string(payload.size()) + " bytes");
}

Outcome VirtualPrinter::swipe_full(std::string_view text, Pieces pieces) {
  const Bytes packet = full_track_packet(text);
  return impl_->send_packet(packet, pieces, "full-track packet, card " + masked_card_number(text));
}

Outcome VirtualPrinter::swipe_raw(const Bytes& packet, Pieces pieces) {
  // The bytes may hold card data: only their count goes to the log.
  return impl_->send_packet(packet, pieces, "raw packet");
}

Bytes VirtualPrinter::received() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->received;
}

size_t VirtualPrinter::received_size() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->received_count;
}

std::vector<std::string> VirtualPrinter::log_lines() const {
  // Flush a pending text run first, so that what has arrived is in the log.
  impl_->run_on_thread([this] { impl_->interpreter.flush(); });
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->log_store;
}

void VirtualPrinter::add_log_line(const std::string& line) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->add_log(line);
}

void VirtualPrinter::clear_record() {
  impl_->run_on_thread([this] { impl_->interpreter.flush(); });
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->received.clear();
  impl_->received_count = 0;
  impl_->log_store.clear();
}

bool VirtualPrinter::wait_until(const std::function<bool()>& done, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(impl_->note_mu);
      seen = impl_->generation;
    }
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::unique_lock<std::mutex> lock(impl_->note_mu);
    impl_->note_cv.wait_for(lock, std::min<Clock::duration>(deadline - now, milliseconds(20)),
                            [&] { return impl_->generation != seen; });
  }
}

bool VirtualPrinter::wait_armed(bool want, milliseconds timeout) const {
  return wait_until([&] { return armed() == want; }, timeout);
}

bool VirtualPrinter::write_png(const std::string& path) {
  if (!impl_->options.write_png) return false;
  // The page drawn from everything the host has written so far, not only what the printer's
  // thread happened to have read when the command came.
  impl_->catch_up();
  bool ok = false;
  impl_->run_on_thread([&] {
    impl_->interpreter.flush();
    ok = impl_->options.write_png(path);
  });
  return ok;
}

Outcome VirtualPrinter::cut_page() {
  Outcome outcome{true, "paper cut"};
  impl_->run_on_thread([&] {
    impl_->interpreter.flush();
    if (impl_->paper_was_out) {
      outcome = {false, "no paper to cut (paper end)"};
      return;
    }
    impl_->log("control: paper cut by hand");
    if (impl_->options.paper) impl_->options.paper->cut(false);
    impl_->page_finished();
  });
  impl_->notify();
  return outcome;
}

size_t VirtualPrinter::pages_finished() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->pages.size();
}

std::optional<PaperPage> VirtualPrinter::page(size_t index) const {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (index < impl_->pages.size()) return impl_->pages[index];
    if (index > impl_->pages.size() || !impl_->options.keep_pages) return std::nullopt;
  }
  // The page in progress: drawn on the printer's thread, with what has been read so far.
  PaperPage out;
  bool current = false;
  impl_->run_on_thread([&] {
    impl_->interpreter.flush();
    std::unique_lock<std::mutex> lock(impl_->mu);
    current = index == impl_->pages.size();
    if (!current) return;
    out.log = impl_->page_log;
    if (impl_->page_log_left_out > 0)
      out.log.push_back("(" + std::to_string(impl_->page_log_left_out) + " more lines)");
    lock.unlock();
    if (impl_->options.page_png) out.png = impl_->options.page_png(false);
  });
  if (!current) return page(index);  // a page was finished meanwhile
  return out;
}

uint64_t VirtualPrinter::changes() const {
  std::lock_guard<std::mutex> lock(impl_->note_mu);
  return impl_->generation;
}

std::string VirtualPrinter::state_text() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Impl& m = *impl_;
  const Profile& p = m.profile;
  std::string s = "version \"" + p.version + "\" (firmware " +
                  std::to_string(firmware_number(p.version)) + "), reader type " +
                  type_text(p.msr_type) + ", option " + std::to_string(p.msr_option) + ", reader " +
                  (m.armed_locked() ? "armed" : "not armed");
  s += std::string(", cover ") + (p.cover_open ? "open" : "closed");
  s += std::string(", paper ") + (p.paper_end ? "end" : p.paper_near_end ? "near-end" : "ok");
  s += std::string(", error ") + (p.error ? "on" : "off");
  if (p.battery >= '0' && p.battery <= '9')
    s += std::string(", battery ") + static_cast<char>(p.battery);
  else
    s += ", battery byte " + hex_bytes(&p.battery, 1);
  s += ", silent " + kinds_text(m.silent) + ", garble " + kinds_text(m.garble) + ", short " +
       kinds_text(m.short_reply) + ", delay " + std::to_string(m.delay.count()) + " ms, split " +
       std::to_string(m.split_pieces) + ", throttle " +
       (m.throttle ? std::to_string(m.throttle) + " bytes/s" : std::string("off"));
  if (m.hung) s += ", hung up";
  if (m.tcp) s += ", tcp " + m.tcp->address();
  s += ", received " + std::to_string(m.received_count) + " bytes";
  return s;
}

}  // namespace zev::sim
