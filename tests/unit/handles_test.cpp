// SPDX-License-Identifier: MIT
// The printer handles over scripted ports on a fake clock: a null handle everywhere, the port
// rule, one port held once, text that cannot carry commands, the argument checks, each
// handle's own card handler, and the messages of failed calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/answering_printer.h"
#include "support/card_handler.h"
#include "support/environment.h"
#include "support/fake_clock.h"
#include "support/image_files.h"
#include "support/utf16_exports.h"
#include "zev.h"

namespace zev::test {
namespace {

// Hands out one scripted printer per port name, each answering like a ready printer.
class PortsByName {
 public:
  PortsByName() {
    platform::set_port_opener([this](const std::u16string& name, bool,
                                     platform::OpenFailure* failure) -> std::shared_ptr<Port> {
      std::lock_guard<std::mutex> lock(mutex_);
      auto& port = ports_[name];
      if (!port) port = answering_port();
      if (failing_) {
        failure->problem = platform::OpenProblem::kMissing;
        return nullptr;
      }
      return port;
    });
  }
  ~PortsByName() { platform::set_port_opener(nullptr); }
  std::shared_ptr<ScriptedPort> port(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_[name];
  }
  // The port a name opens from now on.
  void set(const std::u16string& name, std::shared_ptr<ScriptedPort> port) {
    std::lock_guard<std::mutex> lock(mutex_);
    ports_[name] = std::move(port);
  }
  void fail_opens(bool failing) { failing_ = failing; }

 private:
  using Port = platform::Port;
  std::mutex mutex_;
  std::map<std::u16string, std::shared_ptr<ScriptedPort>> ports_;
  bool failing_ = false;
};

class HandlesTest : public ::testing::Test {
 protected:
  ~HandlesTest() override {
    for (zev_printer* p : open_) zev_close(p);
    PrinterClose();
  }
  zev_printer* open(const char* port) {
    zev_printer* p = nullptr;
    EXPECT_EQ(zev_open(port, 1000, &p), ZEV_OK) << zev_error_message(nullptr);
    if (p) open_.push_back(p);
    return p;
  }
  void close(zev_printer* p) {
    open_.erase(std::remove(open_.begin(), open_.end(), p), open_.end());
    EXPECT_EQ(zev_close(p), ZEV_OK);
  }
  // The bytes printed since the open, after its handshake.
  static Bytes printed(ScriptedPort& port) {
    const Bytes all = port.written();
    return Bytes(all.begin() + 261, all.end());
  }

