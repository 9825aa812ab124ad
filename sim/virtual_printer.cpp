// The virtual printer's state and I/O thread: it reads what the host sends on the
// pseudo-terminal or the TCP port, hands it to the ESC/POS interpreter, answers the queries
// from its profile on the link they came on and sends card packets.
#include "sim/virtual_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "sim/escpos_interpreter.h"
#include "sim/pty_line.h"
#include "sim/record_file.h"
#include "sim/tcp_port.h"

namespace zev::sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

// Bounds of the in-memory records of a long-running printer.
constexpr size_t kMaxReceived = 64u << 20;
constexpr size_t kMaxLogLines = 200000;

// A text run of the interpreter is ended when the line has been quiet this long.
constexpr milliseconds kQuietRun{30};

}  // namespace

struct VirtualPrinter::Impl : InterpreterHost {
  // The two ways in: replies go back on the link their query came on; card packets and
  // everything else go to the pseudo-terminal.
  enum Link { kPty = 0, kTcp = 1 };
  struct Chunk {
    Bytes bytes;
    Clock::time_point due;
    // For the later pieces of one reply or packet: the gap after the previous piece went out,
    // so that a late piece never closes up on the one before it.
    std::optional<milliseconds> after_previous;
  };

  explicit Impl(Options o);
  ~Impl() override { shutdown(); }

  void shutdown();
  void run();
  int link_fd(Link link) const;
  bool read_input(Link link, size_t allowed);  // false when nothing came
  // Reads what the host has already sent before a caller looks at the reader's state.
  void catch_up();
  void write_output(Link link);
  void close_pty();
  void accept_tcp();
  void drop_tcp(const std::string& why);
  void notify();
  void wake();
  void run_on_thread(const std::function<void()>& task);
  void add_log(const std::string& line);  // with mu held
  void enqueue(Link to, const Bytes& bytes, int pieces, milliseconds gap, milliseconds delay);
  bool armed_locked() const;
  void reply(ReplyKinds kind, Bytes bytes);  // with mu held: applies the faults, queues it
  std::string reader_command(DeviceRequest what, int arg);  // with mu held
  Outcome send_packet(const Bytes& bytes, Pieces pieces, const std::string& words);

  void log(std::string line) override {
    std::lock_guard<std::mutex> lock(mu);
    add_log(line);
  }
  void request(DeviceRequest what, int arg) override;

