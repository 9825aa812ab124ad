// SPDX-License-Identifier: MIT
// Printer handles against virtual printers on pseudo-terminals: one handle called from four
// threads at once (every job whole, no command inside another's), two printers driven at once
// from two threads, the default printer beside a handle, a close from another thread during a
// long bitmap and during a wait for a silent printer, text that cannot carry commands, and the
// messages of the common failures, word for word. Also run under ThreadSanitizer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/serial_port.h"
#include "sim/virtual_printer.h"
#include "support/bmp_writer.h"
#include "support/card_handler.h"
#include "zev.h"

// A namespace of its own: the test files of a program are compiled a few to a unit.
namespace zev_handles_test {

using std::chrono::milliseconds;
using zev::sim::Tracks;
using zev::sim::VirtualPrinter;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kSoon{3000};

// The lines of a printer's log that show text printed, in order.
std::vector<std::string> texts(const VirtualPrinter& printer) {
  std::vector<std::string> found;
  for (const std::string& line : printer.log_lines()) {
    if (line.rfind("text \"", 0) == 0) found.push_back(line.substr(6, line.find('"', 6) - 6));
  }
  return found;
}

bool logged(const VirtualPrinter& printer, const std::string& part) {
  for (const std::string& line : printer.log_lines()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// A virtual printer behind the port name given, with a reader of type 'A'.
std::unique_ptr<VirtualPrinter> printer_on(const char* name) {
  zev::sim::Profile profile;
  profile.msr_type = 'A';
  auto printer = std::make_unique<VirtualPrinter>(profile);
  printer->export_env(name);
  return printer;
}

std::string text_of(const uint8_t* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), size));
}

// Two printers on two ports, each driven by a thread of its own: jobs, a status check and a
// card each. Each printer's log holds only its own jobs, and each handle's card and handler
// are its own.
TEST(HandlesOnVirtualPrinters, TwoPrintersAtOnceFromTwoThreads) {
  auto first = printer_on("BTC6");
  auto second = printer_on("BTC7");
  const std::string cards[2] = {";4111111111111111=28121010000000000000?",
                                ";5555555555554444=28121010000000000000?"};
  zev::test::HeardCards heard[2];
  std::atomic<int> armed{0};
  std::string failures[2];
  std::string tracks[2];
  zev_printer* handles[2] = {};
  auto drive = [&](int n) {
    const char* port = n == 0 ? "BTC6:" : "BTC7:";
    const std::string label = n == 0 ? "A-" : "B-";
    zev_printer* p = nullptr;
    if (zev_open(port, 3000, &p) != ZEV_OK) {
      failures[n] = zev_error_message(nullptr);
      return;
    }
    handles[n] = p;
    int32_t state = -1;
    for (int job = 0; job < 10; ++job) {
      const std::string text = label + std::to_string(job) + "\n";
      if (zev_print_text(p, text.c_str(), ZEV_ALIGN_LEFT, 0, ZEV_TEXT_NORMAL) != ZEV_OK ||
          (job == 5 && zev_status(p, &state, nullptr) != ZEV_OK)) {
        failures[n] = zev_error_message(p);
        return;
      }
    }
    if (zev_card_set_handler(p, zev::test::HeardCards::record, &heard[n]) != ZEV_OK ||
        zev_card_arm(p) != ZEV_OK) {
      failures[n] = zev_error_message(p);
      return;
    }
    ++armed;
    uint8_t t1[ZEV_TRACK_SIZE] = {}, t2[ZEV_TRACK_SIZE] = {}, t3[ZEV_TRACK_SIZE] = {};
    int32_t result = ZEV_ERR_MSR_NO_DATA;
    for (int tries = 0; tries < 40 && result == ZEV_ERR_MSR_NO_DATA; ++tries) {
      result = zev_card_read_tracks(p, t1, t2, t3);
    }
    if (result != ZEV_OK) failures[n] = zev_error_message(p);
    tracks[n] = text_of(t2, sizeof t2);
    zev_close(p);
  };
  std::thread a(drive, 0), b(drive, 1);
  // Both readers armed, then a card on each: the threads fetch them while the other runs.
  EXPECT_TRUE(first->wait_until([&] { return armed == 2; }, milliseconds(20000)));
  EXPECT_TRUE(first->wait_armed(true, kSoon));
  EXPECT_TRUE(second->wait_armed(true, kSoon));
  EXPECT_TRUE(first->swipe(Tracks{std::nullopt, cards[0], std::nullopt}));
  EXPECT_TRUE(second->swipe(Tracks{std::nullopt, cards[1], std::nullopt}));
  a.join();
  b.join();

  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(failures[n], "");
    EXPECT_EQ(tracks[n], cards[n]);
    const auto cards_heard = heard[n].cards();
    ASSERT_EQ(cards_heard.size(), 1u);
    EXPECT_EQ(cards_heard[0].first, handles[n]);
    EXPECT_EQ(cards_heard[0].second, static_cast<uint32_t>(ZEV_CARD_TRACK_2));
    const std::vector<std::string> printed = texts(n == 0 ? *first : *second);
    std::vector<std::string> expected;
    for (int job = 0; job < 10; ++job)
      expected.push_back((n == 0 ? "A-" : "B-") + std::to_string(job));
    EXPECT_EQ(printed, expected) << "its own jobs, in order, and no other";
  }
  unsetenv("ZEV_PORT_BTC6");
  unsetenv("ZEV_PORT_BTC7");
}