  FakeClock clock;
  PortsByName ports;
  std::vector<zev_printer*> open_;
};

TEST_F(HandlesTest, ANullHandleGives101) {
  uint8_t buffer[ZEV_FULL_TRACK_SIZE] = {};
  char text[ZEV_TRACK_TEXT_SIZE] = {};
  int32_t value = 7;
  uint32_t count = 1;
  const struct {
    const char* what;
    int32_t result;
  } rows[] = {
      {"close", zev_close(nullptr)},
      {"text", zev_print_text(nullptr, "x", 0, 0, 0)},
      {"set code table", zev_set_code_table(nullptr, 16)},
      {"get code table", zev_get_code_table(nullptr, &value)},
      {"set international set", zev_set_international_set(nullptr, 2)},
      {"get international set", zev_get_international_set(nullptr, &value)},
      {"line feed", zev_line_feed(nullptr, 1)},
      {"next position", zev_next_position(nullptr)},
      {"bitmap", zev_print_bitmap(nullptr, "logo.bmp", -1, 0, 50)},
      {"image", zev_print_image(nullptr, "logo.png", 0, 0, ZEV_DITHER_FLOYD_STEINBERG)},
      {"barcode", zev_print_barcode(nullptr, "ZEV", ZEV_CODE39, 60, 2, 0, 0)},
      {"status", zev_status(nullptr, &value, &value)},
      {"state", zev_get_state(nullptr, &value, &value)},
      {"raw", zev_raw(nullptr, buffer, 3, buffer, &count)},
      {"arm", zev_card_arm(nullptr)},
      {"cancel", zev_card_cancel(nullptr)},
      {"tracks", zev_card_read_tracks(nullptr, buffer, buffer, buffer)},
      {"track", zev_card_read_track(nullptr, 1, buffer, sizeof buffer)},
      {"full track", zev_card_read_full_track(nullptr, buffer, sizeof buffer)},
      {"track text", zev_card_track_text(nullptr, 1, text, sizeof text)},
      {"handler", zev_card_set_handler(nullptr, nullptr, nullptr)},
      {"set window message", zev_card_set_window_message(nullptr, 1027)},
      {"get window message", zev_card_get_window_message(nullptr, &count)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.result, ZEV_ERR_NO_PRINTER);
  }
  EXPECT_EQ(value, 7) << "nothing written";
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(zev_device_path(nullptr), nullptr);
  EXPECT_STREQ(zev_version(), "1.0.0");
}

TEST_F(HandlesTest, ThePortRuleWithoutOpening) {
  set_environment("ZEV_PORT_PRN7", "/tmp/zev-printer-7");
  const struct {
    const char* port;
    int32_t result;
    const char* path;
    const char* why;
  } cases[] = {
#if defined(_WIN32)
    {"COM1:", ZEV_OK, "\\\\.\\COM1", "a COM port in the device namespace"},
    {"BTC2:115200", ZEV_OK, "\\\\.\\BTC2", "the speed is no part of the name"},
#else
    {"COM1:", ZEV_OK, "/dev/ttyS0", "COMn is ttyS(n-1)"},
    {"COM3:115200", ZEV_OK, "/dev/ttyS2", "the speed is no part of the name"},
    {"BTC2:", ZEV_OK, "/dev/rfcomm1", "a Bluetooth serial port"},
    {"BSP1:", ZEV_OK, "/dev/rfcomm0", "a Bluetooth serial port"},
    {"LPT1:", ZEV_OK, "/dev/LPT1", "any other name"},
    {"/dev/ttyUSB0:", ZEV_OK, "/dev/ttyUSB0", "a path as it stands"},
#endif
    {"PRN7:", ZEV_OK, "/tmp/zev-printer-7", "the variable ZEV_PORT_<NAME>"},
    {"COM1", ZEV_ERR_ARGUMENT, "", "no colon: no device name"},
    {"", ZEV_ERR_ARGUMENT, "", "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    char path[64];
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(zev_port_device(c.port, path, sizeof path), c.result);
    EXPECT_STREQ(path, c.path);
  }
  // Each failure leaves this thread's message, which says what was wrong.
  char small[5] = "abc";
  const struct {
    const char* port;
    char* path;
    int32_t result;
    const char* words;
  } failures[] = {
      {"PRN7:", small, ZEV_ERR_BUFFER_TOO_SMALL, "/tmp/zev-printer-7 needs 19 bytes"},
      {"COM1", small, ZEV_ERR_ARGUMENT, "\"COM1\" names no device"},
      {nullptr, small, ZEV_ERR_ARGUMENT, "no port was named"},
      {"PRN7:", nullptr, ZEV_ERR_ARGUMENT, "no place was given for the path"},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(zev_port_device(f.port, f.path, sizeof small), f.result);
    const std::string message = zev_error_message(nullptr);
    EXPECT_NE(message.find(f.words), std::string::npos) << message;
  }
  EXPECT_STREQ(small, "");
  set_environment("ZEV_PORT_PRN7", nullptr);
}

TEST_F(HandlesTest, APortIsOpenOnceInTheProcess) {
  set_environment("ZEV_PORT_PRN7", "/tmp/zev-printer-7");
  zev_printer* first = open("PRN7:");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(zev_device_path(first), "/tmp/zev-printer-7");

  zev_printer* second = reinterpret_cast<zev_printer*>(&second);
  EXPECT_EQ(zev_open("PRN7:115200", 1000, &second), ZEV_ERR_ALREADY_OPEN);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(std::string(zev_error_message(nullptr)),
            "cannot open the printer on PRN7:115200 (/tmp/zev-printer-7): it is open already in "
            "this process, by the printer opened as PRN7:; try: use that printer, or close it "
            "first");
  // The default printer cannot have it either: for the 29 functions, the port did not open.
  EXPECT_EQ(PrinterOpen(u"PRN7:", 1000), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(ports.port(u"PRN7:")->written().size(), 261u) << "opened and handshaken once";

  close(first);
  ASSERT_EQ(PrinterOpen(u"PRN7:", 1000), ZEV_OK);
  EXPECT_EQ(zev_open("PRN7:", 1000, &second), ZEV_ERR_ALREADY_OPEN) << "now the default's";
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  set_environment("ZEV_PORT_PRN7", nullptr);
}

TEST_F(HandlesTest, TextOnAHandleCarriesNoControlBytes) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  std::string every;
  for (int b = 1; b < 0x20; ++b) every += static_cast<char>(b);
  every +=
      "\x7F"
      "ab";
  ScriptedPort& port = *ports.port(u"COM1:");
  port.clear_written();
  ASSERT_EQ(zev_print_text(p, every.c_str(), 0, 0, 0), ZEV_OK);
  const Bytes sent = port.written();
  ASSERT_GE(sent.size(), every.size());
  std::string expected(31 + 1, '?');
  expected[0x09 - 1] = '\t';
  expected[0x0A - 1] = '\n';
  expected[0x0D - 1] = '\r';
  expected += "ab";
  EXPECT_EQ(std::string(sent.end() - static_cast<long>(every.size()), sent.end()), expected);

  // The 29 functions send text byte for byte: applications embed commands in it.
  close(p);
  ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
  port.clear_written();
  const std::u16string wide(every.begin(), every.end());
  ASSERT_EQ(PrintText(wide.c_str(), 0, 0, 0), ZEV_OK);
  const Bytes raw = port.written();
  EXPECT_EQ(std::string(raw.end() - static_cast<long>(every.size()), raw.end()), every);
}

TEST_F(HandlesTest, TextIsUtf8AndWhatIsNotUtf8PrintsAsAQuestionMark) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(zev_set_code_table(p, ZEV_CODE_TABLE_WPC1252), ZEV_OK);
  ScriptedPort& port = *ports.port(u"COM1:");
  port.clear_written();
  ASSERT_EQ(zev_print_text(p,
                           "Gr\xC3\xBC\xC3\x9F"
                           "e \xE2\x82\xAC \xFF!",
                           0, 0, 0),
            ZEV_OK);
  const Bytes sent = port.written();
  EXPECT_EQ(to_hex(Bytes(sent.end() - 10, sent.end())),
            to_hex(Bytes{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, ' ', '?', '!'}));
}

TEST_F(HandlesTest, ArgumentsOutsideTheirRangeAreRefused) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  int32_t value = -5;
  const struct {
    const char* what;
    int32_t result;
    int32_t expected;
  } rows[] = {
      {"code table 256", zev_set_code_table(p, 256), ZEV_ERR_ARGUMENT},
      {"code table -2", zev_set_code_table(p, -2), ZEV_ERR_ARGUMENT},
      {"code table 200", zev_set_code_table(p, 200), ZEV_OK},
      {"international set 16 bits", zev_set_international_set(p, 0x10000), ZEV_ERR_ARGUMENT},
      {"international set 13", zev_set_international_set(p, ZEV_INTERNATIONAL_KOREA), ZEV_OK},
      {"no place for the code table", zev_get_code_table(p, nullptr), ZEV_ERR_ARGUMENT},
      {"no place for the set", zev_get_international_set(p, nullptr), ZEV_ERR_ARGUMENT},
      {"-1 line feeds", zev_line_feed(p, -1), ZEV_ERR_ARGUMENT},
      {"INT32_MIN line feeds", zev_line_feed(p, INT_MIN), ZEV_ERR_ARGUMENT},
      {"track 0", zev_card_read_track(p, 0, nullptr, 0), ZEV_ERR_ARGUMENT},
      {"track 4", zev_card_track_text(p, 4, nullptr, 0), ZEV_ERR_ARGUMENT},
      {"no window message place", zev_card_get_window_message(p, nullptr), ZEV_ERR_ARGUMENT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.result, row.expected);
  }
  // A table above 127 reads back as it was given, not as a signed byte.
  ASSERT_EQ(zev_get_code_table(p, &value), ZEV_OK);
  EXPECT_EQ(value, 200);
  ASSERT_EQ(zev_get_international_set(p, &value), ZEV_OK);
  EXPECT_EQ(value, ZEV_INTERNATIONAL_KOREA);
  EXPECT_EQ(ports.port(u"COM1:")->written().size(), 261u) << "nothing but the handshake sent";

