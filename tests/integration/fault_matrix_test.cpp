// SPDX-License-Identifier: MIT
// The library against a printer that misbehaves: it hangs up, goes silent, answers garbage or
// answers short, at each kind of exchange. Every cell checks the call's result, that it came
// back within the protocol's time limits, that no descriptor is left behind, and that a new
// printer opens afterwards.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/serial_port.h"
#include "sim/virtual_printer.h"
#include "support/bmp_writer.h"
#include "zev.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

int open_descriptors() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++n;
    closedir(dir);
  }
  return n;
}

enum class Fault { kHangup, kSilent, kGarble, kShort };

const char* fault_name(Fault f) {
  switch (f) {
    case Fault::kHangup:
      return "Hangup";
    case Fault::kSilent:
      return "Silent";
    case Fault::kGarble:
      return "Garble";
    case Fault::kShort:
      return "Short";
  }
  return "?";
}

void apply(zev::sim::VirtualPrinter& printer, Fault fault) {
  switch (fault) {
    case Fault::kHangup:
      printer.hangup();
      break;
    case Fault::kSilent:
      printer.set_silent(true);
      break;
    case Fault::kGarble:
      printer.set_garble(true);
      break;
    case Fault::kShort:
      printer.set_short(true);
      break;
  }
}

// A 16 x 8 BMP with a black left half, written once to a temporary directory.
const std::u16string& small_bmp() {
  static const zev::test::TempDir dir;
  static const std::u16string path = [] {
    zev::test::Image dots(16 * 8, zev::platform::Rgb{255, 255, 255});
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) dots[y * 16 + x] = zev::platform::Rgb{0, 0, 0};
    return zev::test::utf16(dir.write("logo.bmp", zev::test::write_bmp(16, 8, dots, {})));
  }();
  return path;
}

// What one cell does after the fault is applied: the call under test, returning its result.
struct Cell {
  const char* name;
  Fault fault;
  // Runs before the fault, on an open printer (arming, for instance); true when it went well.
  std::function<bool(zev::sim::VirtualPrinter&)> before;
  std::function<int32_t(zev::sim::VirtualPrinter&)> call;
  int32_t expected;
  int max_ms;  // the protocol's limit for this call, with room for a loaded machine
};
// Shown in a test's name and failures: the row's name, not its bytes.
void PrintTo(const Cell& c, std::ostream* os) { *os << c.name << fault_name(c.fault); }

const zev::sim::Tracks kCard{"%B4111111111111111^TEST/CARD^2812101000000000000000000?",
                             ";4111111111111111=28121010000000000000?", std::nullopt};

bool arm(zev::sim::VirtualPrinter& printer) {
  return MsrReadReady() == 0 && printer.wait_armed(true, milliseconds(2000));
}

int32_t fetch_tracks(zev::sim::VirtualPrinter&) {
  uint8_t t1[256] = {}, t2[256] = {}, t3[256] = {};
  return MsrReadTrack(t1, t2, t3);
}

int32_t direct_io(uint32_t wanted, uint32_t expected_count) {
  const uint8_t command[] = {0x10, 0x04, 0x01};
  uint8_t reply[8] = {};
  uint32_t count = wanted;
  int32_t result = DirectIO(command, sizeof command, reply, &count);
  if (result == 0 && count != expected_count) return -1000 - static_cast<int32_t>(count);
  return result;
}

int32_t print_text(zev::sim::VirtualPrinter&) { return PrintText(u"TOTAL 12.50\n", 0, 0, 0); }
int32_t print_bitmap(zev::sim::VirtualPrinter&) {
  return PrintBitmap(small_bmp().c_str(), -2, 1, 50);
}
int32_t print_barcode(zev::sim::VirtualPrinter&) {
  return PrintBarcode("ZEV-0001", ZEV_CODE39, 60, 2, ZEV_ALIGN_CENTER, ZEV_HRI_BELOW);
}
int32_t check(zev::sim::VirtualPrinter&) { return CheckPrinter(); }

