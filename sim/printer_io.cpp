// SPDX-License-Identifier: MIT
// The virtual printer's I/O thread: it polls the pseudo-terminal, the TCP port and its wake
// pipe, reads what the host sends into the interpreter, writes the replies and card packets
// due on their link, runs the tasks posted to it, and throttles the line when asked.
#include <poll.h>
#include <sys/ioctl.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <future>

#include "sim/virtual_printer_impl.h"

namespace zev::sim {
namespace {

// Bound of the in-memory record of received bytes of a long-running printer.
constexpr size_t kMaxReceived = 64u << 20;

// A text run of the interpreter is ended when the line has been quiet this long.
constexpr milliseconds kQuietRun{30};

// "30 s", "0.5 s".
std::string seconds_text(milliseconds d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(d.count()) / 1000);
  return buf;
}

}  // namespace

void VirtualPrinter::Impl::hang_up_pty() {
  if (pty) pty->hang_up();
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
  tcp_active = Clock::now();
  add_log("tcp: connection from " + peer);
}

void VirtualPrinter::Impl::drop_tcp(const std::string& why) {
  // A job cut off in the middle leaves nothing half-read for the next connection; a command
  // half-read from the pseudo-terminal is not the client's and stays.
  if (feeding == kTcp) interpreter.finish();
  tcp->drop_client();
  {
    std::lock_guard<std::mutex> lock(mu);
    clear_output(kTcp);
    tcp_overflow = false;
    add_log("tcp: connection from " + tcp_peer + " " + why);
  }
  end_job();
#if defined(__GLIBC__)
  // What the client's replies took goes back to the system, not only to the heap.
  malloc_trim(0);
#endif
}

void VirtualPrinter::Impl::clear_output(Link link) {
  out[link].clear();
  out[link].shrink_to_fit();
  queued[link] = 0;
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

void VirtualPrinter::Impl::run() {
#if defined(__linux__)
  // A throttled line wakes at the moment a byte would have come; the default slack of 50 us
  // on each timed wake is a good part of a short receipt's line time.
  prctl(PR_SET_TIMERSLACK, 1UL);
#endif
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
    Clock::duration timeout = milliseconds(200);
    auto shorten = [&](Clock::duration d) {
      timeout = std::min(timeout, std::max(d, Clock::duration::zero()));
    };
    for (Link link : {kPty, kTcp}) {
      if (!next_due[link]) continue;
      output_due[link] = *next_due[link] <= now;
      if (!output_due[link]) shorten(*next_due[link] - now);
    }
    // A client that has neither sent nor taken a byte for the idle time is dropped.
    if (tcp && tcp->client_fd() >= 0 && options.tcp_idle > milliseconds(0)) {
      const auto idle = now - tcp_active;
      if (idle >= options.tcp_idle) {
        drop_tcp("dropped: idle for " + seconds_text(options.tcp_idle));
        continue;
      }
      shorten(options.tcp_idle - idle);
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
    // Throttling: the bytes the host has written are read no sooner than a serial line of
    // that speed would have carried them, counted from when they began to wait after a quiet
    // line: the line holds no credit for the time it was idle. The loop wakes for each
    // millisecond's worth, or for the last bytes waiting, at the moment they would have come.
    size_t allowed = 4096;
    bool wait_for_input = false;  // throttled and quiet: woken by the next bytes, none read
    if (bytes_per_second > 0) {
      const size_t waiting = bytes_waiting(kPty) + bytes_waiting(kTcp);
      if (waiting == 0) {
        line_idle = true;
        allowed = 0;
        wait_for_input = true;
      } else {
        if (line_idle) line_time = now;
        line_idle = false;
        const double rate = bytes_per_second;
        const double carried = std::chrono::duration<double>(now - line_time).count() * rate;
        const double wanted = static_cast<double>(
            std::min(waiting, std::max<size_t>(1, static_cast<size_t>(bytes_per_second) / 1000)));
        allowed = carried >= wanted ? std::min<size_t>(static_cast<size_t>(carried), 4096) : 0;
        if (allowed == 0)
          shorten(line_time - now +
                  std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(wanted / rate)));
      }
    }

    // The wake pipe, the two links and, while no client is connected, the TCP listener.
    pollfd fds[4] = {{wake_pipe[0], POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
    for (Link link : {kPty, kTcp}) {
      fds[1 + link].fd = link_fd(link);
      fds[1 + link].events = static_cast<short>((allowed > 0 || wait_for_input ? POLLIN : 0) |
                                                (output_due[link] ? POLLOUT : 0));
    }
    if (tcp && tcp->client_fd() < 0) fds[3] = {tcp->listen_fd(), POLLIN, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    const timespec wait_for{static_cast<time_t>(ns / 1000000000),
                            static_cast<long>(ns % 1000000000)};
    const int r = ppoll(fds, 4, &wait_for, nullptr);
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
      // On a quiet throttled line, readable with nothing waiting is the end of the stream.
      const size_t may_read =
          wait_for_input && (ev & POLLIN) && bytes_waiting(link) == 0 ? 1 : allowed;
      const ssize_t got = (ev & POLLIN) && may_read > 0 ? read_input(link, may_read) : 0;
      if (got < 0 && link == kTcp) {
        drop_tcp("closed");
        continue;
      }
      if (got > 0 && bytes_per_second > 0) {
        allowed -= std::min(allowed, static_cast<size_t>(got));
        line_time += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(got / static_cast<double>(bytes_per_second)));
      }
      if (link == kTcp && tcp_overflow) {
        drop_tcp("dropped: over " + std::to_string(kMaxUnreadReplyBytes >> 20) +
                 " MiB of replies unread");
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

size_t VirtualPrinter::Impl::bytes_waiting(Link link) const {
  int n = 0;
  return link_fd(link) >= 0 && ioctl(link_fd(link), FIONREAD, &n) == 0 && n > 0
             ? static_cast<size_t>(n)
             : 0;
}

ssize_t VirtualPrinter::Impl::read_input(Link link, size_t allowed) {
  uint8_t buf[4096];
  const ssize_t n = read(link_fd(link), buf, std::min(allowed, sizeof buf));
  if (n <= 0) {
    // A TCP client that has gone (end of stream, reset) is done; nothing waiting is not.
    return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
  }
  last_input = Clock::now();
  if (link == kTcp) tcp_active = last_input;
  {
    std::lock_guard<std::mutex> lock(mu);
    received_count += static_cast<size_t>(n);
    if (options.keep_records) {
      if (received.size() + static_cast<size_t>(n) > kMaxReceived)
        received.erase(received.begin(), received.begin() + kMaxReceived / 2);
      received.insert(received.end(), buf, buf + n);
    }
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
  return n;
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
      queued[link] -= static_cast<size_t>(n);
      if (link == kTcp && n > 0) tcp_active = now;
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
      if (read_input(kPty, 4096) <= 0) break;
    }
  });
}

}  // namespace zev::sim