  zev_printer* none = reinterpret_cast<zev_printer*>(&none);
  EXPECT_EQ(zev_open("COM2:", 1000, nullptr), ZEV_ERR_ARGUMENT);
  EXPECT_EQ(zev_open(nullptr, 1000, &none), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(none, nullptr);
}

TEST_F(HandlesTest, StatusAndStateFillWhatIsAskedFor) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  int32_t state = -1, battery = -1;
  ASSERT_EQ(zev_get_state(p, &state, &battery), ZEV_OK);
  EXPECT_EQ(state, ZEV_STATE_READY);
  EXPECT_EQ(battery, 0) << "no check yet";
  ASSERT_EQ(zev_status(p, &state, &battery), ZEV_OK);
  EXPECT_EQ(battery, 7);
  EXPECT_EQ(zev_status(p, nullptr, nullptr), ZEV_OK);

  // A printer that stopped answering: the state the failed exchange left, the last battery.
  ScriptedPort& port = *ports.port(u"COM1:");
  port.accept_only(port.written().size());
  EXPECT_EQ(zev_status(p, &state, &battery), ZEV_ERR_WRITE);
  EXPECT_EQ(state, ZEV_STATE_UNKNOWN);
  EXPECT_EQ(battery, 7);
  EXPECT_EQ(std::string(zev_error_message(p)).rfind("checking the status on COM1: ", 0), 0u)
      << zev_error_message(p);
}

// Each handle is a printer of its own: a card swiped on one reaches that handle's handler
// alone, with that handle; the process-wide handler of the 29 functions hears nothing.
TEST_F(HandlesTest, EachHandleHasItsOwnCardReaderAndHandler) {
  zev_printer* a = open("COM1:");
  zev_printer* b = open("COM2:");
  ASSERT_TRUE(a && b);
  HeardCards heard_a, heard_b;
  MessageRecorder process_wide;
  SetMsrMsgMode(1);
  ASSERT_EQ(zev_card_set_handler(a, HeardCards::record, &heard_a), ZEV_OK);
  ASSERT_EQ(zev_card_set_handler(b, HeardCards::record, &heard_b), ZEV_OK);
  ASSERT_EQ(zev_card_arm(a), ZEV_OK);
  ASSERT_EQ(zev_card_arm(b), ZEV_OK);

  ASSERT_TRUE(swipe(*ports.port(u"COM1:"), printer_of(a)));
  uint8_t tracks[3][ZEV_TRACK_SIZE] = {};
  ASSERT_EQ(zev_card_read_tracks(a, tracks[0], tracks[1], tracks[2]), ZEV_OK);
  EXPECT_EQ(track_text(tracks[1], ZEV_TRACK_SIZE), kTrack2);
  EXPECT_EQ(zev_card_read_tracks(b, tracks[0], tracks[1], tracks[2]), ZEV_ERR_MSR_NO_DATA);
  int32_t state = -1;
  ASSERT_EQ(zev_get_state(b, &state, nullptr), ZEV_OK);
  EXPECT_EQ(state, ZEV_STATE_MSR_ARMED) << "the other reader waits on";
  ASSERT_EQ(zev_card_cancel(b), ZEV_OK);

  const auto cards = heard_a.cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].first, a);
  EXPECT_EQ(cards[0].second, ZEV_CARD_TRACK_1 | ZEV_CARD_TRACK_2 | ZEV_CARD_TRACK_3);
  EXPECT_TRUE(heard_b.cards().empty());
  EXPECT_TRUE(process_wide.messages().empty());
  SetMsrMsgMode(0);
}

