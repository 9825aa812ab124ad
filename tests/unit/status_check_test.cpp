// SPDX-License-Identifier: MIT
// CheckPrinter: the three exchanges, how the status bytes become the printer state, the
// battery digit, the command chosen by firmware, and the failures that leave state 32.
#include <gtest/gtest.h>

#include "support/printer_fixture.h"

namespace zev::test {
namespace {

class StatusCheckTest : public PrinterFixture {
 protected:
  // A printer that answers the three queries (the older battery command, firmware 0).
  void answer(uint8_t offline, uint8_t paper, const Bytes& battery = hex("00 00 35 00")) {
    port->on_write(hex("10 04 02"), {Bytes{offline}});
    port->on_write(hex("10 04 04"), {Bytes{paper}});
    port->on_write(hex("10 14 07 05"), {battery});
    port->on_write(hex("1D 49 62 00"), {battery});
  }
  // A good check that leaves the battery digit 4 (and the state ready), the port's record of
  // it cleared: the starting point of a check that fails.
  void leave_battery_4() {
    answer(0x12, 0x12, hex("00 00 34 00"));
    ASSERT_EQ(printer->check_status(), ZEV_OK);
    ASSERT_EQ(printer->battery(), 4);
    port->clear_written();
  }
};

TEST_F(StatusCheckTest, ComposesTheStateFromTheTwoStatusBytes) {
  struct Case {
    uint8_t offline;
    uint8_t paper;
    int32_t state;
    const char* why;
  };
  const Case cases[] = {
      {0x12, 0x12, 0, "nothing wrong"},
      {0x16, 0x12, 2, "cover open"},
      {0x52, 0x12, 128, "error"},
      {0x56, 0x72, 131, "error, cover open and paper end"},
      {0x12, 0x72, 1, "paper end needs both bits 5 and 6"},
      {0x12, 0x32, 0, "bit 5 alone is no paper end"},
      {0x12, 0x52, 0, "bit 6 alone is no paper end"},
      {0x12, 0x1E, 0, "near-end bits leave the state alone"},
      {0x3A, 0x1E, 0, "every other bit that is not fixed is ignored"},
      {0x7E, 0x7E, 131, "all bits that are not fixed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    answer(c.offline, c.paper);
    EXPECT_EQ(printer->check_status(), ZEV_OK);
    EXPECT_EQ(printer->state(), c.state);
    EXPECT_EQ(to_hex(port->written()), "10 04 02 10 04 04 10 14 07 05");
  }
}

TEST_F(StatusCheckTest, BatteryDigitIsTheThirdReplyByteLess30Hex) {
  struct Case {
    const char* reply;
    int32_t value;
  };
  for (Case c : {Case{"00 00 33 00", 3}, Case{"39 39 30 00", 0}, Case{"37 62 39 00", 9},
                 Case{"00 00 20 00", -16}, Case{"00 00 FF 00", 0xCF}}) {
    SCOPED_TRACE(c.reply);
    use_port(std::make_shared<ScriptedPort>());
    answer(0x12, 0x12, hex(c.reply));
    EXPECT_EQ(printer->check_status(), ZEV_OK);
    EXPECT_EQ(printer->battery(), c.value);
  }
}

TEST_F(StatusCheckTest, FirmwareChoosesTheBatteryCommand) {
  struct Case {
    int32_t firmware;
    const char* command;
  };
  for (Case c : {Case{0, "10 14 07 05"}, Case{540, "10 14 07 05"}, Case{543, "10 14 07 05"},
                 Case{544, "1D 49 62 00"}, Case{11070, "1D 49 62 00"},
                 Case{-1, "1D 49 62 00"}}) {  // compared as unsigned: above every threshold
    SCOPED_TRACE(c.firmware);
    use_port(std::make_shared<ScriptedPort>());
    facts.firmware = c.firmware;
    reopen();
    answer(0x12, 0x12);
    EXPECT_EQ(printer->check_status(), ZEV_OK);
    EXPECT_EQ(to_hex(port->written()), std::string("10 04 02 10 04 04 ") + c.command);
  }
}

TEST_F(StatusCheckTest, PausesBeforeTheBatteryReply) {
  answer(0x12, 0x12);
  const uint32_t start = clock.now_ms();
  ASSERT_EQ(printer->check_status(), ZEV_OK);
  EXPECT_GE(clock.now_ms() - start, 350u);  // three Read pauses and the 200 ms before the last
}

TEST_F(StatusCheckTest, AFailedExchangeGivesState32AndKeepsThePowerValue) {
  struct Case {
    size_t short_call;  // 0: all writes go out
    size_t take;        // what the short write takes
    bool offline_reply;
    bool paper_reply;
    const char* battery;  // reply to the battery command
    int32_t result;
    const char* sent;
    const char* why;
  };
  const Case cases[] = {
      {1, 2, true, true, "00 00 35 00", ZEV_ERR_WRITE, "10 04", "off-line query short"},
      {2, 0, true, true, "00 00 35 00", ZEV_ERR_WRITE, "10 04 02", "paper query refused"},
      {3, 3, true, true, "00 00 35 00", ZEV_ERR_WRITE, "10 04 02 10 04 04 10 14 07",
       "battery query short"},
      {0, 0, false, true, "00 00 35 00", ZEV_ERR_REPLY, "10 04 02", "no off-line byte"},
      {0, 0, true, false, "00 00 35 00", ZEV_ERR_REPLY, "10 04 02 10 04 04", "no paper byte"},
      {0, 0, true, true, "00 00 35", ZEV_ERR_REPLY, "10 04 02 10 04 04 10 14 07 05",
       "battery reply 3 bytes"},
      {0, 0, true, true, "", ZEV_ERR_REPLY, "10 04 02 10 04 04 10 14 07 05", "no battery reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    leave_battery_4();
    if (c.short_call) port->short_write_at(c.short_call, c.take);
    if (c.offline_reply) port->on_write(hex("10 04 02"), {hex("12")});
    if (c.paper_reply) port->on_write(hex("10 04 04"), {hex("12")});
    if (*c.battery) port->on_write(hex("10 14 07 05"), {hex(c.battery)});
    EXPECT_EQ(printer->check_status(), c.result);
    EXPECT_EQ(printer->state(), ZEV_STATE_UNKNOWN);
    EXPECT_EQ(printer->battery(), 4);
    EXPECT_EQ(to_hex(port->written()), c.sent);
  }
}

// A reply of the right length whose form is wrong is no answer (301): a status byte whose
// fixed bits (1 and 4 set, 0 and 7 clear) are not as they must be, a battery reply that does
// not end with 00. The exchange stops there, as at a missing reply.
TEST_F(StatusCheckTest, RepliesOfAnotherFormFailWith301) {
  struct Case {
    uint8_t offline;
    uint8_t paper;
    const char* battery;
    const char* sent;
    const char* why;
  };
  const Case cases[] = {
      {0x00, 0x12, "00 00 35 00", "10 04 02", "off-line byte without its fixed bits"},
      {0xFF, 0x12, "00 00 35 00", "10 04 02", "off-line byte with bits 0 and 7 set"},
      {0x3B, 0x12, "00 00 35 00", "10 04 02", "a card's ';' for the off-line byte"},
      {0x12, 0x60, "00 00 35 00", "10 04 02 10 04 04", "paper byte without bits 1 and 4"},
      {0x12, 0x93, "00 00 35 00", "10 04 02 10 04 04", "paper byte with bit 7 set"},
      {0x12, 0x12, "39 39 30 39", "10 04 02 10 04 04 10 14 07 05", "battery reply ends 39"},
      {0x12, 0x12, "02 42 32 33", "10 04 02 10 04 04 10 14 07 05", "a card packet's head"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    leave_battery_4();
    answer(c.offline, c.paper, hex(c.battery));
    EXPECT_EQ(printer->check_status(), ZEV_ERR_REPLY);
    EXPECT_EQ(printer->state(), ZEV_STATE_UNKNOWN);
    EXPECT_EQ(printer->battery(), 4);
    EXPECT_EQ(to_hex(port->written()), c.sent);
  }
}

// A card packet that the printer sends after the reader was disarmed, arriving in four pieces
// 40 ms apart while the battery query waits, is not the battery reply; the printer's reply
// that comes behind it is dropped with it, so the next check gets answers of its own.
TEST_F(StatusCheckTest, ALateCardPacketInPiecesIsNotTakenForTheBatteryReply) {
  leave_battery_4();
  // The serial line's time-outs, as an open applies them: an attempt waits for its bytes.
  port->apply_timeouts(platform::Timeouts{100, 100, 500, 100000, 100000});
  port->on_write(hex("10 04 02"), {hex("12")});
  port->on_write(hex("10 04 04"), {hex("12")});
  port->on_write(
      hex("10 14 07 05"),
      {text_bytes("\x02"
                  "B230;41111"),
       text_bytes("11111111=281210"), text_bytes("10000000000000?"), text_bytes("\x03\n")},
      40);
  port->on_write(hex("10 14 07 05"), {hex("37 62 37 00")}, 300);  // its own reply, behind
  EXPECT_EQ(printer->check_status(), ZEV_ERR_REPLY);
  EXPECT_EQ(printer->state(), ZEV_STATE_UNKNOWN);
  EXPECT_EQ(printer->battery(), 4);
  EXPECT_EQ(port->pending(), 0u) << "the rest of the packet and the late reply are dropped";

  answer(0x12, 0x12, hex("37 62 37 00"));
  EXPECT_EQ(printer->check_status(), ZEV_OK);
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
  EXPECT_EQ(printer->battery(), 7);
}

// Output written before the check (a bitmap on a slow line) goes out first: the queries do
// not wait behind it with the reply's time-out running. Output that does not go out within
// the write time-out fails the check as a write that went out short.
TEST_F(StatusCheckTest, WaitsForEarlierOutputToGoOutFirst) {
  answer(0x12, 0x12);
  EXPECT_EQ(printer->check_status(), ZEV_OK);
  ASSERT_FALSE(port->drains().empty());
  EXPECT_EQ(port->drains().front(), 0u) << "the first wait comes before the first query";

  use_port(std::make_shared<ScriptedPort>());
  answer(0x12, 0x12);
  port->drain_leaves = 7;
  EXPECT_EQ(printer->check_status(), ZEV_ERR_WRITE);
  EXPECT_EQ(printer->state(), ZEV_STATE_UNKNOWN);
  EXPECT_TRUE(port->written().empty());
}

// Bytes nobody asked for (a card swiped while only the library's reader was disarmed, a
// reply that came too late) are discarded before each query, so that each reply is its own.
TEST_F(StatusCheckTest, BytesThatCameBeforeAQueryAreNotTakenForItsReply) {
  answer(0x16, 0x12, hex("00 00 37 00"));  // cover open, battery 7
  port->feed(
      text_bytes("\x02"
                 "Bxyz;4111111111111111=28121010000000000000?\x03\n"));
  EXPECT_EQ(printer->check_status(), ZEV_OK);
  EXPECT_EQ(printer->state(), ZEV_STATE_COVER_OPEN);
  EXPECT_EQ(printer->battery(), 7);
  EXPECT_EQ(port->discards(), (std::vector<size_t>{0, 3, 6})) << "before each of the queries";
}

TEST_F(StatusCheckTest, ArmedCardReaderRefusesWith8AndOtherStatesRecover) {
  printer->status().set_state(ZEV_STATE_MSR_ARMED);
  answer(0x16, 0x12);
  EXPECT_EQ(printer->check_status(), ZEV_ERR_MSR_ARMED);
  EXPECT_TRUE(port->written().empty());
  EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);

  for (int32_t state :
       {ZEV_STATE_UNKNOWN, ZEV_STATE_NOT_OPEN, ZEV_STATE_COVER_OPEN | ZEV_STATE_PAPER_END}) {
    SCOPED_TRACE(state);
    use_port(std::make_shared<ScriptedPort>());
    printer->status().set_state(state);
    answer(0x12, 0x12);
    EXPECT_EQ(printer->check_status(), ZEV_OK);
    EXPECT_EQ(printer->state(), ZEV_STATE_READY);
  }
}

TEST_F(StatusCheckTest, ACoverOpenStopsPrintingUntilAGoodCheck) {
  answer(0x16, 0x12);
  ASSERT_EQ(printer->check_status(), ZEV_OK);
  EXPECT_EQ(printer->state(), ZEV_STATE_COVER_OPEN);
  port->clear_written();
  EXPECT_EQ(printer->print_text(u"x", 0, 0, 0), ZEV_ERR_NOT_READY);
  EXPECT_EQ(printer->line_feed(1), ZEV_ERR_NOT_READY);
  EXPECT_TRUE(port->written().empty());

  answer(0x12, 0x12);
  ASSERT_EQ(printer->check_status(), ZEV_OK);
  EXPECT_EQ(printer->line_feed(1), ZEV_OK);
}

}  // namespace
}  // namespace zev::test