// The default printer of the 29 functions is a printer like a handle: both work side by side,
// and neither can take the other's port.
TEST(HandlesOnVirtualPrinters, TheDefaultPrinterAndAHandleSideBySide) {
  auto first = printer_on("HDLC");
  auto second = printer_on("HDLD");
  ASSERT_EQ(PrinterOpen(u"HDLC:", 1000), ZEV_OK);
  zev_printer* p = nullptr;
  ASSERT_EQ(zev_open("HDLD:", 1000, &p), ZEV_OK) << zev_error_message(nullptr);

  EXPECT_EQ(PrintText(u"default\n", 0, 0, 0), ZEV_OK);
  EXPECT_EQ(zev_print_text(p, "handle\n", 0, 0, 0), ZEV_OK);
  EXPECT_EQ(CheckPrinter(), ZEV_OK);
  int32_t state = -1;
  EXPECT_EQ(zev_status(p, &state, nullptr), ZEV_OK);
  EXPECT_EQ(texts(*first), std::vector<std::string>{"default"});
  EXPECT_EQ(texts(*second), std::vector<std::string>{"handle"});

  zev_printer* again = nullptr;
  EXPECT_EQ(zev_open("HDLC:", 1000, &again), ZEV_ERR_ALREADY_OPEN);
  EXPECT_NE(std::string(zev_error_message(nullptr)).find("by the printer opened as HDLC:"),
            std::string::npos)
      << zev_error_message(nullptr);
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  EXPECT_EQ(PrinterOpen(u"HDLD:", 1000), ZEV_ERR_NO_PRINTER) << "the handle holds it";
  EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
  EXPECT_EQ(zev_print_text(p, "still\n", 0, 0, 0), ZEV_OK) << "the handle lives on";
  EXPECT_EQ(zev_close(p), ZEV_OK);
  unsetenv("ZEV_PORT_HDLC");
  unsetenv("ZEV_PORT_HDLD");
}

// A close from another thread ends a long operation within its time-out: a bitmap that the
// line takes minutes to send stops at its next piece, a status check of a silent printer at
// its next read.
TEST(HandlesOnVirtualPrinters, ACloseFromAnotherThreadEndsALongOperation) {
  zev::test::TempDir dir;
  const std::string bitmap = dir.write(
      "tall.bmp", zev::test::write_bmp(384, 4000, zev::test::solid(384, 4000, zev::test::kBlack),
                                       zev::test::BmpLayout{}));
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "a silent printer's status" : "a long bitmap");
    auto printer = printer_on("BTC9");
    zev_printer* p = nullptr;
    // A serial line: a read of the silent printer waits half its 20 s time-out for a reply
    // that never comes; the bitmap's 192 000 bytes take 17 s at 11520 a second.
    ASSERT_EQ(zev_open("BTC9:", silent ? 20000 : 1000, &p), ZEV_OK) << zev_error_message(nullptr);
    if (silent) {
      printer->set_silent(true);
    } else {
      printer->set_throttle(11520);
    }
    std::atomic<int32_t> result{-1};
    std::atomic<bool> started{false};
    std::thread call([&] {
      started = true;
      int32_t state = 0;
      result = silent ? zev_status(p, &state, nullptr)
                      : zev_print_bitmap(p, bitmap.c_str(), ZEV_BITMAP_OWN_WIDTH, 0, 50);
    });
    while (!started) std::this_thread::sleep_for(milliseconds(1));
    std::this_thread::sleep_for(milliseconds(300));
    const auto start = Clock::now();
    EXPECT_EQ(zev_close(p), ZEV_OK);
    const auto took = Clock::now() - start;
    call.join();
    EXPECT_EQ(result.load(), silent ? ZEV_ERR_REPLY : ZEV_ERR_WRITE);
    EXPECT_LT(took, milliseconds(2000)) << "ended, not waited out";
    if (!silent) {
      EXPECT_LT(printer->received_size(), 192000u / 2) << "the bitmap was cut short";
    }
  }
  unsetenv("ZEV_PORT_BTC9");
}

