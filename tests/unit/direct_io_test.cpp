// SPDX-License-Identifier: MIT
// DirectIO: raw bytes out, a reply of the wanted length in, the card-reader gate, the
// null pointers and a wanted count larger than one reply can be.
#include <gtest/gtest.h>

#include "support/printer_fixture.h"

namespace zev::test {
namespace {

class DirectIoTest : public PrinterFixture {};

TEST_F(DirectIoTest, SendsTheCommandAndReadsTheWantedReply) {
  struct Case {
    int32_t state;
    const char* command;
    const char* answer;  // what the printer replies to the command, "" for silence
    uint32_t wanted;
    bool reply_buffer;
    int32_t result;
    uint32_t length_after;
    bool reads;
    const char* why;
  };
  const Case cases[] = {
      {ZEV_STATE_READY, "10 04 01", "12", 1, true, ZEV_OK, 1, true, "one reply byte"},
      {ZEV_STATE_READY, "10 04 01", "", 1, true, ZEV_OK, 0, true, "a silent printer: 0, no error"},
      {ZEV_STATE_READY, "10 04 01", "12 34", 4, true, ZEV_OK, 2, true, "a short reply is no error"},
      {ZEV_STATE_READY, "1B 40", "12", 0, true, ZEV_OK, 0, false, "nothing wanted: nothing read"},
      {ZEV_STATE_READY, "10 04 01", "12", 4, false, ZEV_ERR_REPLY, 4, false,
       "a reply wanted without a buffer: sent, not read"},
      {ZEV_STATE_UNKNOWN, "10 04 01", "12", 1, true, ZEV_OK, 1, true, "after a failed check"},
      {ZEV_STATE_NOT_OPEN, "10 04 01", "12", 1, true, ZEV_OK, 1, true, "open not completed"},
      {ZEV_STATE_COVER_OPEN | ZEV_STATE_ERROR, "10 04 01", "12", 1, true, ZEV_OK, 1, true,
       "condition bits do not stop it"},
      {ZEV_STATE_READY, "", "", 2, true, ZEV_OK, 0, true, "nothing to send, the read still runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    printer->status().set_state(c.state);
    const Bytes command = hex(c.command);
    if (*c.answer) port->on_write(command, {hex(c.answer)});
    uint8_t reply[8] = {};
    uint32_t length = c.wanted;
    EXPECT_EQ(printer->raw(command.data(), static_cast<uint32_t>(command.size()),
                           c.reply_buffer ? reply : nullptr, &length),
              c.result);
    EXPECT_EQ(port->written(), command);
    EXPECT_EQ(length, c.length_after);
    EXPECT_EQ(!port->read_calls().empty(), c.reads);
    if (c.reply_buffer && *c.answer) {
      const Bytes answer = hex(c.answer);
      EXPECT_EQ(Bytes(reply, reply + length), Bytes(answer.begin(), answer.begin() + length));
    }
    EXPECT_EQ(printer->state(), c.state);  // never changed
  }
}

// A command whose reply is wanted gets its own reply, not what came before it (a card swiped
// meanwhile); a read without a command still collects what an earlier command brought.
TEST_F(DirectIoTest, AReplyIsTheCommandsOwn) {
  const Bytes command = hex("10 04 01");
  port->on_write(command, {hex("12")});
  port->feed(
      text_bytes("\x02"
                 "Bxyz;4111111111111111=28121010000000000000?\x03\n"));
  uint8_t reply[4] = {};
  uint32_t length = 4;
  EXPECT_EQ(printer->raw(command.data(), 3, reply, &length), ZEV_OK);
  EXPECT_EQ(Bytes(reply, reply + length), hex("12"));

  port->feed(hex("34"));
  length = 1;
  EXPECT_EQ(printer->raw(nullptr, 0, reply, &length), ZEV_OK);
  EXPECT_EQ(Bytes(reply, reply + length), hex("34"));
}

TEST_F(DirectIoTest, ArmedCardReaderRefusesWith8) {
  printer->status().set_state(ZEV_STATE_MSR_ARMED);
  const Bytes command = hex("10 04 01");
  port->on_write(command, {hex("12")});
  uint8_t reply[4] = {};
  uint32_t length = 1;
  EXPECT_EQ(printer->raw(command.data(), 3, reply, &length), ZEV_ERR_MSR_ARMED);
  EXPECT_TRUE(port->write_calls().empty());
  EXPECT_TRUE(port->read_calls().empty());
  EXPECT_EQ(length, 1u);
}

TEST_F(DirectIoTest, AShortCommandGives300AndNoRead) {
  port->short_write_at(1, 2);
  const Bytes command = hex("10 04 01");
  uint8_t reply[4] = {};
  uint32_t length = 1;
  EXPECT_EQ(printer->raw(command.data(), 3, reply, &length), ZEV_ERR_WRITE);
  EXPECT_TRUE(port->read_calls().empty());
  EXPECT_EQ(length, 1u);
}

TEST_F(DirectIoTest, NullPointersGiveAClearResult) {
  uint8_t reply[4] = {};
  uint32_t length = 2;
  // No command bytes for a count above 0: nothing can go out.
  EXPECT_EQ(printer->raw(nullptr, 3, reply, &length), ZEV_ERR_WRITE);
  EXPECT_TRUE(port->written().empty());
  // No place for the wanted count: the command goes out and no reply is read.
  const Bytes command = hex("1B 40");
  EXPECT_EQ(printer->raw(command.data(), 2, reply, nullptr), ZEV_OK);
  EXPECT_EQ(port->written(), command);
  EXPECT_TRUE(port->read_calls().empty());
}

TEST_F(DirectIoTest, AWantedCountAbove1024IsCutTo1024) {
  const Bytes command = hex("1D 99");
  port->on_write(command, {Bytes(2000, 0x41)});
  Bytes reply(1024 + 16, 0xEE);
  uint32_t length = 5000;
  EXPECT_EQ(printer->raw(command.data(), 2, reply.data(), &length), ZEV_OK);
  EXPECT_EQ(length, 1024u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 1024), Bytes(1024, 0x41));
  EXPECT_EQ(Bytes(reply.begin() + 1024, reply.end()), Bytes(16, 0xEE));  // no overrun
  for (size_t asked : port->read_calls()) EXPECT_LE(asked, 1024u);
}

}  // namespace
}  // namespace zev::test