std::vector<Cell> cells() {
  auto no_setup = [](zev::sim::VirtualPrinter&) { return true; };
  std::vector<Cell> c;
  // Printing reads nothing, so only a hang-up shows: the write fails.
  c.push_back({"Text", Fault::kHangup, no_setup, print_text, 300, 2000});
  c.push_back({"Bitmap", Fault::kHangup, no_setup, print_bitmap, 300, 2000});
  c.push_back({"Barcode", Fault::kHangup, no_setup, print_barcode, 300, 2000});
  c.push_back({"Feed", Fault::kHangup, no_setup, [](auto&) { return LineFeed(3); }, 300, 2000});
  // The status check: three exchanges, each reply judged by its length.
  c.push_back({"Status", Fault::kHangup, no_setup, check, 300, 2000});
  c.push_back({"Status", Fault::kSilent, no_setup, check, 301, 4000});
  c.push_back({"Status", Fault::kShort, no_setup, check, 301, 4000});
  // Garbage of the right length is told from an answer by its form (a status byte's fixed
  // bits): the check fails, and printing stops until a good check.
  c.push_back({"Status", Fault::kGarble, no_setup,
               [](auto&) {
                 int32_t r = CheckPrinter();
                 if (r != 301) return r;
                 return GetStat() == 32 && PrintText(u"x", 0, 0, 0) == 32 ? 301 : -1;
               },
               301, 4000});
  // The raw exchange: a short or missing reply is not an error, the count tells.
  c.push_back({"Raw", Fault::kHangup, no_setup, [](auto&) { return direct_io(1, 0); }, 300, 2000});
  c.push_back({"Raw", Fault::kSilent, no_setup, [](auto&) { return direct_io(1, 0); }, 0, 4000});
  c.push_back({"Raw", Fault::kShort, no_setup, [](auto&) { return direct_io(1, 0); }, 0, 4000});
  c.push_back({"Raw", Fault::kGarble, no_setup, [](auto&) { return direct_io(1, 1); }, 0, 4000});
  // The armed card reader: no card arrives, the fetch gives up after its wait.
  c.push_back({"ArmedFetch", Fault::kHangup, arm, fetch_tracks, 603, 3000});
  c.push_back({"ArmedFetch", Fault::kSilent, arm, fetch_tracks, 603, 3000});
  // A card packet cut off in the middle: the printer hangs up after the first half.
  c.push_back({"HalfPacket", Fault::kHangup,
               [](zev::sim::VirtualPrinter& p) {
                 if (!arm(p)) return false;
                 zev::sim::Bytes packet = {0x02, 'C', 0x00, 0x00, 0x00, '%', 'B', '4', '1', '1'};
                 return p.swipe_raw(packet).ok;
               },
               fetch_tracks, 603, 3000});
  // The cancel of an armed reader whose printer has gone: the disarm command cannot go out.
  c.push_back(
      {"ArmedCancel", Fault::kHangup, arm, [](auto&) { return MsrReadCancel(); }, 300, 3000});
  return c;
}

class FaultMatrix : public testing::TestWithParam<Cell> {};

TEST_P(FaultMatrix, TheCallFailsCleanlyAndANewOpenWorks) {
  const Cell& cell = GetParam();
  const int descriptors = open_descriptors();
  {
    zev::sim::VirtualPrinter printer;
    printer.export_env("COM1");
    ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
    ASSERT_TRUE(cell.before(printer));
    apply(printer, cell.fault);
    const auto start = Clock::now();
    EXPECT_EQ(cell.call(printer), cell.expected);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    EXPECT_LT(took, cell.max_ms);
    const auto close_start = Clock::now();
    EXPECT_EQ(PrinterClose(), ZEV_OK);
    EXPECT_LT(Clock::now() - close_start, milliseconds(3000));
  }
  EXPECT_EQ(open_descriptors(), descriptors);

  zev::sim::VirtualPrinter again;
  again.export_env("COM1");
  EXPECT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
  EXPECT_EQ(CheckPrinter(), ZEV_OK);
  EXPECT_EQ(PrinterClose(), ZEV_OK);
}