TEST_F(HandlesTest, ATrackAsTextIsACopyWhileItWaits) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  char text[ZEV_TRACK_TEXT_SIZE];
  EXPECT_EQ(zev_card_track_text(p, 2, text, sizeof text), ZEV_ERR_MSR_NO_DATA);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(zev_card_arm(p), ZEV_OK);
  ASSERT_TRUE(swipe(*ports.port(u"COM1:"), printer_of(p)));
  for (int track = 1; track <= 3; ++track) {
    SCOPED_TRACE(track);
    ASSERT_EQ(zev_card_track_text(p, track, text, sizeof text), ZEV_OK);
    EXPECT_EQ(std::string(text), (track == 1 ? kTrack1 : track == 2 ? kTrack2 : kTrack3));
  }
  char small[10] = "abc";
  EXPECT_EQ(zev_card_track_text(p, 2, small, sizeof small), ZEV_ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(small, "");
  uint8_t bytes[ZEV_TRACK_SIZE];
  ASSERT_EQ(zev_card_read_track(p, 2, bytes, sizeof bytes), ZEV_OK) << "it stayed waiting";
  EXPECT_EQ(zev_card_track_text(p, 2, text, sizeof text), ZEV_ERR_MSR_NO_DATA) << "handed out";
  std::memset(text, 0, sizeof text);
}

