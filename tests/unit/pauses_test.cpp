// SPDX-License-Identifier: MIT
// The protocol's pauses over the scripted port and fake clock: each exchange pauses as long
// as it always has, and a cancelled or interrupted link ends its pauses and reads at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "printer/handshake.h"
#include "support/msr_support.h"

namespace zev::test {
namespace {

class PausesTest : public MsrFixture {};

struct PauseCase {
  const char* why;
  std::function<void(ScriptedPort& line, Printer& p)> exchange;
  std::vector<uint32_t> pauses;  // ms, in order
};

Bytes version(const std::string& text) { return text_bytes(text) + hex("00"); }

void answer_handshake(ScriptedPort& line, const std::string& firmware) {
  line.on_write(hex("1D 49 41"), {version(firmware)});
  line.on_write(hex("1B 4D 49"), {hex("37 80 41 00")});
}

void read_four(Printer& p, bool single_attempt) {
  uint8_t reply[4];
  p.link().read(reply, 4, single_attempt);
}

// Every read pauses 50 ms before its first attempt and 50 ms after each attempt that brought
// part of what it wanted (a reply shorter than asked included); the exchanges add their own.
TEST_F(PausesTest, EachExchangePausesAsLongAsTheProtocolSays) {
  const PauseCase cases[] = {
      {"a reply that comes whole: the pause before the attempt",
       [](ScriptedPort& line, Printer& p) {
         line.feed(hex("01 02 03 04"));
         read_four(p, false);
       },
       {50}},
      {"a reply in two parts: and the pause after the short attempt",
       [](ScriptedPort& line, Printer& p) {
         line.feed(hex("01 02"));
         line.feed(hex("03 04"), 60);
         read_four(p, false);
       },
       {50, 50}},
      {"no reply: the first empty attempt ends the read",
       [](ScriptedPort&, Printer& p) { read_four(p, false); },
       {50}},
      {"one attempt with part of the reply: the pause after it all the same",
       [](ScriptedPort& line, Printer& p) {
         line.feed(hex("01 02"));
         read_four(p, true);
       },
       {50, 50}},
      {"the handshake of firmware V1.00: a version text shorter than the 40 bytes asked, then "
       "200 ms before the card-reader reply",
       [](ScriptedPort& line, Printer& p) {
         answer_handshake(line, "_VER V1.00");
         EXPECT_EQ(run_handshake(p.link()).result, ZEV_OK);
       },
       {50, 50, 200, 50}},
      {"firmware above 20000: 50 ms before the option reply",
       [](ScriptedPort& line, Printer& p) {
         answer_handshake(line, "XX12.34");
         line.on_write(hex("08 5E 45 02 00 04 08"), {hex("37 21 31 30 31 30 30 30 30 30 00")});
         EXPECT_EQ(run_handshake(p.link()).result, ZEV_OK);
       },
       {50, 50, 200, 50, 50, 50}},
      {"full-track mode: 10 ms before and after each track-setting read",
       [](ScriptedPort& line, Printer& p) {
         answer_handshake(line, "XX12.34");
         line.on_write(hex("08 5E 45 02 00 04 08"), {hex("37 21 31 31 30 30 30 30 30 30 00")});
         for (const char* track : {"31", "32", "33"}) {
           line.on_write(hex(std::string("08 4D 53 02 00 34 ") + track),
                         {hex(std::string("37 81 ") + track + " 31 00")});
         }
         EXPECT_EQ(run_handshake(p.link()).result, ZEV_OK);
       },
       {50, 50, 200, 50, 50, 50, 10, 50, 50, 10, 10, 50, 50, 10, 10, 50, 50, 10}},
      {"the status check: 200 ms before the battery reply",
       [](ScriptedPort& line, Printer& p) {
         line.on_write(hex("10 04 02"), {hex("12")});
         line.on_write(hex("10 04 04"), {hex("12")});
         line.on_write(hex("1D 49 62 00"), {hex("00 00 35 00")});  // the query of firmware 1000
         EXPECT_EQ(p.check_status(), ZEV_OK);
       },
       {50, 50, 200, 50}},
      {"a plain packet that comes whole: its header, then less than the 512 bytes asked",
       [](ScriptedPort& line, Printer& p) {
         line.feed(text_bytes("Fwxyz" + kTrack2 + ETX + LF));
         EXPECT_EQ(p.card_reader().packets().plain(), 1);
       },
       {50, 50, 50}},
      {"a plain packet in two pieces: 100 ms between the collection's reads",
       [](ScriptedPort& line, Printer& p) {
         line.feed(text_bytes("Fwxyz" + kTrack2));
         line.feed(text_bytes(ETX + LF), 150);
         EXPECT_EQ(p.card_reader().packets().plain(), 1);
       },
       {50, 50, 50, 100, 50, 50}},
      {"an enciphered record: 100 ms between its head and its payload",
       [](ScriptedPort& line, Printer& p) {
         line.feed(hex("00 00 02 00"));
         line.feed(Bytes(280, 0x5A), 120);
         EXPECT_EQ(p.card_reader().packets().enciphered(), 1);
       },
       {50, 100, 50}},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    const uint32_t start = clock.now_ms();
    c.exchange(*port, *printer);
    EXPECT_EQ(port->pauses(), c.pauses);
    uint32_t total = 0;
    for (uint32_t ms : c.pauses) total += ms;
    EXPECT_GE(clock.now_ms() - start, total) << "each pause ran its length";
  }
}

// A cancel (the card reader's worker being stopped) or an interrupt (a close from another
// thread) ends a pause at once and leaves a read no attempt; afterwards pauses run again.
TEST_F(PausesTest, ACancelledOrInterruptedLinkEndsItsWaitsAtOnce) {
  const struct {
    const char* why;
    void (Link::*stop)();
    void (Link::*resume)();
  } cases[] = {
      {"cancelled", &Link::cancel_waits, &Link::resume_waits},
      {"interrupted", &Link::interrupt, &Link::end_interrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    Link& link = printer->link();
    port->feed(hex("01 02 03 04"));
    (link.*c.stop)();
    const uint32_t start = clock.now_ms();
    EXPECT_FALSE(link.pause(200));
    uint8_t reply[4];
    EXPECT_EQ(link.read(reply, 4, false), 0u);
    EXPECT_TRUE(port->read_calls().empty()) << "no attempt after the cut pause";
    EXPECT_EQ(clock.now_ms(), start) << "no time passed";

    (link.*c.resume)();
    EXPECT_TRUE(link.pause(200));
    EXPECT_EQ(link.read(reply, 4, false), 4u);
    EXPECT_EQ(clock.now_ms() - start, 250u);
  }
}

}  // namespace
}  // namespace zev::test