std::string cell_name(const testing::TestParamInfo<Cell>& info) {
  return std::string(info.param.name) + fault_name(info.param.fault);
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, testing::ValuesIn(cells()), cell_name);

// The opening handshake against each fault: the open fails with its result, within the sum of
// its waits, and leaves no printer and no descriptor behind.
struct OpenCell {
  Fault fault;
  int32_t expected;
};
void PrintTo(const OpenCell& c, std::ostream* os) {
  *os << fault_name(c.fault) << " gives " << c.expected;
}

class OpenFaults : public testing::TestWithParam<OpenCell> {};

TEST_P(OpenFaults, TheOpenFailsAndLeavesNothingBehind) {
  const int descriptors = open_descriptors();
  {
    zev::sim::VirtualPrinter printer;
    printer.export_env("COM1");
    apply(printer, GetParam().fault);
    const auto start = Clock::now();
    EXPECT_EQ(PrinterOpen(u"COM1:", 1000), GetParam().expected);
    // 3000 ms for the version, 200 ms pause, 5000 ms for the reader setting, and slack.
    EXPECT_LT(Clock::now() - start, milliseconds(12000));
    EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
    EXPECT_EQ(GetResultCode(), ZEV_ERR_NO_PRINTER);
  }
  EXPECT_EQ(open_descriptors(), descriptors);

  zev::sim::VirtualPrinter again;
  again.export_env("COM1");
  EXPECT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
  EXPECT_EQ(PrinterClose(), ZEV_OK);
}

// Hung up before the open: the device is gone. Silent, garbled or short: the reader-setting
// reply is missing or wrong.
INSTANTIATE_TEST_SUITE_P(Handshake, OpenFaults,
                         testing::Values(OpenCell{Fault::kHangup, 101},
                                         OpenCell{Fault::kSilent, 301},
                                         OpenCell{Fault::kGarble, 301},
                                         OpenCell{Fault::kShort, 301}),
                         [](const testing::TestParamInfo<OpenCell>& cell) {
                           return std::string(fault_name(cell.param.fault));
                         });

// The printer hangs up in the middle of the handshake, after the version query came.
TEST(OpenFaults, AHangupInTheMiddleOfTheHandshakeFailsTheOpen) {
  const int descriptors = open_descriptors();
  {
    zev::sim::VirtualPrinter printer;
    printer.export_env("COM1");
    printer.set_silent(true);
    std::thread cut([&] {
      printer.wait_until([&] { return printer.received_size() >= 258; }, milliseconds(5000));
      printer.hangup();
    });
    EXPECT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_ERR_REPLY);
    cut.join();
  }
  EXPECT_EQ(open_descriptors(), descriptors);
}

// Faults the virtual printer cannot make, injected into the library's own system calls: a
// write that fails or goes out short, reads and polls interrupted by signals, a read error.
namespace posix = zev::platform::posix;
std::atomic<int> g_reads{0};
std::atomic<int> g_polls{0};
std::atomic<int> g_writes{0};