  Options options;
  mutable std::mutex mu;
  Profile profile;
  ReplyKinds silent = 0;
  ReplyKinds garble = 0;
  ReplyKinds short_reply = 0;
  milliseconds delay{0};
  int split_pieces = 1;
  milliseconds split_gap{20};
  int throttle = 0;  // bytes per second; 0 reads as fast as bytes come
  bool armed_by_command = false;
  bool reader_asked = false;  // ESC M I answered: readers that arm without a command are armed
  Bytes received;
  std::vector<std::string> log_store;
  std::deque<Chunk> out[2];  // by link
  std::deque<std::function<void()>> tasks;
  FILE* capture = nullptr;
  FILE* log_file = nullptr;
  std::unique_ptr<PtyLine> pty;  // the printer's thread uses it; null after stop
  std::string device;
  std::unique_ptr<TcpPort> tcp;  // with --tcp
  std::string tcp_peer;
  Link feeding = kPty;  // where the bytes being interpreted came from
  int wake_pipe[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::atomic<bool> hung{false};
  bool thread_done = false;  // with mu: tasks now run on the caller's thread
  bool shut = false;
  std::thread thread;
  std::thread::id thread_id;

  std::mutex note_mu;
  std::condition_variable note_cv;
  uint64_t generation = 0;

  Interpreter interpreter;
  Clock::time_point last_input = Clock::now();
  bool paper_was_out = false;
  double tokens = 0;
  Clock::time_point last_refill = Clock::now();
};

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
  for (auto& queue : out) queue.clear();
  if (capture) std::fclose(capture);
  if (log_file && log_file != stderr) std::fclose(log_file);
  capture = log_file = nullptr;
  for (int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void VirtualPrinter::Impl::close_pty() {
  if (pty) pty->close();
}

int VirtualPrinter::Impl::link_fd(Link link) const {
  if (link == kTcp) return tcp ? tcp->client_fd() : -1;
  return pty ? pty->fd() : -1;
}

void VirtualPrinter::Impl::accept_tcp() {
  std::string peer;
  if (!tcp || !tcp->accept_client(peer)) return;
  std::lock_guard<std::mutex> lock(mu);
  tcp_peer = peer;
  add_log("tcp: connection from " + peer);
}

void VirtualPrinter::Impl::drop_tcp(const std::string& why) {
  // A job cut off in the middle leaves nothing half-read for the next connection.
  interpreter.finish();
  tcp->drop_client();
  std::lock_guard<std::mutex> lock(mu);
  out[kTcp].clear();
  add_log("tcp: connection from " + tcp_peer + " " + why);
}

void VirtualPrinter::Impl::notify() {
  {
    std::lock_guard<std::mutex> lock(note_mu);
    ++generation;
  }
  note_cv.notify_all();
}

void VirtualPrinter::Impl::wake() {
  if (wake_pipe[1] < 0) return;
  const char c = 1;
  [[maybe_unused]] ssize_t r = write(wake_pipe[1], &c, 1);
}

void VirtualPrinter::Impl::run_on_thread(const std::function<void()>& task) {
  if (std::this_thread::get_id() == thread_id) {
    task();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  bool inline_now = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (thread_done) {
      inline_now = true;
    } else {
      tasks.push_back([task, done] {
        task();
        done->set_value();
      });
    }
  }
  if (inline_now) {
    task();
    return;
  }
  wake();
  future.wait();
}

void VirtualPrinter::Impl::add_log(const std::string& line) {
  // The in-memory records keep the newest part of a long run; the files keep everything.
  if (log_store.size() >= kMaxLogLines)
    log_store.erase(log_store.begin(), log_store.begin() + kMaxLogLines / 2);
  log_store.push_back(line);
  if (log_file) {
    std::fprintf(log_file, "%s\n", line.c_str());
    std::fflush(log_file);
  }
}

void VirtualPrinter::Impl::enqueue(Link to, const Bytes& bytes, int pieces, milliseconds gap,
                                   milliseconds wait) {
  const auto start = Clock::now() + std::max(wait, milliseconds(0));
  bool first = true;
  for (auto& piece : cut_in_pieces(bytes, pieces)) {
    if (first)
      out[to].push_back({std::move(piece), start, std::nullopt});
    else
      out[to].push_back(
          {std::move(piece), Clock::time_point::max(), std::max(gap, milliseconds(0))});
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
      case DeviceRequest::kCut:
        if (!options.png.empty()) png_writer = options.write_png;
        break;
      case DeviceRequest::kPaperSensor:
        reply(kStatusReply, {static_cast<uint8_t>((p.paper_near_end ? 0x03 : 0x00) |
                                                  (p.paper_end ? 0x0C : 0x00))});
        break;
      case DeviceRequest::kDrawerStatus:
        reply(kStatusReply, {0x00});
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
  if (png_writer && !png_writer(options.png)) log("  cannot write " + options.png);
}

void VirtualPrinter::Impl::run() {
  uint8_t drain[64];
  while (!stopping) {
    std::deque<std::function<void()>> todo;
    bool paper_out;
    int bytes_per_second;
    bool output_due[2] = {false, false};
    std::optional<Clock::time_point> next_due[2];
    {
      std::lock_guard<std::mutex> lock(mu);
      todo.swap(tasks);
    }
    // Tasks first: a setting changed through a task holds for everything read after it.
    for (auto& task : todo) task();
    {
      std::lock_guard<std::mutex> lock(mu);
      paper_out = profile.paper_end;
      bytes_per_second = throttle;
      for (Link link : {kPty, kTcp})
        if (!out[link].empty() && link_fd(link) >= 0) next_due[link] = out[link].front().due;
    }
    interpreter.set_paper_out(paper_out);
    if (paper_out != paper_was_out) {
      paper_was_out = paper_out;
      if (options.on_paper_end) options.on_paper_end(paper_out);
    }

    const auto now = Clock::now();
    int timeout_ms = 200;
    auto shorten = [&](Clock::duration d) {
      const auto ms = std::chrono::ceil<milliseconds>(std::max(d, Clock::duration::zero()));
      timeout_ms = std::min<int>(timeout_ms, static_cast<int>(ms.count()));
    };
    for (Link link : {kPty, kTcp}) {
      if (!next_due[link]) continue;
      output_due[link] = *next_due[link] <= now;
      if (!output_due[link]) shorten(*next_due[link] - now);
    }
    if (interpreter.has_pending_run()) {
      const auto quiet = now - last_input;
      if (quiet >= kQuietRun) {
        interpreter.flush();
        notify();
      } else {
        shorten(kQuietRun - quiet);
      }
    }
    // Throttling: a token bucket of bytes, refilled at the line speed, at most 20 ms worth.
    size_t allowed = 4096;
    if (bytes_per_second > 0) {
      const double rate = bytes_per_second;
      tokens = std::min(tokens + rate * std::chrono::duration<double>(now - last_refill).count(),
                        std::max(1.0, rate / 50));
      last_refill = now;
      allowed = static_cast<size_t>(tokens);
      if (allowed == 0)
        shorten(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>((1.0 - tokens) / rate)));
    } else {
      tokens = 0;
      last_refill = now;
    }

    // The wake pipe, the two links and, while no client is connected, the TCP listener.
    pollfd fds[4] = {{wake_pipe[0], POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
    for (Link link : {kPty, kTcp}) {
      fds[1 + link].fd = link_fd(link);
      fds[1 + link].events =
          static_cast<short>((allowed > 0 ? POLLIN : 0) | (output_due[link] ? POLLOUT : 0));
    }
    if (tcp && tcp->client_fd() < 0) fds[3] = {tcp->listen_fd(), POLLIN, 0};
    const int r = poll(fds, 4, timeout_ms);
    if (r < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN)
      while (read(wake_pipe[0], drain, sizeof drain) > 0) {
      }
    if (fds[3].revents & POLLIN) accept_tcp();
    for (Link link : {kPty, kTcp}) {
      const short ev = fds[1 + link].revents;
      if (fds[1 + link].fd < 0 || fds[1 + link].fd != link_fd(link)) continue;
      // Replies due go out before a client's end of stream is read, so that a client that
      // closes its side after a query still gets the answer.
      if ((ev & POLLOUT) && output_due[link]) write_output(link);
      if (link_fd(link) < 0) continue;
      if ((ev & POLLIN) && allowed > 0 && !read_input(link, allowed) && link == kTcp) {
        drop_tcp("closed");
        continue;
      }
      if (link == kTcp && (ev & (POLLHUP | POLLERR)) && !(ev & POLLIN) && link_fd(kTcp) >= 0)
        drop_tcp("lost");
      else if (link == kPty && (ev & (POLLHUP | POLLERR)) && !(ev & POLLIN))
        std::this_thread::sleep_for(milliseconds(5));
    }
  }
  interpreter.flush();
}

bool VirtualPrinter::Impl::read_input(Link link, size_t allowed) {
  uint8_t buf[4096];
  const ssize_t n = read(link_fd(link), buf, std::min(allowed, sizeof buf));
  if (n <= 0) {
    // A TCP client that has gone (end of stream, reset) is done; nothing waiting is not.
    return n < 0 && link == kTcp && (errno == EAGAIN || errno == EINTR);
  }
  last_input = Clock::now();
  tokens -= static_cast<double>(n);
  {
    std::lock_guard<std::mutex> lock(mu);
    if (received.size() + static_cast<size_t>(n) > kMaxReceived)
      received.erase(received.begin(), received.begin() + kMaxReceived / 2);
    received.insert(received.end(), buf, buf + n);
    if (capture) {
      std::fwrite(buf, 1, static_cast<size_t>(n), capture);
      std::fflush(capture);
    }
  }
  // Bytes of the other link mid-command would mix with these: a pending run is ended first.
  if (link != feeding) interpreter.flush();
  feeding = link;
  interpreter.feed(buf, static_cast<size_t>(n));
  notify();
  return true;
}

void VirtualPrinter::Impl::write_output(Link link) {
  const auto now = Clock::now();
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto& queue = out[link];
    while (!queue.empty() && queue.front().due <= now) {
      auto& chunk = queue.front();
      const ssize_t n =
          link == kTcp ? send(link_fd(link), chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL)
                       : write(link_fd(link), chunk.bytes.data(), chunk.bytes.size());
      if (n < 0) {
        lost = link == kTcp && errno != EAGAIN && errno != EINTR;
        break;
      }
      chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + n);
      if (!chunk.bytes.empty()) break;
      queue.pop_front();
      if (!queue.empty() && queue.front().after_previous) {
        queue.front().due = now + *queue.front().after_previous;
        queue.front().after_previous.reset();
      }
    }
  }
  if (lost) drop_tcp("lost");
  notify();
}

void VirtualPrinter::Impl::catch_up() {
  if (std::this_thread::get_id() == thread_id) return;  // inside the printer's own work
  run_on_thread([this] {
    // Unthrottled, everything the host has written so far is read now; a throttled line keeps
    // its speed.
    int bytes_per_second;
    {
      std::lock_guard<std::mutex> lock(mu);
      bytes_per_second = throttle;
    }
    while (link_fd(kPty) >= 0 && bytes_per_second == 0) {
      pollfd p{link_fd(kPty), POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      if (!read_input(kPty, 4096)) break;
    }
  });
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
    impl_->close_pty();
    impl_->out[Impl::kPty].clear();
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
  return impl_->received.size();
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
  bool ok = false;
  impl_->run_on_thread([&] {
    impl_->interpreter.flush();
    ok = impl_->options.write_png(path);
  });
  return ok;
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
  s += ", received " + std::to_string(m.received.size()) + " bytes";
  return s;
}

}  // namespace zev::sim
