// The POSIX port over a real pseudo-terminal: name resolution, raw configuration, the
// read time-outs, cancelling a blocked read, a peer that hangs up, injected faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/serial_port.h"

namespace zev::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(PortPath, ResolvesDeviceNames) {
  struct Case {
    std::u16string name;
    const char* env_name;  // ZEV_PORT_<NAME> set for this case, or null
    const char* env_value;
    const char* path;
  } cases[] = {
      {u"COM1:", nullptr, nullptr, "/dev/ttyS0"},
      {u"COM12:", nullptr, nullptr, "/dev/ttyS11"},
      {u"BSP2:", nullptr, nullptr, "/dev/rfcomm1"},
      {u"BTC1:", nullptr, nullptr, "/dev/rfcomm0"},
      {u"COM0:", nullptr, nullptr, "/dev/COM0"},  // no device number 0: just a name
      {u"COMX:", nullptr, nullptr, "/dev/COMX"},
      {u"LPT1:", nullptr, nullptr, "/dev/LPT1"},
      {u"/dev/ttyUSB0:", nullptr, nullptr, "/dev/ttyUSB0"},
      {u"COM1:", "ZEV_PORT_COM1", "/tmp/zev/COM1", "/tmp/zev/COM1"},
      {u"TESTPORT:", "ZEV_PORT_TESTPORT", "/dev/pts/7", "/dev/pts/7"},
      {u"COM1:", "ZEV_PORT_COM1", "", "/dev/ttyS0"},  // an empty mapping maps nothing
      {u":", nullptr, nullptr, ""},
      {u"", nullptr, nullptr, ""},
      {std::u16string(u"CO\0M:", 5), nullptr, nullptr, ""},  // a NUL names no path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.env_name) setenv(c.env_name, c.env_value, 1);
    EXPECT_EQ(resolve_port_path(c.name), c.path);
    if (c.env_name) unsetenv(c.env_name);
  }
}

// A pseudo-terminal whose slave is mapped to the port name PTYTEST:.
class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    setenv("ZEV_PORT_PTYTEST", ptsname(master), 1);
    port = open_port(u"PTYTEST:", true);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->read_settings());
    port->apply_settings(LineSettings{115200});
    ASSERT_TRUE(port->apply_timeouts(Timeouts{100, 100, 500, 100000, 100000}));
  }
  void TearDown() override {
    port.reset();
    if (master >= 0) close(master);
    unsetenv("ZEV_PORT_PTYTEST");
    posix::restore_system_calls();
  }
  void peer_write(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string peer_read(size_t n) {
    std::string out;
    auto until = steady_clock::now() + milliseconds(2000);
    while (out.size() < n && steady_clock::now() < until) {
      pollfd fds{master, POLLIN, 0};
      if (poll(&fds, 1, 50) > 0) {
        char buffer[256];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) out.append(buffer, static_cast<size_t>(got));
      }
    }
    return out;
  }

  int master = -1;
  std::shared_ptr<Port> port;
};

TEST_F(PtyPort, BytesPassBothWaysUnchangedInRawMode) {
  const std::string out("\x1d\x49\x41\n\r\x00\x11\x13\x7f", 9);
  EXPECT_EQ(port->write(reinterpret_cast<const uint8_t*>(out.data()), out.size()), out.size());
  EXPECT_EQ(peer_read(out.size()), out);
  peer_write(out);
  uint8_t buffer[16] = {};
  EXPECT_EQ(port->read(buffer, out.size()), out.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), out.size()), out);
}

TEST_F(PtyPort, AReadWaitsPerWantedByteAndHalfTheTimeout) {
  uint8_t buffer[4];
  auto start = steady_clock::now();
  EXPECT_EQ(port->read(buffer, 2), 0u);  // 2 x 100 + 500 ms
  auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(650));
  EXPECT_LT(took, milliseconds(1500));
}

TEST_F(PtyPort, AReadEndsWhenTheGapBetweenBytesRunsOut) {
  peer_write("ab");
  uint8_t buffer[10];
  auto start = steady_clock::now();
  EXPECT_EQ(port->read(buffer, 10), 2u);  // would allow 1500 ms, the gap ends it after 100
  EXPECT_LT(steady_clock::now() - start, milliseconds(700));
}

TEST_F(PtyPort, CancelReadReleasesABlockedReaderUntilResumed) {
  port->apply_timeouts(Timeouts{100, 100, 60000, 100000, 100000});
  std::atomic<size_t> got{99};
  auto start = steady_clock::now();
  std::thread reader([&] {
    uint8_t buffer[1];
    got = port->read(buffer, 1);
  });
  std::this_thread::sleep_for(milliseconds(50));
  port->cancel_read();
  reader.join();
  EXPECT_EQ(got.load(), 0u);
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
  port->resume_reads();
  peer_write("z");
  uint8_t buffer[1];
  EXPECT_EQ(port->read(buffer, 1), 1u);
}

TEST_F(PtyPort, APeerThatHangsUpEndsReadsAtOnce) {
  close(master);
  master = -1;
  uint8_t buffer[4];
  auto start = steady_clock::now();
  EXPECT_EQ(port->read(buffer, 4), 0u);
  EXPECT_LT(steady_clock::now() - start, milliseconds(300));
}

TEST_F(PtyPort, TheDeviceIsNotShared) { EXPECT_EQ(open_port(u"PTYTEST:", true), nullptr); }

TEST(PortOpen, AMissingDeviceDoesNotOpen) {
  EXPECT_EQ(open_port(u"/nonexistent/zev-port:", false), nullptr);
  EXPECT_EQ(open_port(u"", false), nullptr);
}

TEST(PortOpen, ARegularFileIsNoPortAndStaysUntouched) {
  const std::string path = testing::TempDir() + "zev-not-a-port.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("keep me", f);
  std::fclose(f);
  const std::u16string name(path.begin(), path.end());
  EXPECT_EQ(open_port(name + u":", false), nullptr);
  ASSERT_EQ(setenv("ZEV_PORT_FILE1", path.c_str(), 1), 0);
  EXPECT_EQ(open_port(u"FILE1:", true), nullptr);
  unsetenv("ZEV_PORT_FILE1");
  char text[16] = {};
  f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 7u);
  std::fclose(f);
  EXPECT_STREQ(text, "keep me");
  std::remove(path.c_str());
}

// Injected faults: the Nth write takes only part, reads and polls are interrupted.
std::atomic<int> g_write_calls{0};
ssize_t short_second_write(int fd, const void* data, size_t count) {
  if (++g_write_calls == 2) {
    errno = EIO;
    return -1;
  }
  return ::write(fd, data, count < 3 ? count : 3);
}

std::atomic<int> g_poll_calls{0};
int interrupted_poll(struct pollfd* fds, nfds_t n, int timeout) {
  if (++g_poll_calls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return ::poll(fds, n, timeout);
}

TEST_F(PtyPort, AFailingWriteReportsWhatWentOut) {
  g_write_calls = 0;
  posix::system_calls().write = short_second_write;
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(port->write(data, 8), 3u);  // three bytes, then EIO
}

TEST_F(PtyPort, InterruptedPollsAreResumed) {
  g_poll_calls = 0;
  posix::system_calls().poll = interrupted_poll;
  peer_write("xy");
  uint8_t buffer[2];
  EXPECT_EQ(port->read(buffer, 2), 2u);
  EXPECT_GT(g_poll_calls.load(), 1);
}

}  // namespace
}  // namespace zev::platform