ssize_t write_fails_with_eio(int, const void*, size_t) {
  errno = EIO;
  return -1;
}
// The first write takes three bytes, then the line fails.
ssize_t write_takes_three_then_fails(int fd, const void* data, size_t count) {
  if (++g_writes > 1) return write_fails_with_eio(fd, data, count);
  return ::write(fd, data, count < 3 ? count : 3);
}
ssize_t read_fails_with_eio(int, void*, size_t) {
  errno = EIO;
  return -1;
}
ssize_t read_interrupted_every_other(int fd, void* buffer, size_t count) {
  if (++g_reads % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return ::read(fd, buffer, count);
}
int poll_interrupted_every_other(struct pollfd* fds, nfds_t n, int timeout) {
  if (++g_polls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return ::poll(fds, n, timeout);
}

struct InjectedCell {
  const char* name;
  bool before_open;  // injected before PrinterOpen, else after a good open
  void (*inject)(posix::SystemCalls&);
  std::function<int32_t()> call;
  int32_t expected;
};
void PrintTo(const InjectedCell& c, std::ostream* os) { *os << c.name; }

class InjectedFaults : public testing::TestWithParam<InjectedCell> {
 protected:
  ~InjectedFaults() override { posix::restore_system_calls(); }
};

TEST_P(InjectedFaults, TheCallGivesItsResultAndTheLinkRecovers) {
  const InjectedCell& cell = GetParam();
  const int descriptors = open_descriptors();
  {
    zev::sim::VirtualPrinter printer;
    printer.export_env("COM1");
    g_reads = g_polls = g_writes = 0;
    if (cell.before_open) cell.inject(posix::system_calls());
    const int32_t opened = PrinterOpen(u"COM1:", 1000);
    if (!cell.before_open) {
      ASSERT_EQ(opened, 0);
      cell.inject(posix::system_calls());
    }
    EXPECT_EQ(cell.call(), cell.expected);
    posix::restore_system_calls();
    // Once the fault is gone a status check brings the printer back. A command cut short
    // may swallow the first query as its parameters, so the check may take a second try.
    if (GetStat() != 64) {
      int32_t checked = CheckPrinter();
      if (checked != 0) checked = CheckPrinter();
      EXPECT_EQ(checked, 0);
      EXPECT_EQ(PrintText(u"again\n", 0, 0, 0), ZEV_OK);
    }
    EXPECT_EQ(PrinterClose(), ZEV_OK);
  }
  EXPECT_EQ(open_descriptors(), descriptors);
}

const InjectedCell kInjected[] = {
    {"TextWriteFails", false, [](posix::SystemCalls& s) { s.write = write_fails_with_eio; },
     [] { return PrintText(u"TOTAL\n", 0, 0, 0); }, 300},
    {"TextWriteShort", false, [](posix::SystemCalls& s) { s.write = write_takes_three_then_fails; },
     [] { return PrintText(u"TOTAL\n", 0, 0, 0); }, 300},
    {"BarcodeWriteFails", false, [](posix::SystemCalls& s) { s.write = write_fails_with_eio; },
     [] { return PrintBarcode("ZEV-0001", ZEV_CODE39, 60, 2, 1, 2); }, 300},
    {"StatusReadFails", false, [](posix::SystemCalls& s) { s.read = read_fails_with_eio; },
     [] { return CheckPrinter(); }, 301},
    {"OpenWriteFails", true, [](posix::SystemCalls& s) { s.write = write_fails_with_eio; },
     [] { return GetResultCode(); }, 101},
    {"OpenInterrupted", true,
     [](posix::SystemCalls& s) {
       s.read = read_interrupted_every_other;
       s.poll = poll_interrupted_every_other;
     },
     [] { return CheckPrinter(); }, 0},
};

INSTANTIATE_TEST_SUITE_P(SystemCalls, InjectedFaults, testing::ValuesIn(kInjected),
                         [](const testing::TestParamInfo<InjectedCell>& cell) {
                           return std::string(cell.param.name);
                         });

// A storm of signals: SIGUSR1, whose handler does not ask for interrupted calls to be
// restarted, sent to every thread of the process every millisecond (the rows below), or to
// one thread as fast as it can be sent. Every wait keeps its limit, measured from its start
// and from the last byte, however often it is interrupted.
void on_signal(int) {}

class SignalStorm {
 public:
  // Every `pace`, to every thread but the storm's own, or to `only` alone, for `lasting`.
  explicit SignalStorm(std::chrono::microseconds pace = milliseconds(1), pid_t only = 0,
                       milliseconds lasting = milliseconds(600000)) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGUSR1, &action, &previous_);
    thread_ = std::thread([this, pace, only, lasting] {
      const auto end = Clock::now() + lasting;
      while (!stop_ && Clock::now() < end) {
        if (only) {
          tgkill(getpid(), only, SIGUSR1);
        } else if (DIR* dir = opendir("/proc/self/task")) {
          while (dirent* entry = readdir(dir)) {
            const pid_t tid = std::atoi(entry->d_name);
            if (tid > 0 && tid != gettid()) tgkill(getpid(), tid, SIGUSR1);
          }
          closedir(dir);
        }
        ++storms_;
        std::this_thread::sleep_for(pace);
      }
    });
  }
  ~SignalStorm() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // A signal still pending at a thread that blocks it (the sanitizers' threads do) would
    // end the process under the default action: ignoring the signal discards those first.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGUSR1, &ignore, nullptr);
    sigaction(SIGUSR1, &previous_, nullptr);
  }
  int storms() const { return storms_; }

 private:
  struct sigaction previous_ {};
  std::atomic<bool> stop_{false};
  std::atomic<int> storms_{0};
  std::thread thread_;
};