TEST_F(HandlesTest, AFailedCallLeavesItsMessageOnItsHandle) {
  // A printer whose cover is open.
  auto cover_open = std::make_shared<ScriptedPort>();
  cover_open->on_write(hex("1D 49 41"), {text_bytes(std::string("_VER V1.00\0", 11))}, 0, true);
  cover_open->on_write(hex("1B 4D 49"), {hex("37 80 41 00")}, 0, true);
  cover_open->on_write(hex("10 04 02"), {hex("16")}, 0, true);
  cover_open->on_write(hex("10 04 04"), {hex("12")}, 0, true);
  cover_open->on_write(hex("1D 49 62 00"), {hex("00 00 37 00")}, 0, true);
  ports.set(u"COM1:", cover_open);
  zev_printer* p = open("COM1:");
  zev_printer* other = open("COM2:");
  ASSERT_TRUE(p && other);
  EXPECT_STREQ(zev_error_message(p), "") << "nothing failed yet";
  int32_t state = -1;
  ASSERT_EQ(zev_status(p, &state, nullptr), ZEV_OK);
  ASSERT_EQ(state, ZEV_STATE_COVER_OPEN);
  const std::string device = zev_device_path(p);

  const struct {
    int32_t result;
    std::string message;
  } rows[] = {
      {zev_print_text(p, "x", 0, 0, 0),
       "printing text on COM1: (" + device +
           ") was refused: the printer is not ready (cover open); try: close the cover, then "
           "check the printer's status"},
      {zev_card_cancel(p),
       "cancelling the card reading on COM1: (" + device +
           ") failed: the card reader was not armed; try: arm the card reader first"},
      {zev_print_barcode(p, "x", 999, 0, 0, 0, 0),
       "printing a barcode on COM1: (" + device +
           ") was refused: the printer is not ready (cover open); try: close the cover, then "
           "check the printer's status"},
  };
  for (const auto& row : rows) {
    EXPECT_NE(row.result, ZEV_OK);
  }
  // The message is that of the last failed call.
  EXPECT_EQ(std::string(zev_error_message(p)), rows[2].message);
  EXPECT_EQ(zev_print_text(p, "x", 0, 0, 0), ZEV_ERR_NOT_READY);
  EXPECT_EQ(std::string(zev_error_message(p)), rows[0].message);
  EXPECT_EQ(zev_card_cancel(p), ZEV_ERR_MSR_NOT_ARMED);
  EXPECT_EQ(std::string(zev_error_message(p)), rows[1].message);
  EXPECT_STREQ(zev_error_message(other), "") << "the other handle's own";

  // A handle whose open failed leaves the message on its thread.
  ports.fail_opens(true);
  zev_printer* none = nullptr;
  EXPECT_EQ(zev_open("COM3:", 1000, &none), ZEV_ERR_NO_PRINTER);
  const std::string failed = zev_error_message(nullptr);
  EXPECT_EQ(failed.rfind("cannot open the printer on COM3: ", 0), 0u) << failed;
  EXPECT_NE(failed.find("there is no such device; try: set ZEV_PORT_COM3 to the printer's device"),
            std::string::npos)
      << failed;
  std::string elsewhere;
  std::thread([&] { elsewhere = zev_error_message(nullptr); }).join();
  EXPECT_EQ(elsewhere, "") << "another thread's last open did not fail";
}

