// SPDX-License-Identifier: MIT
// The virtual printer's TCP port on loopback: status replies on the connection that asked, one
// connection at a time with the next one waiting, a client that vanishes mid-job dropped
// cleanly, one that never reads dropped with the program's memory back at its level, and only
// the address asked for bound.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "sim/tcp_port.h"
#include "sim/tests/host_link.h"
#include "sim/tests/program.h"
#include "sim/virtual_printer.h"

namespace zev::sim {
namespace {

using host::HostLink;
using std::chrono::milliseconds;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

using host::kReply;

VirtualPrinter::Options on_loopback() {
  VirtualPrinter::Options o;
  o.tcp = "127.0.0.1:0";  // a free port: tests run in parallel
  return o;
}

// A blocking socket connected to the port on loopback, or -1; with `receive_buffer`, it holds
// only about that much.
int connected_socket(int port, int receive_buffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && receive_buffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A client on loopback, as connected_socket() makes it.
std::unique_ptr<HostLink> connect_to(int port, int receive_buffer = 0) {
  const int fd = connected_socket(port, receive_buffer);
  return fd < 0 ? nullptr : std::make_unique<HostLink>(HostLink::Adopt{}, fd);
}

bool logged(const VirtualPrinter& p, const std::string& text) {
  for (const std::string& line : p.log_lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(Tcp, AnswersStatusQueriesOnTheConnectionThatAsked) {
  Profile profile;
  profile.paper_near_end = true;
  VirtualPrinter::Options o = on_loopback();
  o.profile = profile;
  VirtualPrinter printer(o);
  EXPECT_THAT(printer.tcp_address(), ::testing::StartsWith("127.0.0.1:"));
  ASSERT_GT(printer.tcp_port(), 0);
  auto client = connect_to(printer.tcp_port());
  ASSERT_NE(client, nullptr);
  HostLink pty(printer.device_path());
  struct Row {
    Bytes query, reply;
    const char* what;
  };
  const Row rows[] = {
      {{0x10, 0x04, 0x01}, {0x12}, "DLE EOT 1 printer status"},
      {{0x10, 0x04, 0x04}, {0x1E}, "DLE EOT 4 paper sensor: near end"},
      {{0x1D, 0x72, 0x01}, {0x03}, "GS r 1 paper sensor: near end"},
      {{0x1D, 0x72, 0x32}, {0x00}, "GS r 50 drawer"},
      {{0x1D, 0x49, 0x43}, {'_', 'Z', 'E', 'V', '-', 'M', 'P', '5', '8', 0x00}, "GS I 67 model"},
      {{0x1D, 0x49, 0x02}, {0x02}, "GS I 2 type"},
      {{0x1D, 0x49, 0x41}, {'_', 'V', 'E', 'R', ' ', 'V', '1', '.', '0', '0', 0x00}, "GS I A"},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(client->send(r.query)) << r.what;
    EXPECT_THAT(client->receive(r.reply.size(), kReply), ElementsAreArray(r.reply)) << r.what;
  }
  // Nothing of it went to the pseudo-terminal, and the pseudo-terminal still answers itself.
  EXPECT_TRUE(pty.drain(milliseconds(50)).empty());
  ASSERT_TRUE(pty.send({0x10, 0x04, 0x01}));
  EXPECT_THAT(pty.receive(1, kReply), ElementsAreArray(Bytes{0x12}));
  EXPECT_TRUE(client->drain(milliseconds(50)).empty());
}

TEST(Tcp, OneConnectionAtATimeAndAVanishedClientIsDroppedCleanly) {
  VirtualPrinter printer(on_loopback());
  auto first = connect_to(printer.tcp_port());
  auto second = connect_to(printer.tcp_port());  // accepted by the kernel, waits for its turn
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(first->send({0x10, 0x04, 0x01}));
  EXPECT_EQ(first->receive(1, kReply).size(), 1u);
  ASSERT_TRUE(second->send({0x10, 0x04, 0x02}));
  EXPECT_TRUE(second->receive(1, milliseconds(200)).empty()) << "the second must wait";
  // The first vanishes in the middle of a raster image.
  ASSERT_TRUE(first->send({'j', 'o', 'b', 0x1D, 0x76, 0x30, 0x00, 0x10, 0x00, 0x10, 0x00, 0xFF}));
  first.reset();
  // The second is served now; its query is read on its own, not as the raster's data.
  EXPECT_THAT(second->receive(1, kReply), ElementsAreArray(Bytes{0x12}));
  EXPECT_TRUE(printer.wait_until([&] { return logged(printer, "closed"); }, kReply));
  EXPECT_TRUE(logged(printer, "unfinished command 1D 76 30"));
  EXPECT_TRUE(logged(printer, "text \"job\""));
}

TEST(Tcp, AClientThatComesAndGoesLeavesThePseudoTerminalsCommandWhole) {
  VirtualPrinter printer(on_loopback());
  HostLink pty(printer.device_path());
  // Half a raster image of 1 x 4 bytes on the pseudo-terminal...
  ASSERT_TRUE(pty.send({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x04, 0x00, 0xFF, 0xFF}));
  ASSERT_TRUE(printer.wait_until([&] { return printer.received_size() == 10; }, kReply));
  // ...a TCP client that sends nothing and leaves...
  ASSERT_NE(connect_to(printer.tcp_port()), nullptr);
  ASSERT_TRUE(printer.wait_until([&] { return logged(printer, "closed"); }, kReply));
  // ...and the rest of the image: one command, followed by a query read as one.
  ASSERT_TRUE(pty.send({0xFF, 0xFF, 0x10, 0x04, 0x01}));
  EXPECT_THAT(pty.receive(1, kReply), ElementsAreArray(Bytes{0x12}));
  EXPECT_TRUE(logged(printer, "GS v 0 1 x 4 (8 x 4 dots)"));
  EXPECT_FALSE(logged(printer, "unfinished command"));
}

TEST(Tcp, AClientThatClosesItsSideAfterAQueryStillGetsTheAnswer) {
  VirtualPrinter printer(on_loopback());
  for (int round = 0; round < 3; ++round) {
    const int fd = connected_socket(printer.tcp_port());
    ASSERT_GE(fd, 0);
    const uint8_t query[] = {0x10, 0x04, 0x01};
    ASSERT_EQ(write(fd, query, sizeof query), 3);
    shutdown(fd, SHUT_WR);
    HostLink client(HostLink::Adopt{}, fd);
    EXPECT_THAT(client.receive(1, kReply), ElementsAreArray(Bytes{0x12})) << round;
  }
}

TEST(Tcp, AClientThatHoldsTheConnectionIdleIsDroppedAndTheNextServed) {
  VirtualPrinter::Options o = on_loopback();
  o.tcp_idle = milliseconds(300);
  VirtualPrinter printer(o);
  // The first sends a byte now and then for twice the idle time: it stays.
  auto first = connect_to(printer.tcp_port());
  ASSERT_NE(first, nullptr);
  auto second = connect_to(printer.tcp_port());
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->send({0x10, 0x04, 0x01}));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(first->send({'.'}));
    std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_TRUE(first->send({0x10, 0x04, 0x01}));
  EXPECT_EQ(first->receive(1, kReply).size(), 1u) << "a client that sends is not idle";
  EXPECT_TRUE(second->drain(milliseconds(0)).empty()) << "the second waits meanwhile";
  // Then it sends nothing more: after the idle time it is dropped, and the second is served.
  const auto quiet = std::chrono::steady_clock::now();
  EXPECT_THAT(second->receive(1, milliseconds(3000)), ElementsAreArray(Bytes{0x12}));
  EXPECT_GE(std::chrono::steady_clock::now() - quiet, milliseconds(250));
  EXPECT_TRUE(logged(printer, "dropped: idle for 0.3 s"));
  EXPECT_TRUE(first->drain(milliseconds(500)).empty());
  EXPECT_TRUE(first->hung_up()) << "the idle client's connection is closed";
}

#if defined(ZEV_VIRTUAL_PRINTER_EXE)
// The sanitizers' allocators keep freed memory (AddressSanitizer in quarantine, ThreadSanitizer in
// its own caches): the process does not shrink there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFreedMemoryReturns = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kFreedMemoryReturns = false;
#else
constexpr bool kFreedMemoryReturns = true;
#endif
#else
constexpr bool kFreedMemoryReturns = true;
#endif

// What a process holds in memory (VmRSS), in KiB; 0 when it cannot be read.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// The last `bytes` of a file.
std::string file_tail(const std::string& path, std::streamoff bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size <= 0) return "";
  in.seekg(std::max<std::streamoff>(0, size - bytes));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RemovedAtEnd {
  std::string path;
  ~RemovedAtEnd() { unlink(path.c_str()); }
};

// Polls `done` every 20 ms until it holds or the time runs out; true when it held.
bool eventually(const std::function<bool()>& done, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

TEST(Tcp, AClientThatNeverReadsItsRepliesIsDroppedAndTheProgramsMemoryGoesBack) {
  // The program as it is run, its log in a file; the longest version reply there is: a query
  // of 3 bytes asks for 40.
  const std::string log =
      ::testing::TempDir() + "/zev_sim_tcp_flood_" + std::to_string(getpid()) + ".log";
  test::Program program(
      {"--tcp", "127.0.0.1:0", "--log", log, "--version-text", std::string(39, 'V')});
  int port = 0;
  while (port == 0) {
    const std::string line = program.line();
    if (line.empty()) break;
    if (line.rfind("ZEV_VIRTUAL_PRINTER_TCP=", 0) == 0)
      port = std::atoi(line.c_str() + line.rfind(':') + 1);
  }
  ASSERT_GT(port, 0) << "the program did not say where it listens";
  const RemovedAtEnd removed{log};

  // A first client that asks and leaves: the level is the one of a program that has served.
  {
    auto first = connect_to(port);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->send({0x10, 0x04, 0x01}));
    ASSERT_EQ(first->receive(1, kReply).size(), 1u);
  }
  ASSERT_TRUE(
      eventually([&] { return file_tail(log, 4096).find(" closed\n") != std::string::npos; },
                 milliseconds(5000)));
  const long before = resident_kib(program.pid);
  ASSERT_GT(before, 0);

  // Then one that never reads: 200000 status queries, each logged, then version queries until
  // the printer drops it, at most 1000000 of them (40 MB of replies, far more than the sockets
  // hold).
  const int fd = connected_socket(port, 4096);
  ASSERT_GE(fd, 0);
  const timeval send_limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  constexpr int kBatch = 10000;
  Bytes status, version;
  for (int i = 0; i < kBatch; ++i) {
    status.insert(status.end(), {0x10, 0x04, 0x01});
    version.insert(version.end(), {0x1D, 0x49, 0x41});
  }
  bool dropped = false;
  for (int batch = 0; batch < 120 && !dropped; ++batch) {
    const Bytes& queries = batch < 20 ? status : version;
    for (size_t at = 0; at < queries.size() && !dropped;) {
      const ssize_t n = send(fd, queries.data() + at, queries.size() - at, MSG_NOSIGNAL);
      if (n > 0) at += static_cast<size_t>(n);
      dropped = n < 0 && errno != EINTR;
    }
  }
  // The printer reads what the sockets took at its own pace: the client stays until dropped.
  EXPECT_TRUE(eventually(
      [&] {
        return file_tail(log, 4096).find("dropped: over 1 MiB of replies unread") !=
               std::string::npos;
      },
      milliseconds(60000)))
      << "the printer kept a client that never read";
  close(fd);
  if (kFreedMemoryReturns) {
    long after = 0;
    // Within 2 MiB of the level before, loose enough for the allocator, soon after the drop.
    EXPECT_TRUE(eventually([&] { return (after = resident_kib(program.pid)) - before < 2 * 1024; },
                           milliseconds(3000)))
        << "KiB before the flood " << before << ", after the client was dropped " << after;
  }
  // The next client is served as usual.
  auto next = connect_to(port);
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(next->send({0x10, 0x04, 0x01}));
  EXPECT_THAT(next->receive(1, kReply), ElementsAreArray(Bytes{0x12}));
  EXPECT_EQ(program.stop(SIGTERM), 0);
}
#endif

TEST(Tcp, BindsOnlyTheAddressAskedForAndRefusesBadOnes) {
  TcpPort port("127.0.0.1:0");
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ASSERT_EQ(getsockname(port.listen_fd(), reinterpret_cast<sockaddr*>(&bound), &len), 0);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(port.address(), "127.0.0.1:" + std::to_string(port.port()));
  // A second listener on the same port fails instead of sharing it.
  EXPECT_THROW(TcpPort("127.0.0.1:" + std::to_string(port.port())), std::runtime_error);
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":9100", "127.0.0.1:99999", "host:port",
                          "127.0.0.1:-1", "[::1]9100"})
    EXPECT_THROW(TcpPort{bad}, std::runtime_error) << bad;
  EXPECT_STREQ(TcpPort::kDefaultAddress, "127.0.0.1:9100");
}

}  // namespace
}  // namespace zev::sim
