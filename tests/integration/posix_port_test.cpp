// SPDX-License-Identifier: MIT
// The POSIX port over a real pseudo-terminal: name resolution, raw configuration, the
// read time-outs, cancelling a blocked read, a peer that hangs up, injected faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/serial_port.h"
#include "zev.h"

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

  // Reads and drops what the port sent until the line stays quiet for 50 ms.
  void peer_drain() {
    pollfd fds{master, POLLIN, 0};
    char buffer[4096];
    while (poll(&fds, 1, 50) > 0 && read(master, buffer, sizeof buffer) > 0) {
    }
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
  port->cancel();
  reader.join();
  EXPECT_EQ(got.load(), 0u);
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
  port->resume();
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

// Only terminals are ports: a name that leads to anything else (a block device, a file, a
// FIFO, a directory, a character device that is no terminal) does not open, and what is no
// character device at all is not even opened to look at it.
std::atomic<int> g_opens{0};
int counting_open(const char* path, int flags, ...) {
  ++g_opens;
  return ::open(path, flags);
}

// The first block device under /dev, or empty when there is none.
std::string some_block_device() {
  for (const char* name : {"/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1", "/dev/ram0"}) {
    struct stat info;
    if (stat(name, &info) == 0 && S_ISBLK(info.st_mode)) return name;
  }
  return {};
}

class NotAPort : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::TempDir() + "zev-not-a-port-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    posix::system_calls().open = counting_open;
  }
  void TearDown() override {
    posix::restore_system_calls();
    unsetenv("ZEV_PORT_NOTAPORT");
    std::filesystem::remove_all(dir);
  }
  // Opens the path through a mapped name; true when it opened.
  bool opens(const std::string& path) {
    setenv("ZEV_PORT_NOTAPORT", path.c_str(), 1);
    g_opens = 0;
    return open_port(u"NOTAPORT:", true) != nullptr;
  }
  std::string dir;
};

TEST_F(NotAPort, NothingButACharacterDeviceIsOpened) {
  const std::string file = dir + "/file.txt";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("keep me", f);
  std::fclose(f);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir + "/link-to-file";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  std::vector<std::string> paths = {file, fifo, dir, link};
  if (const std::string block = some_block_device(); !block.empty()) paths.push_back(block);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(opens(path));
    EXPECT_EQ(g_opens.load(), 0);
  }
  // A name with a slash is its own path.
  g_opens = 0;
  EXPECT_EQ(open_port(std::u16string(file.begin(), file.end()) + u":", false), nullptr);
  EXPECT_EQ(g_opens.load(), 0);
  char text[16] = {};
  f = std::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 7u);
  std::fclose(f);
  EXPECT_STREQ(text, "keep me");
}

TEST_F(NotAPort, ACharacterDeviceThatIsNoTerminalDoesNotOpen) {
  EXPECT_FALSE(opens("/dev/null"));
  EXPECT_FALSE(opens("/dev/zero"));
  // Where the system describes its devices, such a device is refused before it is opened.
  if (access("/sys/dev/char/1:3", F_OK) == 0) {
    EXPECT_FALSE(opens("/dev/null"));
    EXPECT_EQ(g_opens.load(), 0);
  }
}

TEST_F(NotAPort, APseudoTerminalOpensAlsoThroughALink) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const std::string link = dir + "/usb-Printer_0001-if00";  // as /dev/serial/by-id names one
  ASSERT_EQ(symlink(slave.c_str(), link.c_str()), 0);
  EXPECT_TRUE(opens(slave));
  EXPECT_TRUE(opens(link));
  close(master);
}

// Through the interface: the open fails with 101 and the handshake's bytes go nowhere.
TEST_F(NotAPort, PrinterOpenFailsWith101AndWritesNothing) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    setenv("ZEV_PORT_NOTAPORT", path.c_str(), 1);
    EXPECT_EQ(PrinterOpen(u"NOTAPORT:", 1000), ZEV_ERR_NO_PRINTER);
  }
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into the FIFO
  close(reader);
}

