// SPDX-License-Identifier: MIT
// The control socket of the virtual printer: a Unix-domain stream socket served by one thread
// that reads command lines from its clients and writes one answer line for each.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sim/control.h"
#include "sim/virtual_printer.h"

namespace zev::sim {
namespace {

// A line longer than this is answered with an error and dropped, so that a client cannot grow
// the buffer without bound.
constexpr size_t kMaxLine = 16384;

struct Client {
  int fd;
  std::string in;
  bool overlong = false;
};

bool send_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

struct ControlSocket::Impl {
  VirtualPrinter& printer;
  std::string path;
  std::function<void()> on_quit;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::thread thread;
  std::vector<Client> clients;

  Impl(VirtualPrinter& p, std::string socket_path, std::function<void()> quit)
      : printer(p), path(std::move(socket_path)), on_quit(std::move(quit)) {}

  void serve();
  // Takes the bytes a client sent; false when the client is to be dropped.
  bool take(Client& c, const char* data, size_t n);
};

bool ControlSocket::Impl::take(Client& c, const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char ch = data[i];
    if (ch != '\n') {
      if (c.in.size() < kMaxLine)
        c.in += ch;
      else
        c.overlong = true;
      continue;
    }
    std::string answer;
    if (c.overlong)
      answer = "error: line longer than " + std::to_string(kMaxLine) + " bytes";
    else
      answer = run_control_command(printer, c.in, on_quit);
    c.in.clear();
    c.overlong = false;
    if (!send_all(c.fd, answer + "\n")) return false;
  }
  return true;
}

void ControlSocket::Impl::serve() {
  while (!stopping) {
    std::vector<pollfd> fds;
    fds.push_back({wake[0], POLLIN, 0});
    fds.push_back({listen_fd, POLLIN, 0});
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 500) < 0 && errno != EINTR) break;
    if (stopping) break;
    std::vector<Client> kept;
    for (size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      const short revents = fds[i + 2].revents;
      bool keep = true;
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0)
          keep = take(c, buf, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
          keep = false;
      }
      if (keep)
        kept.push_back(std::move(c));
      else
        ::close(c.fd);
    }
    clients = std::move(kept);
    // New clients join after the poll set of this turn has been handled.
    if (fds[1].revents & POLLIN) {
      // Non-blocking, so that a client that never reads its answers is dropped after a second
      // instead of holding up the server and its stop.
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) clients.push_back({fd, {}});
    }
  }
}

ControlSocket::ControlSocket(VirtualPrinter& printer, std::string path,
                             std::function<void()> on_quit)
    : impl_(std::make_unique<Impl>(printer, std::move(path), std::move(on_quit))) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (impl_->path.empty() || impl_->path.size() >= sizeof addr.sun_path)
    throw std::runtime_error("control socket path empty or too long: " + impl_->path);
  std::memcpy(addr.sun_path, impl_->path.c_str(), impl_->path.size() + 1);
  // A socket file left by an earlier run is replaced; any other file is left alone.
  struct stat st {};
  if (lstat(impl_->path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode))
      throw std::runtime_error(impl_->path + " exists and is not a socket");
    ::unlink(impl_->path.c_str());
  }
  impl_->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listen_fd < 0) throw std::runtime_error("socket: " + std::string(strerror(errno)));
  // Only the owner may connect: the commands change what the printer answers. The mode is set
  // before listen(), so no connection can come in while the socket is still open to others.
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(impl_->path.c_str(), 0600) != 0 || ::listen(impl_->listen_fd, 8) != 0 ||
      ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    const std::string why = strerror(errno);
    ::close(impl_->listen_fd);
    throw std::runtime_error("cannot serve " + impl_->path + ": " + why);
  }
  impl_->thread = std::thread([this] { impl_->serve(); });
}

ControlSocket::~ControlSocket() { stop(); }

const std::string& ControlSocket::path() const { return impl_->path; }

void ControlSocket::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->stopping = true;
  const char c = 1;
  [[maybe_unused]] ssize_t r = ::write(impl_->wake[1], &c, 1);
  impl_->thread.join();
  for (const Client& client : impl_->clients) ::close(client.fd);
  impl_->clients.clear();
  ::close(impl_->listen_fd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
  ::unlink(impl_->path.c_str());
}

}  // namespace zev::sim