// A close from another thread while a card fetch waits for its card: the interrupt that ends
// the fetch's exchanges cuts the worker's pauses short too, and the worker, which the close
// waits for and then stops, keeps its pauses instead of polling the port without a break
// until the fetch's 500 ms have passed.
TEST(HandlesOnVirtualPrinters, ACloseDuringACardFetchLeavesTheWorkerItsPauses) {
  auto printer = printer_on("BTC5");
  zev_printer* p = nullptr;
  ASSERT_EQ(zev_open("BTC5:", 1000, &p), ZEV_OK) << zev_error_message(nullptr);
  ASSERT_EQ(zev_card_arm(p), ZEV_OK);
  ASSERT_TRUE(printer->wait_armed(true, kSoon));
  std::atomic<int32_t> result{-1};
  std::thread fetch([&] {
    uint8_t t1[ZEV_TRACK_SIZE], t2[ZEV_TRACK_SIZE], t3[ZEV_TRACK_SIZE];
    result = zev_card_read_tracks(p, t1, t2, t3);
  });
  std::this_thread::sleep_for(milliseconds(50));
  const auto cpu = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return milliseconds(usage.ru_utime.tv_sec * 1000 + usage.ru_utime.tv_usec / 1000 +
                        usage.ru_stime.tv_sec * 1000 + usage.ru_stime.tv_usec / 1000);
  };
  const milliseconds before = cpu();
  EXPECT_EQ(zev_close(p), ZEV_OK);
  const milliseconds used = cpu() - before;
  fetch.join();
  EXPECT_EQ(result.load(), ZEV_ERR_MSR_NO_DATA);
  EXPECT_LT(used, milliseconds(200)) << "the process's CPU time while the close ran";
  unsetenv("ZEV_PORT_BTC5");
}

// Text on a handle is text: none of its bytes below 20 hex but LF, CR and HT, nor 7F, reaches
// the printer, so that a name cannot open the drawer, cut, reset the printer or pulse in real
// time. The 29 functions send text as it is, commands included.
TEST(HandlesOnVirtualPrinters, TextOnAHandleCannotCarryCommands) {
  // ESC p (a drawer pulse), GS V (a cut), ESC @ (a reset), DLE DC4 1 (a pulse in real time).
  const std::string commands =
      std::string("\x1Bp\x01\x19") + "2" + "\x1DV\x01" + "\x1B@" + "\x10\x14\x01\x01\x01";
  std::string every;
  for (int b = 1; b < 0x20; ++b) every += static_cast<char>(b);
  every += '\x7F';
  const std::string text = "Name " + commands + every + "end\n";
  auto printer = printer_on("HDLF");
  zev_printer* p = nullptr;
  ASSERT_EQ(zev_open("HDLF:", 1000, &p), ZEV_OK) << zev_error_message(nullptr);
  printer->clear_record();
  ASSERT_EQ(zev_print_text(p, text.c_str(), 0, 0, 0), ZEV_OK);
  ASSERT_EQ(zev_close(p), ZEV_OK);
  ASSERT_TRUE(printer->wait_until([&] { return logged(*printer, "end\" ("); }, kSoon));
  const zev::sim::Bytes received = printer->received();
  ASSERT_GE(received.size(), text.size());
  const std::string tail(received.end() - static_cast<long>(text.size()), received.end());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool control = c < 0x20 || c == 0x7F;
    const bool kept = c == '\n' || c == '\r' || c == '\t';
    EXPECT_EQ(tail[i], control && !kept ? '?' : text[i]) << "byte " << i;
  }
  for (const char* command : {"drawer pulse", "GS V", "ESC @ initialize", "DLE DC4 1"}) {
    EXPECT_FALSE(logged(*printer, command)) << command;
  }

  // The same text through PrintText reaches the printer as commands.
  printer->clear_record();
  ASSERT_EQ(PrinterOpen(u"HDLF:", 1000), ZEV_OK);
  const std::u16string wide(text.begin(), text.end());  // ASCII: the same code units
  ASSERT_EQ(PrintText(wide.c_str(), 0, 0, 0), ZEV_OK);
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  ASSERT_TRUE(printer->wait_until([&] { return logged(*printer, "DLE DC4 1"); }, kSoon));
  for (const char* command : {"drawer pulse", "GS V", "ESC @ initialize", "DLE DC4 1"}) {
    EXPECT_TRUE(logged(*printer, command)) << command;
  }
  unsetenv("ZEV_PORT_HDLF");
}

