// SPDX-License-Identifier: MIT
// The virtual printer's network port: a TCP listener, as receipt printers offer on port 9100,
// that serves one connection at a time; later ones wait in the listener's queue.
#pragma once

#include <string>

namespace zev::sim {

// A socket listening on exactly "HOST:PORT" (the host in brackets when it holds colons, port 0
// for any free port), non-blocking and closed on exec. Throws std::runtime_error for a bad
// address or when binding fails.
struct Listener {
  int fd = -1;
  std::string address;  // as bound, with the port chosen ("127.0.0.1:40123")
  int port = 0;
  bool loopback = false;  // 127.0.0.0/8 or ::1: reachable from this machine only
};
Listener listen_on(const std::string& address, int backlog);

class TcpPort {
 public:
  // The address the printer listens on when --tcp comes without one.
  static constexpr const char* kDefaultAddress = "127.0.0.1:9100";

  // Listens on "HOST:PORT" ("[::1]:9100" for IPv6; port 0 picks a free port). Only that
  // address is bound. Throws std::runtime_error for a bad address or when binding fails.
  explicit TcpPort(const std::string& address);
  ~TcpPort();
  TcpPort(const TcpPort&) = delete;
  TcpPort& operator=(const TcpPort&) = delete;

  // The address bound, with the port chosen ("127.0.0.1:40123").
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  // The listener; polled only while no client is connected, so that later ones wait.
  int listen_fd() const { return listen_; }
  // The connected client, non-blocking; -1 when none.
  int client_fd() const { return client_; }
  // Takes the next waiting connection when none is open; its peer's address in `peer`.
  bool accept_client(std::string& peer);
  void drop_client();

 private:
  int listen_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::string address_;
};

}  // namespace zev::sim
