// SPDX-License-Identifier: MIT
// The preview's HTTP server: one thread polls the listener and its connections, answers the
// page, each page's picture and log, the event stream and the buttons' actions, and closes
// every connection after its answer except the event streams.
#include "sim/http_preview.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sim/control.h"
#include "sim/tcp_port.h"
#include "sim/virtual_printer.h"

namespace zev::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Connections served at once; more wait in the listener's queue.
constexpr size_t kMaxConnections = 32;
// A request's head and body; larger ones are refused.
constexpr size_t kMaxHead = 16384;
constexpr size_t kMaxBody = 4096;
// An answer or event stream that its client leaves unread beyond this is dropped.
constexpr size_t kMaxUnsent = 64u << 20;
// A connection that has not sent its whole request in this time is closed.
constexpr milliseconds kRequestTime{10000};
// Events go out at most this often; a comment line keeps a quiet stream open.
constexpr milliseconds kEventGap{100};
constexpr milliseconds kKeepAlive{15000};

// The card every test swipe sends: public test data, never a real card.
const char kTestSwipe[] =
    "swipe --track1 %B4111111111111111^TEST/CARD^2812101000000000000000000? "
    "--track2 ;4111111111111111=28121010000000000000?";

struct Connection {
  int fd = -1;
  std::string in;
  std::string out;
  bool events = false;   // an event stream, kept open
  bool closing = false;  // closed once `out` is sent
  Clock::time_point opened = Clock::now();
  Clock::time_point last_event{};
  std::string last_state;
};

struct Request {
  std::string method, path, host, body;
  bool from_page = false;  // the page's own header, which no other site's page can send
};

std::string answer(int status, const char* reason, const std::string& type,
                   const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  out += "Content-Type: " + type + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out +=
      "Cache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
      "style-src 'unsafe-inline'; img-src 'self'; connect-src 'self'\r\n"
      "Connection: close\r\n\r\n";
  return out + body;
}

std::string text_answer(int status, const char* reason, const std::string& text) {
  return answer(status, reason, "text/plain; charset=utf-8", text + "\n");
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The request in `in` once its head and body have all come; nothing while they have not.
// `bad` is set for one that cannot be served.
std::optional<Request> parse_request(const std::string& in, std::string& bad) {
  const size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (in.size() > kMaxHead) bad = "request head too long";
    return std::nullopt;
  }
  Request r;
  size_t at = in.find("\r\n");
  const std::string first = in.substr(0, at);
  const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1 || first.compare(sp2 + 1, 5, "HTTP/") != 0) {
    bad = "bad request line";
    return std::nullopt;
  }
  r.method = first.substr(0, sp1);
  r.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t length = 0;
  while (at < end) {
    const size_t next = in.find("\r\n", at + 2);
    const std::string line = in.substr(at + 2, next - at - 2);
    at = next;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (name == "host") r.host = lower(value);
    if (name == "x-zev-preview") r.from_page = true;
    if (name == "content-length") {
      if (value.empty() || value.size() > 6 ||
          value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) > kMaxBody) {
        bad = "request body too long";
        return std::nullopt;
      }
      length = std::stoul(value);
    }
  }
  if (in.size() < end + 4 + length) return std::nullopt;
  r.body = in.substr(end + 4, length);
  const size_t query = r.path.find('?');
  if (query != std::string::npos) r.path.resize(query);
  return r;
}

// "/page/12.png" -> 12 with "png".
std::optional<size_t> page_number(const std::string& path, std::string& kind) {
  if (path.rfind("/page/", 0) != 0) return std::nullopt;
  const size_t dot = path.find('.', 6);
  if (dot == std::string::npos || dot == 6 || dot - 6 > 9) return std::nullopt;
  const std::string digits = path.substr(6, dot - 6);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  kind = path.substr(dot + 1);
  const size_t n = std::stoul(digits);
  if (n == 0) return std::nullopt;
  return n;
}