int open_fails_with_eacces(const char*, int, ...) {
  errno = EACCES;
  return -1;
}

std::string own_command_name() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The messages of the failures a user meets first, word for word: a device that is not there,
// one the user may not open, a file, a port another program holds, a printer that does not
// answer.
TEST(HandlesOnVirtualPrinters, TheCommonFailuresSayWhatFailedWhereAndWhatToTry) {
  zev::test::TempDir dir;
  const std::string file = dir.write("receipt.txt", {'o', 'k'});
  auto printer = printer_on("HDLG");
  const std::string device = printer->device_path();
  const std::string list = "/dev/serial/by-id lists the serial devices by name";
  auto message_of_open = [](const char* port, int32_t expected) {
    zev_printer* p = nullptr;
    EXPECT_EQ(zev_open(port, 1000, &p), expected) << port;
    EXPECT_EQ(p, nullptr);
    return std::string(zev_error_message(nullptr));
  };

  setenv("ZEV_PORT_HDLM", (dir.path() + "/missing").c_str(), 1);
  EXPECT_EQ(message_of_open("HDLM:", ZEV_ERR_NO_PRINTER),
            "cannot open the printer on HDLM: (" + dir.path() +
                "/missing): there is no such device (No such file or directory); try: set "
                "ZEV_PORT_HDLM to the printer's device (" +
                list + ")");

  const std::string file_port = file + ":";
  EXPECT_EQ(message_of_open(file_port.c_str(), ZEV_ERR_NO_PRINTER),
            "cannot open the printer on " + file_port +
                " it is a regular file, not a serial device; try: name the printer's device as "
                "the port, with a colon after it (" +
                list + ")");

  zev::platform::posix::system_calls().open = open_fails_with_eacces;
  const std::string denied = message_of_open("HDLG:", ZEV_ERR_NO_PRINTER);
  zev::platform::posix::restore_system_calls();
  EXPECT_EQ(denied, "cannot open the printer on HDLG: (" + device +
                        "): no permission to read and write it (Permission denied); try: ask for "
                        "read and write access to " +
                        device +
                        " (on Debian, membership of its group, often dialout, then a new login)");

  const int holder = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(message_of_open("HDLG:", ZEV_ERR_ALREADY_OPEN),
            "cannot open the printer on HDLG: (" + device + "): it is in use by process " +
                std::to_string(getpid()) + " (" + own_command_name() +
                ") (Resource temporarily unavailable); try: close the printer there first");
  close(holder);

  printer->set_silent(true);
  EXPECT_EQ(message_of_open("HDLG:", ZEV_ERR_REPLY),
            "no printer answered on HDLG: (" + device +
                "): no reply to the firmware version query within 3000 ms; try: is the printer "
                "switched on, charged and connected? If it is, set ZEV_PORT_HDLG to the "
                "printer's device (" +
                list + ")");
  unsetenv("ZEV_PORT_HDLM");
  unsetenv("ZEV_PORT_HDLG");
}

constexpr int kThreads = 4;
constexpr int kJobs = 12;

// What one text job leaves in the printer's log: its modes, the identification block, the
// text itself and its line feed.
const std::vector<std::string> kTextJob = {"NUL x 2",
                                           "ESC ! 0x00 font A",
                                           "GS B 0 reverse off",
                                           "ESC t 0 PC437",
                                           "ESC R 0 USA",
                                           "ESC a 0 left",
                                           "GS ! 0x00 width 1, height 1",
                                           "driver id block (",
                                           "text \"",
                                           "LF"};