// What one call under the storm does, with its result and the time it may take: its
// protocol time plus room for a loaded machine, far below what a wait stretched by the
// signals takes (seconds: every interrupted gap between two bytes started over).
struct StormCell {
  const char* name;
  std::function<int32_t(zev::sim::VirtualPrinter&)> call;
  int32_t expected;
  int max_ms;
};
void PrintTo(const StormCell& c, std::ostream* os) { *os << c.name; }

int32_t swipe_and_fetch(zev::sim::VirtualPrinter& printer) {
  if (!arm(printer) || !printer.swipe(kCard)) return -1;
  uint8_t t1[256] = {}, t2[256] = {}, t3[256] = {};
  int32_t result = 603;
  for (int fetch = 0; fetch < 120 && result == 603; ++fetch) result = MsrReadTrack(t1, t2, t3);
  if (result == 0 && std::string(reinterpret_cast<char*>(t2)) != *kCard.track2) return -2;
  return result;
}

const StormCell kStormCells[] = {
    {"Status", check, 0, 1500},
    {"Raw", [](auto&) { return direct_io(1, 1); }, 0, 1500},
    {"Text", print_text, 0, 1500},
    {"NoCard", [](auto& p) { return arm(p) ? fetch_tracks(p) : -1; }, 603, 1500},
    {"Card", swipe_and_fetch, 0, 2000},
    {"Cancel", [](auto& p) { return arm(p) ? MsrReadCancel() : -1; }, 0, 1500},
};

class SignalStormRows : public testing::TestWithParam<StormCell> {};

TEST_P(SignalStormRows, EveryWaitKeepsItsLimit) {
  const StormCell& cell = GetParam();
  zev::sim::VirtualPrinter printer;
  printer.export_env("COM1");
  SignalStorm storm;
  auto start = Clock::now();
  ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
  const auto open_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  EXPECT_LT(open_ms, 2000);  // about 450 ms without signals
  start = Clock::now();
  EXPECT_EQ(cell.call(printer), cell.expected);
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  EXPECT_LT(took, cell.max_ms);
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  EXPECT_GT(storm.storms(), 100);
  std::printf("%s under the signal storm: open %lld ms, call %lld ms\n", cell.name,
              static_cast<long long>(open_ms), static_cast<long long>(took));
}

INSTANTIATE_TEST_SUITE_P(SignalStorm, SignalStormRows, testing::ValuesIn(kStormCells),
                         [](const testing::TestParamInfo<StormCell>& cell) {
                           return std::string(cell.param.name);
                         });

// Signals as fast as they can be sent, faster than the system's timer slack: a pause that
// starts over with what was left after each interruption is stretched (50 ms took 94 ms at a
// signal every 20 us, and did not end at all at this pace), one that waits for a point on the
// monotonic clock is not.
TEST(SignalStorm, PausesAndEventWaitsKeepTheirLengthUnderFastSignals) {
  const struct {
    const char* name;
    std::function<void()> wait;
  } waits[] = {
      {"pause", [] { zev::platform::sleep_ms(50); }},
      {"event wait", [] { zev::platform::Event().wait_ms(50); }},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.name);
    // The storm ends by itself after 2 s, so that a wait it holds up ends too.
    SignalStorm storm(std::chrono::microseconds(0), gettid(), milliseconds(2000));
    const auto start = Clock::now();
    w.wait();
    const auto took = Clock::now() - start;
    storm.stop();
    EXPECT_GE(took, milliseconds(50));
    EXPECT_LT(took, milliseconds(500));
    std::printf("%s of 50 ms under signals as fast as they come: %lld ms\n", w.name,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
  }
}

}  // namespace
