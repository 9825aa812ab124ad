// SPDX-License-Identifier: MIT
// The opening handshake over a scripted port on a fake clock: the bytes sent, every reply
// form, every failure, and the version number table.
#include <gtest/gtest.h>

#include "printer/handshake.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

const Bytes kGetVersion = hex("1D 49 41");
const Bytes kGetMsrSetting = hex("1B 4D 49");
const Bytes kGetOption = hex("08 5E 45 02 00 04 08");
Bytes track_query(int n) { return hex("08 4D 53 02 00 34 3" + std::to_string(n)); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes version_text(const std::string& text) { return concat({text_bytes(text), hex("00")}); }

// An option reply with the two option digits d1 d2.
Bytes option_reply(const char* digits) {
  return concat({hex("37 21 31"), text_bytes(digits), hex("30 30 30 30 30 00")});
}

class HandshakeTest : public ::testing::Test {
 protected:
  // A new port, and a link over it.
  void use_port(std::shared_ptr<ScriptedPort> fresh) {
    port = std::move(fresh);
    link = std::make_unique<Link>(port, 1000);
  }

  // A printer that answers the version and card-reader queries.
  void answer(const Bytes& version, const Bytes& msr = hex("37 80 41 00")) {
    port->on_write(kGetVersion, {version});
    port->on_write(kGetMsrSetting, {msr});
  }
  void answer_tracks() {
    for (int n = 1; n <= 3; ++n) {
      port->on_write(track_query(n), {hex("37 81 3" + std::to_string(n) + " 31 32 00")});
    }
  }
  uint32_t run(int* result) {
    const uint32_t start = clock.now_ms();
    handshake = run_handshake(*link);
    *result = handshake.result;
    return clock.now_ms() - start;
  }

  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
  std::unique_ptr<Link> link = std::make_unique<Link>(port, 1000);
  Handshake handshake;
};

TEST_F(HandshakeTest, OlderFirmwareSendsTheWakeUpAndTwoQueries) {
  answer(version_text("_VER V1.00"));
  int result;
  const uint32_t took = run(&result);
  EXPECT_EQ(result, ZEV_OK);
  EXPECT_EQ(port->written(), concat({Bytes(255, 0x00), kGetVersion, kGetMsrSetting}));
  EXPECT_EQ(port->write_calls(), (std::vector<size_t>{255, 3, 3}));  // zeros in one write
  EXPECT_EQ(handshake.facts.firmware, 1000);
  EXPECT_EQ(handshake.facts.reader_type, 0x41);
  EXPECT_EQ(handshake.facts.reader_option, 0);
  EXPECT_GE(took, 300u);  // the 200 ms pause and two Read pauses
  EXPECT_EQ(port->read_calls(), (std::vector<size_t>{40, 4}));
}

TEST_F(HandshakeTest, NewerFirmwareIsAskedForTheReaderOption) {
  struct Case {
    const char* digits;
    int32_t option;
    bool tracks_asked;
  } cases[] = {
      {"00", 0, false},
      {"01", 1, false},
      {"10", 2, true},  // full-track mode: the three track settings follow
      {"11", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    use_port(std::make_shared<ScriptedPort>());
    answer(version_text("XX12.34"));
    port->on_write(kGetOption, {option_reply(c.digits)});
    answer_tracks();
    int result;
    run(&result);
    EXPECT_EQ(result, ZEV_OK);
    EXPECT_EQ(handshake.facts.firmware, 32340);
    EXPECT_EQ(handshake.facts.reader_option, c.option);
    Bytes expected = concat({Bytes(255, 0x00), kGetVersion, kGetMsrSetting, kGetOption});
    if (c.tracks_asked)
      expected = concat({expected, track_query(1), track_query(2), track_query(3)});
    EXPECT_EQ(to_hex(port->written()), to_hex(expected));
  }
}

TEST_F(HandshakeTest, FirmwareNumbersAtOrBelow20000AreNotAskedForTheOption) {
  for (const char* version : {"XXab.cd", "_VER 1.07 of the 2026 line", "_VER V9.99"}) {
    SCOPED_TRACE(version);
    use_port(std::make_shared<ScriptedPort>());
    answer(version_text(version));
    int result;
    run(&result);
    EXPECT_EQ(result, ZEV_OK);
    EXPECT_LE(static_cast<uint32_t>(handshake.facts.firmware), 20000u);
    EXPECT_EQ(handshake.facts.reader_option, 0);
    EXPECT_EQ(port->written().size(), 261u);
  }
}

TEST_F(HandshakeTest, AVersionReplyWithoutItsFinalZeroIsUsedAsItStands) {
  answer(text_bytes("_VER V0.54"));
  int result;
  const uint32_t took = run(&result);
  EXPECT_EQ(result, ZEV_OK);
  EXPECT_EQ(handshake.facts.firmware, 540);
  EXPECT_GE(took, 3000u);  // waited the whole time for the 00
  EXPECT_LT(took, 3000u + 500u);
}

TEST_F(HandshakeTest, RepliesThatArriveInPiecesAreJoined) {
  port->on_write(kGetVersion, {text_bytes("_VER V"), version_text("1.00")}, 250);
  port->on_write(kGetMsrSetting, {hex("37 80"), hex("42 00")}, 250);
  int result;
  run(&result);
  EXPECT_EQ(result, ZEV_OK);
  EXPECT_EQ(handshake.facts.firmware, 1000);
  EXPECT_EQ(handshake.facts.reader_type, 0x42);
}

TEST_F(HandshakeTest, AVersionReplyLongerThan40BytesIsCutAndItsRestDropped) {
  struct Case {
    Bytes reply;
    int32_t number;  // from the first 40 bytes
    const char* why;
  } cases[] = {
      {version_text("_VER V1.00" + std::string(40, ' ')), 1000, "its 00 comes after byte 40"},
      {Bytes(100, '7'), 20000 + 77770, "no 00 at all: read until the time is up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    answer(c.reply);
    port->on_write(kGetOption, {option_reply("00")});  // asked above 20000
    int result;
    run(&result);
    // The rest of the version text does not run into the card-reader reply.
    EXPECT_EQ(result, ZEV_OK);
    EXPECT_EQ(handshake.facts.reader_type, 0x41);
    EXPECT_EQ(handshake.facts.firmware, c.number);
    for (size_t asked : port->read_calls()) EXPECT_LE(asked, 40u);
  }
}

// Every way the handshake fails, with the port's misbehaviour and the result.
struct FailureCase {
  const char* why;
  void (*setup)(ScriptedPort& port);
  int result;
  uint32_t at_least_ms;  // the wait that must have run out first
};

void old_printer(ScriptedPort& p, const Bytes& msr) {
  p.on_write(kGetVersion, {version_text("_VER V1.00")});
  p.on_write(kGetMsrSetting, {msr});
}
// A printer whose firmware number is above 20000, so that it is asked for the option.
void new_printer(ScriptedPort& p) {
  p.on_write(kGetVersion, {version_text("XX12.34")});
  p.on_write(kGetMsrSetting, {hex("37 80 41 00")});
}

TEST_F(HandshakeTest, EveryFailureGivesItsResult) {
  const FailureCase cases[] = {
      {"the port refuses the zero bytes", [](ScriptedPort& p) { p.accept_only(0); }, 300, 0},
      {"the version query goes out short", [](ScriptedPort& p) { p.short_write_at(2, 2); }, 300, 0},
      {"no version reply", [](ScriptedPort&) {}, 301, 3000},
      {"the card-reader query goes out short",
       [](ScriptedPort& p) {
         p.on_write(kGetVersion, {version_text("_VER V1.00")});
         p.short_write_at(3, 0);
       },
       300, 0},
      {"no card-reader reply",
       [](ScriptedPort& p) { p.on_write(kGetVersion, {version_text("_VER V1.00")}); }, 301, 5000},
      {"a card-reader reply of 3 bytes that never completes",
       [](ScriptedPort& p) { old_printer(p, hex("37 80 41")); }, 301, 5000},
      {"a card-reader reply of 1 byte 00", [](ScriptedPort& p) { old_printer(p, hex("00")); }, 301,
       0},
      {"card-reader reply, wrong byte 0",
       [](ScriptedPort& p) { old_printer(p, hex("38 80 41 00")); }, 301, 0},
      {"card-reader reply, wrong byte 1",
       [](ScriptedPort& p) { old_printer(p, hex("37 81 41 00")); }, 301, 0},
      {"card-reader reply, byte 3 not 00",
       [](ScriptedPort& p) { old_printer(p, hex("37 80 41 01")); }, 301, 0},
      {"the option query goes out short",
       [](ScriptedPort& p) {
         new_printer(p);
         p.short_write_at(4, 6);
       },
       300, 0},
      {"no option reply", [](ScriptedPort& p) { new_printer(p); }, 301, 0},
      {"an option reply of 10 bytes",
       [](ScriptedPort& p) {
         new_printer(p);
         p.on_write(kGetOption, {hex("37 21 31 31 30 30 30 30 30 00")});
       },
       301, 0},
      {"an option reply with a wrong byte 1",
       [](ScriptedPort& p) {
         new_printer(p);
         p.on_write(kGetOption, {hex("37 22 31 31 30 30 30 30 30 30 00")});
       },
       301, 0},
      {"an option reply whose byte 10 is not 00",
       [](ScriptedPort& p) {
         new_printer(p);
         p.on_write(kGetOption, {hex("37 21 31 31 30 30 30 30 30 30 30")});
       },
       301, 0},
      {"an option reply in two pieces: one attempt only",
       [](ScriptedPort& p) {
         new_printer(p);
         p.on_write(kGetOption, {hex("37 21 31 31 30"), hex("30 30 30 30 30 00")}, 100);
       },
       301, 0},
      {"a track-setting query goes out short",
       [](ScriptedPort& p) {
         new_printer(p);
         p.on_write(kGetOption, {option_reply("10")});
         p.short_write_at(5, 3);
       },
       300, 0},
      {"no reply to the second track-setting query",
       [](ScriptedPort& p) {
         new_printer(p);
         p.on_write(kGetOption, {option_reply("10")});
         p.on_write(track_query(1), {hex("37 81 31 00")});
       },
       301, 1400},
      {"a stray 00 ends the track-setting collection before the reply",
       [](ScriptedPort& p) {
         new_printer(p);
         p.on_write(kGetOption, {option_reply("10")});
         p.on_write(track_query(1), {hex("0D 00 37 81 31 00")});
       },
       301, 0},
      {"more than 30 bytes without a 00 or a 37 81 pair",
       [](ScriptedPort& p) {
         new_printer(p);
         p.on_write(kGetOption, {option_reply("10")});
         p.on_write(track_query(1), {concat({Bytes(29, 0x20), hex("37 81 00")})});
       },
       301, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    c.setup(*port);
    int result;
    const uint32_t took = run(&result);
    EXPECT_EQ(result, c.result);
    EXPECT_GE(took, c.at_least_ms);
    EXPECT_LT(took, c.at_least_ms + 3000u);  // no wait runs far past its limit
  }
}

TEST_F(HandshakeTest, TrackSettingRepliesAreFoundAfterStrayBytes) {
  struct Case {
    Bytes reply;
    const char* why;
  } cases[] = {
      {hex("37 81 31 31 32 00"), "the reply alone"},
      {hex("0D 0A 37 81 31 31 32 00"), "stray bytes other than 00 before it"},
      {concat({Bytes(28, 0x20), hex("37 81 31")}), "a full collection holding the pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    port->on_write(track_query(2), {c.reply});
    EXPECT_EQ(check_track_setting(*link, 2), ZEV_OK);
    EXPECT_EQ(port->written(), track_query(2));
    for (size_t asked : port->read_calls()) EXPECT_LE(asked, 30u);
  }
}

TEST_F(HandshakeTest, ATrackSettingReplyInPiecesIsCollected) {
  port->on_write(track_query(3), {hex("0D 37"), hex("81 33 00")}, 100);
  const uint32_t start = clock.now_ms();
  EXPECT_EQ(check_track_setting(*link, 3), ZEV_OK);
  EXPECT_LT(clock.now_ms() - start, 1400u);
}

struct VersionCase {
  const char* reply;
  int32_t number;
  const char* why;
};

TEST(Getver, TurnsEveryReplyFormIntoANumber) {
  const VersionCase cases[] = {
      {"_VER V1.00", 1000, "first form"},
      {"_VER V0.54", 540, "first form below the battery threshold"},
      {"_VER V5.44", 5440, "first form"},
      {"_VER V1.0", 100, "first form cut short: atoi stops at the end"},
      {"_VER V1", 10, "first form, only one digit"},
      {"_VER V", 0, "first form without digits"},
      {"_VER Vx.yz", 0, "first form, no digits"},
      {"_VER ABCDEF1.07", 11070, "second form"},
      {"_VER ABCDEF0.00", 10000, "second form, zero"},
      {"_VER ", 10000, "second form without digits"},
      {"_VER V", 0, "V at position 5 chooses the first form"},
      {"XX12.34", 32340, "third form"},
      {"XX00.12", 20120, "third form with leading zeros"},
      {"XXab.cd", 20000, "third form without digits"},
      {"XX1a.34", 20010, "third form: leading digits only"},
      {"XX12", 20120, "third form cut short"},
      {"XX-1.23", 18770, "atoi takes a sign"},
      {"_ver V1.00", 20000, "the forms compare in upper case"},
      {"", 20000, "empty reply"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(firmware_number(c.reply), c.number) << c.reply;
  }
  EXPECT_EQ(firmware_number(nullptr), 20000);
}

}  // namespace
}  // namespace zev::test