// What one barcode leaves.
const std::vector<std::string> kBarcodeJob = {"ESC a 0 left",        "NUL x 2",
                                              "ESC a 0 left",        "GS H 2 HRI below",
                                              "GS f 1 HRI font B",   "GS h 60 bar height",
                                              "GS w 2 module width", "GS k CODE128 n="};
// What one status check leaves: three queries, each followed by its own reply.
const std::vector<std::string> kStatusJob = {"DLE EOT 2 off-line status query",
                                             "  reply 12",
                                             "DLE EOT 4 paper sensor status query",
                                             "  reply 12",
                                             "GS I b 00 battery query",
                                             "  reply 37 62 35 00"};

bool starts(const std::string& line, const std::string& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

// Takes the job that starts at lines[at] off the log: the lines it must be made of, in order,
// and its label (from the text or the barcode data). False when the lines at that place are
// not one whole job.
bool take_job(const std::vector<std::string>& lines, size_t& at, std::string& kind,
              std::string& label) {
  for (const auto* job : {&kTextJob, &kBarcodeJob, &kStatusJob}) {
    if (at + job->size() > lines.size()) continue;
    bool whole = true;
    for (size_t i = 0; i < job->size() && whole; ++i) whole = starts(lines[at + i], (*job)[i]);
    if (!whole) continue;
    kind = job == &kTextJob ? "text" : job == &kBarcodeJob ? "barcode" : "status";
    label.clear();
    if (job == &kTextJob) {
      const std::string& line = lines[at + 8];
      label = line.substr(6, line.find('"', 6) - 6);
    } else if (job == &kBarcodeJob) {
      const std::string& line = lines[at + 7];
      label = line.substr(line.find("\"{A") + 3);
      label.pop_back();  // the closing quote
    }
    at += job->size();
    return true;
  }
  return false;
}

TEST(HandleFromFourThreads, EveryJobReachesThePrinterWhole) {
  zev::sim::VirtualPrinter printer;
  printer.export_env("BTC8");
  zev_printer* p = nullptr;
  ASSERT_EQ(zev_open("BTC8:", 3000, &p), ZEV_OK) << zev_error_message(nullptr);
  printer.clear_record();

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int job = 0; job < kJobs; ++job) {
        const std::string label = "T" + std::to_string(t) + "-" + std::to_string(job);
        int32_t state = -1, battery = -1;
        if (zev_print_text(p, (label + "\n").c_str(), ZEV_ALIGN_LEFT, 0, ZEV_TEXT_NORMAL) !=
                ZEV_OK ||
            zev_print_barcode(p, label.c_str(), ZEV_CODE128, 60, 2, ZEV_ALIGN_LEFT,
                              ZEV_HRI_BELOW) != ZEV_OK) {
          ++failures;
        }
        // A status check now and then; its replies are its own, not a job's bytes.
        if (job % 4 == t % 4) {
          if (zev_status(p, &state, &battery) != ZEV_OK || state != ZEV_STATE_READY ||
              battery != 5) {
            ++failures;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << zev_error_message(p);
  ASSERT_EQ(zev_close(p), ZEV_OK);

  const std::vector<std::string> lines = printer.log_lines();
  std::map<std::string, int> texts, barcodes;
  int statuses = 0;
  size_t at = 0;
  while (at < lines.size()) {
    std::string kind, label;
    ASSERT_TRUE(take_job(lines, at, kind, label))
        << "not a whole job at log line " << at << ": " << lines[at];
    if (kind == "text") ++texts[label];
    if (kind == "barcode") ++barcodes[label];
    if (kind == "status") ++statuses;
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int job = 0; job < kJobs; ++job) {
      const std::string label = "T" + std::to_string(t) + "-" + std::to_string(job);
      EXPECT_EQ(texts[label], 1) << label;
      EXPECT_EQ(barcodes[label], 1) << label;
    }
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kJobs));
  EXPECT_EQ(barcodes.size(), static_cast<size_t>(kThreads * kJobs));
  EXPECT_EQ(statuses, kThreads * kJobs / 4);
  unsetenv("ZEV_PORT_BTC8");
}

}  // namespace zev_handles_test