TEST_F(HandlesTest, EveryFailureOfAFileOrAPortNamesIt) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  const std::string device = zev_device_path(p);
  TempDir dir;
  const std::string missing = dir.path() + "/missing.bmp";
  const std::string png = dir.write("logo.png", write_png(2, 2, RgbaImage(4)));
  std::vector<uint8_t> wide =
      write_bmp(4, 1, solid(4, 1, kBlack), {8, BmpHeader::kInfo, BmpCompression::kRle8});
  put_u32(wide, 18, 67108864);
  const std::string too_wide = dir.write("wide.bmp", wide);
  struct Row {
    const char* call;
    std::function<int32_t()> run;
    bool on_handle;     // the message is the handle's, else this thread's
    std::string names;  // the file or the port, as the call was given it
    std::string why;
  } rows[] = {
      {"zev_print_bitmap", [&] { return zev_print_bitmap(p, missing.c_str(), 0, 0, 50); }, true,
       "the bitmap " + missing + " does not print", "no such file"},
      {"zev_print_bitmap", [&] { return zev_print_bitmap(p, dir.path().c_str(), 0, 0, 50); }, true,
       "the bitmap " + dir.path() + " does not print", "it is a directory"},
      {"zev_print_bitmap", [&] { return zev_print_bitmap(p, png.c_str(), 0, 0, 50); }, true,
       "the bitmap " + png + " does not print", "not a BMP file"},
      {"zev_print_bitmap", [&] { return zev_print_bitmap(p, too_wide.c_str(), 0, 0, 50); }, true,
       "the bitmap " + too_wide + " does not print", "wider than the 65536"},
      {"zev_print_image", [&] { return zev_print_image(p, missing.c_str(), 0, 0, 0); }, true,
       "the image " + missing + " does not print", "no such file"},
      {"zev_image_check", [&] { return zev_image_check(missing.c_str()); }, false,
       "the image " + missing + " does not print", "no such file"},
      {"zev_card_cancel", [&] { return zev_card_cancel(p); }, true, "on COM1: (" + device + ")",
       "not armed"},
      {"zev_open",
       [&] {
         ports.fail_opens(true);
         zev_printer* none = nullptr;
         const int32_t result = zev_open("COM3:", 1000, &none);
         ports.fail_opens(false);
         return result;
       },
       false, "on COM3:", "no such device"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.call) + ": " + row.names);
    EXPECT_NE(row.run(), ZEV_OK);
    const std::string message = zev_error_message(row.on_handle ? p : nullptr);
    EXPECT_NE(message.find(row.names), std::string::npos) << message;
    EXPECT_NE(message.find(row.why), std::string::npos) << message;
  }
}

struct Progress {
  zev_printer* printer = nullptr;
  std::thread::id thread;
  std::vector<std::pair<uint64_t, uint64_t>> figures;  // done, total
};

void ZEV_CALL note_progress(zev_printer* printer, uint64_t done, uint64_t total, void* context) {
  auto* seen = static_cast<Progress*>(context);
  seen->printer = printer;
  seen->thread = std::this_thread::get_id();
  seen->figures.emplace_back(done, total);
}

