// SPDX-License-Identifier: MIT
// The host's end of a virtual printer's pseudo-terminal (or TCP connection) for tests: opens
// the device in raw mode, writes commands and collects replies with a time limit, as the
// library's port does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zev::sim::host {

// How long a test waits for a reply that comes at once unless delayed: generous, for a
// loaded machine.
inline constexpr std::chrono::milliseconds kReply{1000};

using Bytes = std::vector<uint8_t>;

class HostLink {
 public:
  explicit HostLink(const std::string& device) {
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios tio{};
    if (tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  // Takes over a connected descriptor (a TCP client), made non-blocking here.
  struct Adopt {};
  HostLink(Adopt, int fd) : fd_(fd) {
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~HostLink() {
    if (fd_ >= 0) ::close(fd_);
  }
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // Writes every byte, waiting while the line is full; false when the line fails.
  bool send(const Bytes& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
    }
    return true;
  }
  bool send(std::initializer_list<uint8_t> bytes) { return send(Bytes(bytes)); }

  // Collects up to `wanted` bytes; gives up when `timeout` has passed without all of them.
  Bytes receive(size_t wanted, std::chrono::milliseconds timeout) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < wanted) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r <= 0) break;
      if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN)) {
        hung_up_ = true;
        break;
      }
      uint8_t buf[1024];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, wanted - out.size()));
      // End of file or EIO: the other end has closed the line.
      if (n == 0 || (n < 0 && errno == EIO)) {
        hung_up_ = true;
        break;
      }
      if (n > 0) {
        out.insert(out.end(), buf, buf + n);
        pieces_.push_back({std::chrono::steady_clock::now(), static_cast<size_t>(n)});
      }
    }
    return out;
  }

  // Bytes that arrive within `window`, however many.
  Bytes drain(std::chrono::milliseconds window) { return receive(SIZE_MAX, window); }

  struct Piece {
    std::chrono::steady_clock::time_point at;
    size_t size;
  };
  const std::vector<Piece>& pieces() const { return pieces_; }
  void clear_pieces() { pieces_.clear(); }
  bool hung_up() const { return hung_up_; }

 private:
  int fd_ = -1;
  bool hung_up_ = false;
  std::vector<Piece> pieces_;
};

}  // namespace zev::sim::host
