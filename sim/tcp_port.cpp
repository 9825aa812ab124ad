// SPDX-License-Identifier: MIT
// The TCP transport of the virtual printer: binding exactly the address asked for, accepting
// one client at a time, closing it.
#include "sim/tcp_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zev::sim {
namespace {

std::string text_of(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  const auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
  inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
  port = ntohs(in4->sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

bool is_loopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) >> 24) == 127;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
}

}  // namespace

Listener listen_on(const std::string& address, int backlog) {
  // HOST:PORT, the host in brackets when it holds colons.
  std::string host, port;
  const auto colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size())
    throw std::runtime_error("bad TCP address " + address + " (HOST:PORT expected)");
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
      port.size() > 5 || std::stoi(port) > 65535)
    throw std::runtime_error("bad TCP address " + address + " (HOST:PORT expected)");

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
    throw std::runtime_error("cannot resolve " + host + ": " + gai_strerror(rc));
  Listener l;
  std::string why = "no address for " + host;
  for (addrinfo* ai = found; ai != nullptr && l.fd < 0; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ai->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, backlog) == 0) {
      l.fd = fd;
      break;
    }
    why = "cannot listen on " + address + ": " + std::strerror(errno);
    ::close(fd);
  }
  freeaddrinfo(found);
  if (l.fd < 0) throw std::runtime_error(why);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(l.fd, reinterpret_cast<sockaddr*>(&bound), &len);
  l.address = text_of(reinterpret_cast<const sockaddr*>(&bound));
  l.port = std::stoi(l.address.substr(l.address.rfind(':') + 1));
  l.loopback = is_loopback(reinterpret_cast<const sockaddr*>(&bound));
  return l;
}

TcpPort::TcpPort(const std::string& address) {
  const Listener l = listen_on(address, 8);
  listen_ = l.fd;
  address_ = l.address;
  port_ = l.port;
}

TcpPort::~TcpPort() {
  drop_client();
  if (listen_ >= 0) ::close(listen_);
}

bool TcpPort::accept_client(std::string& peer) {
  if (client_ >= 0 || listen_ < 0) return false;
  sockaddr_storage from{};
  socklen_t len = sizeof from;
  const int fd =
      accept4(listen_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return false;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  client_ = fd;
  peer = text_of(reinterpret_cast<const sockaddr*>(&from));
  return true;
}

void TcpPort::drop_client() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
}

}  // namespace zev::sim