TEST_F(HandlesTest, LongCallsTellTheirProgressOnTheCallingThread) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(zev_set_progress_handler(nullptr, note_progress, nullptr), ZEV_ERR_NO_PRINTER);
  Progress seen;
  ASSERT_EQ(zev_set_progress_handler(p, note_progress, &seen), ZEV_OK);
  TempDir dir;
  const std::string png = dir.write("tall.png", write_png(8, 300, RgbaImage(8 * 300)));
  const std::string bmp = dir.write("tall.bmp", write_bmp(8, 300, solid(8, 300, kBlack), {24}));
  const std::vector<uint8_t> raw((200u << 10) + 1, 0x0A);  // more than three write pieces
  struct Case {
    const char* call;
    std::function<int32_t()> run;
    uint64_t total;  // rows of the print, or bytes
  } cases[] = {
      {"zev_print_image",
       [&] { return zev_print_image(p, png.c_str(), ZEV_BITMAP_OWN_WIDTH, 0, 0); }, 300},
      {"zev_print_bitmap",
       [&] { return zev_print_bitmap(p, bmp.c_str(), ZEV_BITMAP_OWN_WIDTH, 0, 50); }, 300},
      {"zev_raw",
       [&] { return zev_raw(p, raw.data(), static_cast<uint32_t>(raw.size()), nullptr, nullptr); },
       raw.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    seen = Progress{};
    ASSERT_EQ(c.run(), ZEV_OK) << zev_error_message(p);
    EXPECT_EQ(seen.printer, p);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    ASSERT_GE(seen.figures.size(), 2u);
    EXPECT_EQ(seen.figures.front(), std::make_pair(uint64_t{0}, c.total));
    EXPECT_EQ(seen.figures.back(), std::make_pair(c.total, c.total));
    for (size_t i = 1; i < seen.figures.size(); ++i) {
      EXPECT_LT(seen.figures[i - 1].first, seen.figures[i].first) << "it only goes forward";
    }
  }
  // Short calls tell nothing; without a handler nobody is told.
  seen = Progress{};
  EXPECT_EQ(zev_raw(p, raw.data(), 1000, nullptr, nullptr), ZEV_OK);
  EXPECT_EQ(zev_print_text(p, "x\n", 0, 0, 0), ZEV_OK);
  ASSERT_EQ(zev_set_progress_handler(p, nullptr, nullptr), ZEV_OK);
  EXPECT_EQ(zev_print_image(p, png.c_str(), ZEV_BITMAP_OWN_WIDTH, 0, 0), ZEV_OK);
  EXPECT_TRUE(seen.figures.empty());
}

// The card handler runs on the handle's worker: it may fetch the card there, but closing the
// printer under the worker is refused; the application closes it afterwards.
struct FromHandler {
  std::atomic<int32_t> fetched{-1};
  std::atomic<int32_t> closed{-1};
};

void ZEV_CALL fetch_and_close(zev_printer* printer, uint32_t, void* context) {
  auto* seen = static_cast<FromHandler*>(context);
  uint8_t track[ZEV_TRACK_SIZE];
  seen->fetched = zev_card_read_track(printer, 2, track, sizeof track);
  seen->closed = zev_close(printer);
}

TEST_F(HandlesTest, TheCardHandlerMayFetchButNotClose) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  FromHandler seen;
  ASSERT_EQ(zev_card_set_handler(p, fetch_and_close, &seen), ZEV_OK);
  ASSERT_EQ(zev_card_arm(p), ZEV_OK);
  ASSERT_TRUE(swipe(*ports.port(u"COM1:"), printer_of(p)));
  EXPECT_EQ(seen.fetched.load(), ZEV_OK);
  EXPECT_EQ(seen.closed.load(), ZEV_ERR_MSR_ARMED);
  ASSERT_EQ(zev_card_set_handler(p, nullptr, nullptr), ZEV_OK);
  EXPECT_EQ(zev_card_cancel(p), ZEV_OK) << "still open and armed";
}

TEST_F(HandlesTest, TheWindowMessageIsOneNumberZeroForNone) {
  zev_printer* p = open("COM1:");
  ASSERT_NE(p, nullptr);
  uint32_t message = 99;
  ASSERT_EQ(zev_card_get_window_message(p, &message), ZEV_OK);
  EXPECT_EQ(message, 0u) << "none by default";
  ASSERT_EQ(zev_card_set_window_message(p, 0xC123), ZEV_OK);
  ASSERT_EQ(zev_card_get_window_message(p, &message), ZEV_OK);
  EXPECT_EQ(message, 0xC123u);
  ASSERT_EQ(zev_card_set_window_message(p, 0), ZEV_OK);
  ASSERT_EQ(zev_card_get_window_message(p, &message), ZEV_OK);
  EXPECT_EQ(message, 0u);
}

}  // namespace
}  // namespace zev::test
