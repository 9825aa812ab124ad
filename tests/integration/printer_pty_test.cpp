// SPDX-License-Identifier: MIT
// The real library opened on a pseudo-terminal as a serial port, with a small scripted peer
// on the other end that answers the opening handshake.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "zev.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The printer's end of the line: records every byte and answers the version and
// card-reader queries with the replies it holds.
class HandshakePeer {
 public:
  HandshakePeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    thread_ = std::thread([this] { run(); });
  }
  ~HandshakePeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
  }
  const std::string& path() const { return path_; }
  Bytes received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    scanned_ = 0;
  }
  void set_msr_reply(Bytes reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    msr_reply_ = std::move(reply);
  }

 private:
  void run() {
    while (!stop_) {
      pollfd fds{master_, POLLIN, 0};
      if (poll(&fds, 1, 20) <= 0 || !(fds.revents & POLLIN)) continue;
      uint8_t buffer[512];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      received_.insert(received_.end(), buffer, buffer + got);
      answer_locked();
    }
  }
  // Answers each query once, as soon as all of its bytes have come.
  void answer_locked() {
    static const Bytes kVersion = {0x1D, 0x49, 0x41};
    static const Bytes kMsr = {0x1B, 0x4D, 0x49};
    for (;;) {
      auto from = received_.begin() + static_cast<long>(scanned_);
      auto v = std::search(from, received_.end(), kVersion.begin(), kVersion.end());
      auto m = std::search(from, received_.end(), kMsr.begin(), kMsr.end());
      auto first = std::min(v, m);
      if (first == received_.end()) return;
      const Bytes& reply = first == v ? version_reply_ : msr_reply_;
      ssize_t ignored = write(master_, reply.data(), reply.size());
      (void)ignored;
      scanned_ = static_cast<size_t>(first - received_.begin()) + 3;
    }
  }

  int master_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Bytes received_;
  size_t scanned_ = 0;
  Bytes version_reply_ = {'_', 'V', 'E', 'R', ' ', 'V', '1', '.', '0', '0', 0x00};
  Bytes msr_reply_ = {0x37, 0x80, 0x41, 0x00};
};

class PrinterPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(peer.path().empty());
    setenv("ZEV_PORT_COM7", peer.path().c_str(), 1);
  }
  void TearDown() override {
    PrinterClose();
    unsetenv("ZEV_PORT_COM7");
  }
  HandshakePeer peer;
};

Bytes expected_handshake() {
  Bytes out(255, 0x00);
  for (uint8_t b : {0x1D, 0x49, 0x41, 0x1B, 0x4D, 0x49}) out.push_back(b);
  return out;
}

TEST_F(PrinterPty, OpensHandshakesAndClosesAPseudoTerminal) {
  ASSERT_EQ(PrinterOpen(u"COM7:115200", 1000), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
  EXPECT_EQ(GetResultCode(), ZEV_OK);
  EXPECT_EQ(peer.received(), expected_handshake());
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);

  // The device was really let go: it opens again.
  peer.clear();
  ASSERT_EQ(PrinterOpen(u"COM7:", 1000), ZEV_OK);
  EXPECT_EQ(peer.received(), expected_handshake());
  EXPECT_EQ(PrinterOpen(u"COM7:", 1000), ZEV_ERR_ALREADY_OPEN);
  EXPECT_EQ(PrinterClose(), ZEV_OK);
}

TEST_F(PrinterPty, ASpeedTheLineCannotTakeDoesNotFailTheOpen) {
  for (const char16_t* descriptor : {u"COM7:14400", u"COM7:256000", u"COM7:110"}) {
    peer.clear();
    EXPECT_EQ(PrinterOpen(descriptor, 1000), ZEV_OK);
    EXPECT_EQ(peer.received(), expected_handshake());
    EXPECT_EQ(PrinterClose(), ZEV_OK);
  }
}

TEST_F(PrinterPty, AFailedHandshakeReleasesTheDevice) {
  peer.set_msr_reply({0x38, 0x80, 0x41, 0x00});
  EXPECT_EQ(PrinterOpen(u"COM7:", 1000), ZEV_ERR_REPLY);
  EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
  EXPECT_EQ(GetResultCode(), ZEV_ERR_NO_PRINTER);

  peer.set_msr_reply({0x37, 0x80, 0x41, 0x00});
  peer.clear();
  EXPECT_EQ(PrinterOpen(u"COM7:", 1000), ZEV_OK);
  EXPECT_EQ(peer.received(), expected_handshake());
}

TEST_F(PrinterPty, AMissingDeviceFailsTheOpen) {
  setenv("ZEV_PORT_COM8", "/nonexistent/zev-tty", 1);
  EXPECT_EQ(PrinterOpen(u"COM8:", 1000), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
  unsetenv("ZEV_PORT_COM8");
}

}  // namespace
