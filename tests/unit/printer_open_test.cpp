// SPDX-License-Identifier: MIT
// PrinterOpen, PrinterClose, GetResultCode and GetStat through the exports, over a scripted
// port on a fake clock: the port's configuration, every failed open, the one-printer rule.
#include <gtest/gtest.h>

#include "interface/frame.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"
#include "support/utf16_exports.h"
#include "zev.h"

namespace zev::test {
namespace {

const Bytes kGetVersion = hex("1D 49 41");
const Bytes kGetMsrSetting = hex("1B 4D 49");

// A printer with firmware V1.00 and reader type 41 behind a scripted port.
std::shared_ptr<ScriptedPort> answering_port() {
  auto port = std::make_shared<ScriptedPort>();
  port->on_write(kGetVersion, {text_bytes(std::string("_VER V1.00\0", 11))}, 0, true);
  port->on_write(kGetMsrSetting, {hex("37 80 41 00")}, 0, true);
  return port;
}

class PrinterOpenTest : public ::testing::Test {
 protected:
  ~PrinterOpenTest() override { PrinterClose(); }

  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = answering_port();
  ScopedPortOpener opener{port};
};

TEST_F(PrinterOpenTest, WithNoPrinterOpenTheExportsGiveTheirResults) {
  EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
  EXPECT_EQ(GetResultCode(), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  EXPECT_EQ(PrinterClose(), ZEV_OK);
}

TEST_F(PrinterOpenTest, ASerialPortIsConfiguredAndTheHandshakeMakesItReady) {
  ASSERT_EQ(PrinterOpen(u"COM1:115200", 3000), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
  EXPECT_EQ(GetResultCode(), ZEV_OK);
  EXPECT_EQ(opener.names(), std::vector<std::u16string>{u"COM1:"});
  EXPECT_EQ(opener.serial_flags(), std::vector<bool>{true});
  EXPECT_TRUE(port->settings_read());
  ASSERT_TRUE(port->settings());
  EXPECT_EQ(port->settings()->baud_rate, 115200u);
  EXPECT_EQ(port->settings()->byte_size, 8);
  EXPECT_EQ(port->settings()->parity, 0);
  EXPECT_EQ(port->settings()->stop_bits, 0);
  EXPECT_TRUE(port->settings()->cts_flow);
  EXPECT_TRUE(port->settings()->dsr_flow);
  ASSERT_TRUE(port->timeouts());
  EXPECT_EQ(port->timeouts()->read_interval, 100u);
  EXPECT_EQ(port->timeouts()->read_total_multiplier, 100u);
  EXPECT_EQ(port->timeouts()->read_total_constant, 1500u);
  EXPECT_EQ(port->timeouts()->write_total_multiplier, 100000u);
  EXPECT_EQ(port->timeouts()->write_total_constant, 100000u);
  EXPECT_EQ(port->purges(), 1);
  EXPECT_EQ(port->written().size(), 261u);
  EXPECT_EQ(default_printer()->facts().firmware, 1000);
  EXPECT_EQ(default_printer()->link().timeout_ms(), 3000u);

  EXPECT_EQ(PrinterClose(), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
  EXPECT_EQ(GetResultCode(), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(port.use_count(), 2);  // this test's and the opener's: the library let go
}

TEST_F(PrinterOpenTest, TheReadTimeOutIsHalvedAsUnsigned) {
  for (uint32_t timeout : {0u, 1000u, 1001u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(timeout);
    ASSERT_EQ(PrinterOpen(u"BTC1:", timeout), ZEV_OK);
    EXPECT_EQ(port->timeouts()->read_total_constant, timeout / 2);
    EXPECT_EQ(port->settings()->baud_rate, 57600u);  // no speed in the descriptor
    PrinterClose();
  }
}

TEST_F(PrinterOpenTest, OtherDevicesAreOpenedWithoutSerialConfiguration) {
  for (const char16_t* name : {u"LPT1:", u"com1:", u"/dev/ttyUSB0:"}) {
    auto plain = answering_port();
    ScopedPortOpener plain_opener(plain);
    ASSERT_EQ(PrinterOpen(name, 1000), ZEV_OK);
    EXPECT_EQ(plain_opener.serial_flags(), std::vector<bool>{false});
    EXPECT_FALSE(plain->settings_read());
    EXPECT_FALSE(plain->settings());
    EXPECT_FALSE(plain->timeouts());
    EXPECT_EQ(plain->purges(), 0);
    EXPECT_EQ(plain->written().size(), 261u);  // the handshake all the same
    PrinterClose();
  }
}

TEST_F(PrinterOpenTest, ASecondOpenIsRefusedAndTheOpenPrinterKeepsWorking) {
  ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
  Printer* first = default_printer();
  EXPECT_EQ(PrinterOpen(u"COM2:", 1000), ZEV_ERR_ALREADY_OPEN);
  EXPECT_EQ(default_printer(), first);
  EXPECT_EQ(opener.names().size(), 1u);  // the second port was never opened
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
  EXPECT_EQ(GetResultCode(), ZEV_OK);
  EXPECT_EQ(port.use_count(), 3);  // this test's, the opener's and the open printer's
  PrinterClose();
  EXPECT_EQ(PrinterOpen(u"COM2:", 1000), ZEV_OK);  // a new open after the close
}

TEST_F(PrinterOpenTest, ARefusedLineSettingDoesNotFailTheOpen) {
  port->settings_accepted = false;
  EXPECT_EQ(PrinterOpen(u"COM1:9600", 1000), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
}

struct FailedOpen {
  const char* why;
  const char16_t* descriptor;
  void (*setup)(ScriptedPort& port, ScopedPortOpener& opener);
  int32_t result;
  size_t opens;  // how many times the device was asked for
};

void nothing(ScriptedPort&, ScopedPortOpener&) {}

TEST_F(PrinterOpenTest, AFailedOpenLeavesNoPrinterAndNoPortBehind) {
  const FailedOpen cases[] = {
      {"null descriptor", nullptr, nothing, 101, 0},
      {"empty descriptor", u"", nothing, 101, 0},
      {"no colon: no device name", u"COM1", nothing, 101, 0},
      {"the device does not open", u"COM9:",
       [](ScriptedPort&, ScopedPortOpener& o) { o.fail_opens(true); }, 101, 1},
      {"the line settings cannot be read", u"COM1:",
       [](ScriptedPort& p, ScopedPortOpener&) { p.settings_readable = false; }, 101, 1},
      {"the time-outs are refused", u"COM1:",
       [](ScriptedPort& p, ScopedPortOpener&) { p.timeouts_accepted = false; }, 101, 1},
      {"the zero bytes are refused", u"COM1:",
       [](ScriptedPort& p, ScopedPortOpener&) { p.accept_only(0); }, 300, 1},
      {"a query goes out short", u"COM1:",
       [](ScriptedPort& p, ScopedPortOpener&) { p.short_write_at(3, 1); }, 300, 1},
  };
  for (const FailedOpen& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = answering_port();
    ScopedPortOpener o(p);
    c.setup(*p, o);
    EXPECT_EQ(PrinterOpen(reinterpret_cast<const zev_char16*>(c.descriptor), 1000), c.result);
    EXPECT_EQ(default_printer(), nullptr);
    EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
    EXPECT_EQ(GetResultCode(), ZEV_ERR_NO_PRINTER);
    EXPECT_EQ(o.names().size(), c.opens);
    EXPECT_EQ(p.use_count(), 2);  // this test's and the opener's: the library let go
  }
}

TEST_F(PrinterOpenTest, ASilentPrinterFailsTheOpenAfterTheVersionWait) {
  auto silent = std::make_shared<ScriptedPort>();
  ScopedPortOpener o(silent);
  const uint32_t start = clock.now_ms();
  EXPECT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_ERR_REPLY);
  EXPECT_GE(clock.now_ms() - start, 3000u);
  EXPECT_EQ(default_printer(), nullptr);
  EXPECT_EQ(silent.use_count(), 2);
}

TEST_F(PrinterOpenTest, AWrongCardReaderReplyFailsTheOpen) {
  auto wrong = std::make_shared<ScriptedPort>();
  wrong->on_write(kGetVersion, {text_bytes(std::string("_VER V1.00\0", 11))});
  wrong->on_write(kGetMsrSetting, {hex("37 80 41 01")});
  ScopedPortOpener o(wrong);
  EXPECT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_ERR_REPLY);
  EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
  EXPECT_EQ(wrong.use_count(), 2);
}

}  // namespace
}  // namespace zev::test