// The system's own description of a device (the target of /sys/dev/char/<major>:<minor>)
// decides before the open: terminals, and USB printers, which are printer links too.
TEST(PortDevice, TerminalsAndUsbPrintersAreLinksByTheSystemsDescription) {
  const struct {
    const char* sysfs_target;
    bool link;
  } cases[] = {
      {"../../devices/platform/serial8250/tty/ttyS0", true},
      {"../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", true},
      {"../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0", true},
      {"../../devices/virtual/tty/rfcomm0", true},
      {"../../devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/usbmisc/lp0", true},
      {"../../devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/usbmisc/hiddev0", false},
      {"../../devices/virtual/mem/null", false},
      {"../../devices/virtual/misc/watchdog", false},
      {"../../devices/virtual/block/loop0", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sysfs_target);
    EXPECT_EQ(posix::is_printer_link(c.sysfs_target), c.link);
  }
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

// The output queue as the injected ioctl reports it: 300 bytes that the line takes at 12 a
// millisecond from the moment the queue was set up, or 40 that it never takes.
steady_clock::time_point g_queued_at;
bool g_queue_stuck = false;
int reporting_queue(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request != TIOCOUTQ) return ::ioctl(fd, request, argument);
  const auto ms = std::chrono::duration_cast<milliseconds>(steady_clock::now() - g_queued_at);
  *static_cast<int*>(argument) =
      g_queue_stuck ? 40 : std::max(0, 300 - 12 * static_cast<int>(ms.count()));
  return 0;
}

TEST_F(PtyPort, DrainWaitsForTheLineToTakeTheOutputWithinTheWriteTimeout) {
  port->apply_timeouts(Timeouts{100, 100, 500, 1, 100});  // 40 bytes stuck: 140 ms
  posix::system_calls().ioctl = reporting_queue;
  const struct {
    bool stuck;
    size_t left;
    int at_least_ms;
  } cases[] = {{false, 0, 20}, {true, 40, 130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stuck);
    g_queue_stuck = c.stuck;
    g_queued_at = steady_clock::now();
    EXPECT_EQ(port->drain(), c.left);
    const auto took = steady_clock::now() - g_queued_at;
    EXPECT_GE(took, milliseconds(c.at_least_ms));
    EXPECT_LT(took, milliseconds(1500));
  }
}

// A cancel from another thread ends every wait on the port at once: a pause, a write that
// waits for a line that takes nothing (the peer reads nothing), a drain of a queue the line
// never takes. Each would otherwise last a minute or more (the write and drain time-outs are
// 100 s per byte); what unblocks it after a failure keeps the test from hanging.
TEST_F(PtyPort, ACancelEndsPausesWritesAndDrainsAtOnce) {
  posix::system_calls().ioctl = reporting_queue;
  const std::vector<uint8_t> bytes(4 << 20, 0x55);
  const struct {
    const char* why;
    std::function<size_t()> wait;
    std::function<void()> unblock;
    std::function<void(size_t)> check;
  } cases[] = {
      {"a pause of a minute", [&] { return port->pause(60000) ? size_t{1} : size_t{0}; }, [] {},
       [](size_t cut) { EXPECT_EQ(cut, 0u) << "cut short"; }},
      {"a write the line takes nothing more of",
       [&] { return port->write(bytes.data(), bytes.size()); }, [&] { peer_drain(); },
       [&](size_t sent) { EXPECT_LT(sent, bytes.size()); }},
      {"a drain of 40 bytes the line never takes",
       [&] {
         g_queue_stuck = true;
         return port->drain();
       },
       [] { g_queue_stuck = false; }, [](size_t left) { EXPECT_EQ(left, 40u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<bool> done{false};
    size_t result = 0;
    std::thread waiter([&] {
      result = c.wait();
      done = true;
    });
    std::this_thread::sleep_for(milliseconds(50));
    const auto start = steady_clock::now();
    port->cancel();
    while (!done && steady_clock::now() - start < milliseconds(2000)) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_TRUE(done.load()) << "still waiting 2 s after the cancel";
    if (!done) c.unblock();
    waiter.join();
    c.check(result);
    port->resume();
  }
  // The port works again once resumed: the bytes left in the line are read away.
  g_queue_stuck = false;
  g_queued_at = steady_clock::now() - milliseconds(1000);
  peer_drain();
  EXPECT_TRUE(port->pause(1));
  EXPECT_EQ(port->write(bytes.data(), 3), 3u);
  EXPECT_EQ(port->drain(), 0u);
}

TEST_F(PtyPort, DrainOfALineThatHungUpVouchesForNothing) {
  close(master);
  master = -1;
  EXPECT_EQ(port->drain(), SIZE_MAX);
}

}  // namespace
}  // namespace zev::platform