// The control command of a button; nothing for any other action.
std::optional<std::string> action_command(const std::string& action) {
  static const char* kFixed[][2] = {
      {"cover=open", "cover open"},
      {"cover=closed", "cover closed"},
      {"paper=ok", "paper ok"},
      {"paper=near-end", "paper near-end"},
      {"paper=end", "paper end"},
      {"swipe", kTestSwipe},
      {"cut", "cut"},
  };
  for (const auto& [name, command] : kFixed)
    if (action == name) return std::string(command);
  if (action.size() == 9 && action.rfind("battery=", 0) == 0 && action[8] >= '0' &&
      action[8] <= '9')
    return "battery " + action.substr(8);
  return std::nullopt;
}

}  // namespace

struct HttpPreview::Impl {
  VirtualPrinter& printer;
  Listener listener;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::vector<Connection> connections;
  std::thread thread;

  Impl(VirtualPrinter& p, const std::string& address, bool any_host)
      : printer(p), listener(listen_on(address, 16)) {
    if (!listener.loopback && !any_host) {
      ::close(listener.fd);
      throw std::runtime_error(address + " is not a loopback address (--http-any serves others)");
    }
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      ::close(listener.fd);
      throw std::runtime_error("cannot make a pipe");
    }
    thread = std::thread([this] { serve(); });
  }

  void serve();
  void accept_all();
  void take_request(Connection& c);
  std::string respond(const Request& r, Connection& c);
  std::string state_event();
  bool host_allowed(const std::string& host) const;
};

bool HttpPreview::Impl::host_allowed(const std::string& host) const {
  // On loopback only the names of this machine, so that a page of another site cannot reach
  // the preview through a name it has pointed at 127.0.0.1.
  if (!listener.loopback || host.empty()) return true;
  const std::string port = ":" + std::to_string(listener.port);
  for (const std::string& name :
       {listener.address, "localhost" + port, "127.0.0.1" + port, "[::1]" + port})
    if (host == name) return true;
  return false;
}

std::string HttpPreview::Impl::state_event() {
  const Profile p = printer.profile();
  std::string battery = std::string(1, static_cast<char>(p.battery));
  if (p.battery < '0' || p.battery > '9') battery = "?";
  return std::string("{\"pages\":") + std::to_string(printer.pages_finished()) +
         ",\"changes\":" + std::to_string(printer.changes()) + ",\"cover\":\"" +
         (p.cover_open ? "open" : "closed") + "\",\"paper\":\"" +
         (p.paper_end        ? "end"
          : p.paper_near_end ? "near-end"
                             : "ok") +
         "\",\"battery\":\"" + battery + "\",\"armed\":" + (printer.armed() ? "true" : "false") +
         "}";
}

std::string HttpPreview::Impl::respond(const Request& r, Connection& c) {
  if (!host_allowed(r.host)) return text_answer(403, "Forbidden", "unknown host " + r.host);
  if (r.method == "GET" && r.path == "/")
    return answer(200, "OK", "text/html; charset=utf-8", kPreviewPage);
  if (r.method == "GET" && r.path == "/events") {
    c.events = true;
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\n\r\nretry: 1000\n\n";
  }
  std::string kind;
  if (const auto n = page_number(r.path, kind); r.method == "GET" && n) {
    const auto page = printer.page(*n - 1);
    if (!page || (kind != "png" && kind != "log"))
      return text_answer(404, "Not Found", "no page " + r.path);
    if (kind == "log") {
      std::string text;
      for (const std::string& line : page->log) text += line + "\n";
      return answer(200, "OK", "text/plain; charset=utf-8", text);
    }
    if (page->png.empty()) return text_answer(410, "Gone", "picture dropped to save memory");
    return answer(200, "OK", "image/png", std::string(page->png.begin(), page->png.end()));
  }
  if (r.path == "/action") {
    if (r.method != "POST") return text_answer(405, "Method Not Allowed", "POST only");
    // Only the page itself sends this header; a form on another site cannot.
    if (!r.from_page) return text_answer(403, "Forbidden", "not from the preview page");
    const auto command = action_command(r.body);
    if (!command) return text_answer(400, "Bad Request", "unknown action " + r.body);
    std::string said = run_control_command(printer, *command);
    if (said.rfind("error: ", 0) == 0)
      said = (r.body == "swipe" ? "test card not sent: " : "not done: ") + said.substr(7);
    return text_answer(200, "OK", said);
  }
  return text_answer(404, "Not Found", "nothing at " + r.path);
}

