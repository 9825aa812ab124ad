// SPDX-License-Identifier: MIT
// The live preview's server on loopback: the page, the event stream, each page's picture and
// log, the buttons' actions (and nothing else), requests from other sites refused, and only
// loopback addresses unless asked.
#include "sim/http_preview.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/tests/host_link.h"
#include "sim/tests/paged_printer.h"
#include "sim/virtual_printer.h"

namespace zev::sim {
namespace {

using host::Bytes;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sends `request` and reads until the server closes or `until` shows up (for a stream).
std::string http_exchange(int port, const std::string& request, const std::string& until = "") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    if (fd >= 0) close(fd);
    return "(no connection)";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline &&
         (until.empty() || out.find(until) == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

std::string get(int port, const std::string& path, const std::string& host = "127.0.0.1") {
  return http_exchange(
      port, "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\n\r\n");
}

std::string post(int port, const std::string& body, bool from_page = true) {
  return http_exchange(port, "POST /action HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                 (from_page ? "\r\nX-Zev-Preview: 1" : "") +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                 body);
}

#if defined(ZEV_HAVE_PAPER)
TEST(HttpPreview, ServesThePagesTheirLogsAndTheEventStream) {
  test::PagedPrinter paged;
  VirtualPrinter& printer = paged.printer;
  HttpPreview preview(printer, "127.0.0.1:0", false);
  const int port = preview.port();
  host::HostLink host(printer.device_path());
  ASSERT_TRUE(host.send({'o', 'n', 'e', 0x0A, 0x1D, 0x56, 0x00, 't', 'w', 'o', 0x0A}));
  ASSERT_TRUE(printer.wait_until([&] { return printer.pages_finished() == 1; }, host::kReply));

  const std::string page = get(port, "/");
  EXPECT_THAT(page, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(page, HasSubstr("Content-Type: text/html"));
  EXPECT_THAT(page, HasSubstr("new EventSource(\"/events\")"));
  EXPECT_THAT(page, Not(HasSubstr("http://"))) << "nothing from elsewhere";
  EXPECT_THAT(page, Not(HasSubstr("https://")));
  EXPECT_THAT(get(port, "/page/1.log"), HasSubstr("text \"one\""));
  EXPECT_THAT(get(port, "/page/2.log?v=7"), HasSubstr("text \"two\"")) << "being drawn";
  EXPECT_THAT(get(port, "/page/1.png"), HasSubstr("Content-Type: image/png\r\n"));
  EXPECT_THAT(get(port, "/page/1.png"), HasSubstr("\r\n\r\n\x89PNG"));
  for (const char* missing : {"/page/3.png", "/page/0.png", "/page/1.txt", "/nothing"})
    EXPECT_THAT(get(port, missing), StartsWith("HTTP/1.1 404 ")) << missing;
  const std::string events = http_exchange(
      port, "GET /events HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n",
      "}\n\n");
  EXPECT_THAT(events, HasSubstr("Content-Type: text/event-stream"));
  EXPECT_THAT(events, HasSubstr("data: {\"pages\":1,"));
  EXPECT_THAT(events, HasSubstr("\"armed\":false"));
}
#endif

TEST(HttpPreview, TakesOnlyTheButtonsActionsAndOnlyFromItsOwnPage) {
  VirtualPrinter printer;
  HttpPreview preview(printer, "127.0.0.1:0", false);
  const int port = preview.port();
  struct Row {
    std::string body;
    bool from_page;
    const char* status;
    const char* said;
  };
  const Row rows[] = {
      {"cover=open", true, "200", "ok cover open"},
      {"battery=3", true, "200", "ok battery 3"},
      {"paper=near-end", true, "200", "ok paper near-end"},
      {"swipe", true, "200", "test card not sent: card reader not armed"},
      {"battery=12", true, "400", "unknown action"},
      {"quit", true, "400", "unknown action"},
      {"png /tmp/x.png", true, "400", "unknown action"},
      {"cover=closed", false, "403", "not from the preview page"},
  };
  for (const Row& r : rows) {
    const std::string said = post(port, r.body, r.from_page);
    EXPECT_THAT(said, StartsWith(std::string("HTTP/1.1 ") + r.status)) << r.body;
    EXPECT_THAT(said, HasSubstr(r.said)) << r.body;
  }
  const Profile p = printer.profile();
  EXPECT_TRUE(p.cover_open) << "the refused cover=closed left it open";
  EXPECT_EQ(p.battery, '3');
  EXPECT_TRUE(p.paper_near_end);
  // Armed by the host, the test card goes out on the line.
  host::HostLink host(printer.device_path());
  ASSERT_TRUE(host.send({0x1B, 0x4D, 0x48}));
  ASSERT_TRUE(printer.wait_armed(true, host::kReply));
  EXPECT_THAT(post(port, "swipe"), HasSubstr("ok sent plain packet"));
  const Bytes packet = host.receive(4, host::kReply);
  ASSERT_EQ(packet.size(), 4u);
  EXPECT_EQ(packet[0], 0x02);
  // A request through a name other than this machine's is refused; a GET cannot act.
  EXPECT_THAT(get(port, "/", "attacker.example"), StartsWith("HTTP/1.1 403 "));
  EXPECT_THAT(get(port, "/action"), StartsWith("HTTP/1.1 405 "));
}

TEST(HttpPreview, RefusesAnAddressOtherHostsReachUnlessAsked) {
  VirtualPrinter printer;
  EXPECT_THROW(HttpPreview(printer, "0.0.0.0:0", false), std::runtime_error);
  EXPECT_THROW(HttpPreview(printer, "nonsense", false), std::runtime_error);
  HttpPreview any(printer, "0.0.0.0:0", true);
  EXPECT_GT(any.port(), 0);
  HttpPreview loopback(printer, "[::1]:0", false);
  EXPECT_THAT(get(loopback.port(), "/"), Not(HasSubstr("200 OK"))) << "bound to IPv6 only";
}

}  // namespace
}  // namespace zev::sim