void HttpPreview::Impl::take_request(Connection& c) {
  std::string bad;
  const auto r = parse_request(c.in, bad);
  if (!r && bad.empty()) return;
  c.in.clear();
  c.closing = true;
  c.out = r ? respond(*r, c) : text_answer(400, "Bad Request", bad);
  if (c.events) c.closing = false;
}

void HttpPreview::Impl::accept_all() {
  while (connections.size() < kMaxConnections) {
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    Connection c;
    c.fd = fd;
    connections.push_back(std::move(c));
  }
}

void HttpPreview::Impl::serve() {
  while (!stopping) {
    std::vector<pollfd> fds;
    fds.push_back({wake[0], POLLIN, 0});
    fds.push_back({connections.size() < kMaxConnections ? listener.fd : -1, POLLIN, 0});
    for (const Connection& c : connections)
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    const bool streaming =
        std::any_of(connections.begin(), connections.end(), [](auto& c) { return c.events; });
    if (poll(fds.data(), fds.size(), streaming ? static_cast<int>(kEventGap.count()) : 1000) < 0 &&
        errno != EINTR)
      break;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(wake[0], drain, sizeof drain) > 0) {
      }
    }
    const size_t known = connections.size();
    if (fds[1].revents & POLLIN) accept_all();
    const auto now = Clock::now();
    std::string event;  // made once for every stream that is due
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      const short ev = i < known ? fds[2 + i].revents : 0;
      bool gone = (ev & (POLLERR | POLLHUP)) != 0;
      if (!gone && (ev & POLLIN)) {
        char buf[4096];
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone = true;
        // What an event stream's client sends after its request is of no interest.
        if (n > 0 && !c.events && !c.closing) {
          c.in.append(buf, static_cast<size_t>(n));
          take_request(c);
        }
      }
      if (!gone && c.events && now - c.last_event >= kEventGap) {
        if (event.empty()) event = state_event();
        if (event != c.last_state) {
          c.out += "data: " + event + "\n\n";
          c.last_state = event;
          c.last_event = now;
        } else if (now - c.last_event >= kKeepAlive) {
          c.out += ": still here\n\n";
          c.last_event = now;
        }
      }
      if (!gone && !c.out.empty()) {
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) c.out.erase(0, static_cast<size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) gone = true;
      }
      if (c.closing && c.out.empty()) gone = true;
      if (c.out.size() > kMaxUnsent) gone = true;
      if (!c.events && !c.closing && now - c.opened > kRequestTime) gone = true;
      if (gone) {
        ::close(c.fd);
        c.fd = -1;
      }
    }
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const Connection& c) { return c.fd < 0; }),
                      connections.end());
  }
}

HttpPreview::HttpPreview(VirtualPrinter& printer, const std::string& address, bool any_host)
    : impl_(std::make_unique<Impl>(printer, address, any_host)) {}

HttpPreview::~HttpPreview() { stop(); }

const std::string& HttpPreview::address() const { return impl_->listener.address; }

int HttpPreview::port() const { return impl_->listener.port; }

void HttpPreview::stop() {
  if (impl_->listener.fd < 0) return;
  impl_->stopping = true;
  const char c = 1;
  [[maybe_unused]] ssize_t r = write(impl_->wake[1], &c, 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  for (Connection& conn : impl_->connections) ::close(conn.fd);
  impl_->connections.clear();
  ::close(impl_->listener.fd);
  impl_->listener.fd = -1;
  for (int& fd : impl_->wake) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace zev::sim
