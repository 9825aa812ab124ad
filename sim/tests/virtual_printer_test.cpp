// SPDX-License-Identifier: MIT
// The virtual printer spoken to over its pseudo-terminal, as the library speaks to a printer:
// handshake and status replies byte for byte, arming, card packets, faults.
#include "sim/virtual_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/tests/descriptors.h"
#include "sim/tests/host_link.h"

namespace zev::sim {
namespace {

using host::HostLink;
using std::chrono::milliseconds;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

using host::kReply;

Bytes text_with_nul(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0x00);
  return out;
}

Profile with_version(std::string_view preset, uint8_t type = '0', int option = 0) {
  Profile p;
  p.version = *version_preset(preset);
  p.msr_type = type;
  p.msr_option = option;
  return p;
}

// ---------------------------------------------------------------------------------------
// Opening handshake, for each form of the version reply and each card-reader option.

struct HandshakeCase {
  const char* preset;
  uint8_t type;
  int option;
  Bytes option_digits;  // bytes 3 and 4 of the option reply
  const char* why;
};

class HandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeTest, AnswersEveryStepByteForByte) {
  const HandshakeCase& c = GetParam();
  VirtualPrinter printer(with_version(c.preset, c.type, c.option));
  HostLink host(printer.device_path());
  ASSERT_TRUE(host.is_open());

  ASSERT_TRUE(host.send(Bytes(255, 0x00)));
  ASSERT_TRUE(host.send({0x1D, 0x49, 0x41}));
  const Bytes version = text_with_nul(*version_preset(c.preset));
  EXPECT_THAT(host.receive(version.size(), kReply), ElementsAreArray(version)) << c.why;

  ASSERT_TRUE(host.send({0x1B, 0x4D, 0x49}));
  EXPECT_THAT(host.receive(4, kReply), ElementsAreArray(Bytes{0x37, 0x80, c.type, 0x00}));

  ASSERT_TRUE(host.send({0x08, 0x5E, 0x45, 0x02, 0x00, 0x04, 0x08}));
  const Bytes option = host.receive(11, kReply);
  ASSERT_EQ(option.size(), 11u) << c.why;
  EXPECT_EQ(option[0], 0x37);
  EXPECT_EQ(option[1], 0x21);
  EXPECT_EQ(option[3], c.option_digits[0]);
  EXPECT_EQ(option[4], c.option_digits[1]);
  EXPECT_EQ(option[10], 0x00);

  // Nothing more is sent than was asked for.
  EXPECT_TRUE(host.drain(milliseconds(50)).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HandshakeTest,
    ::testing::Values(HandshakeCase{"old", '0', 0, {'0', '0'}, "first form, 540"},
                      HandshakeCase{"v1", 'A', 0, {'0', '0'}, "first form, 1000"},
                      HandshakeCase{"v2", '1', 1, {'0', '1'}, "second form, 11070"},
                      HandshakeCase{"v3", 'P', 2, {'1', '0'}, "third form, option 2"},
                      HandshakeCase{"v3", 'G', 3, {'1', '1'}, "third form, option 3"}));

TEST(Handshake, TrackSettingRepliesCarryTheirTrackAndText) {
  Profile p = with_version("v3", '0', 2);
  p.track_settings = {"T1SET", "", std::string(26, 'x')};
  VirtualPrinter printer(p);
  HostLink host(printer.device_path());
  for (int track = 1; track <= 3; ++track) {
    ASSERT_TRUE(host.send({0x08, 0x4D, 0x53, 0x02, 0x00, 0x34, static_cast<uint8_t>('0' + track)}));
    Bytes expected{0x37, 0x81, static_cast<uint8_t>('0' + track)};
    const std::string& text = p.track_settings[static_cast<size_t>(track - 1)];
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0x00);
    EXPECT_THAT(host.receive(expected.size(), kReply), ElementsAreArray(expected)) << track;
  }
  // The reply must stay within 30 bytes, so a longer text is refused.
  EXPECT_FALSE(printer.set_track_setting(1, std::string(27, 'y')));
  EXPECT_FALSE(printer.set_track_setting(4, "x"));
}

TEST(Handshake, VersionPresetsCoverTheThreeForms) {
  EXPECT_EQ(firmware_number(*version_preset("old")), 540u);
  EXPECT_EQ(firmware_number(*version_preset("v1")), 1000u);
  EXPECT_EQ(firmware_number(*version_preset("v2")), 11070u);
  EXPECT_EQ(firmware_number(*version_preset("v3")), 32340u);
  EXPECT_EQ(firmware_number("XY00.12"), 20120u);
  EXPECT_EQ(firmware_number("XYab.cd"), 20000u);
  EXPECT_FALSE(version_preset("nonsense").has_value());
}

// ---------------------------------------------------------------------------------------
// Status and battery.

struct StatusCase {
  bool cover_open, paper_end, near_end, error;
  uint8_t off_line, paper;  // replies to DLE EOT 2 and DLE EOT 4
};

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, RepliesCarryTheConditionBits) {
  const StatusCase& c = GetParam();
  VirtualPrinter printer;
  printer.set_cover_open(c.cover_open);
  printer.set_paper_end(c.paper_end);
  printer.set_paper_near_end(c.near_end);
  printer.set_error(c.error);
  HostLink host(printer.device_path());
  ASSERT_TRUE(host.send({0x10, 0x04, 0x02}));
  EXPECT_THAT(host.receive(1, kReply), ElementsAreArray(Bytes{c.off_line}));
  ASSERT_TRUE(host.send({0x10, 0x04, 0x04}));
  EXPECT_THAT(host.receive(1, kReply), ElementsAreArray(Bytes{c.paper}));
}

INSTANTIATE_TEST_SUITE_P(Conditions, StatusTest,
                         ::testing::Values(StatusCase{false, false, false, false, 0x12, 0x12},
                                           StatusCase{true, false, false, false, 0x16, 0x12},
                                           StatusCase{false, false, false, true, 0x52, 0x12},
                                           StatusCase{false, true, false, false, 0x32, 0x7E},
                                           StatusCase{false, false, true, false, 0x12, 0x1E},
                                           StatusCase{true, true, false, true, 0x76, 0x7E}));

TEST(Battery, BothQueriesAnswerWithTheDigitInByteTwo) {
  VirtualPrinter printer(with_version("old"));
  ASSERT_TRUE(printer.set_battery(3));
  EXPECT_FALSE(printer.set_battery(10));
  HostLink host(printer.device_path());
  ASSERT_TRUE(host.send({0x10, 0x14, 0x07, 0x05}));
  EXPECT_THAT(host.receive(4, kReply), ElementsAreArray(Bytes{0x37, 0x62, '3', 0x00}));
  printer.set_battery_byte(0x20);
  ASSERT_TRUE(host.send({0x1D, 0x49, 0x62, 0x00}));
  EXPECT_THAT(host.receive(4, kReply), ElementsAreArray(Bytes{0x37, 0x62, 0x20, 0x00}));
  // The old firmware is asked the old way; the log says the other query was unexpected.
  EXPECT_THAT(::testing::PrintToString(printer.log_lines()),
              HasSubstr("this firmware is asked with DLE DC4 07 05"));
}

TEST(Handshake, ZeroBytesAndQueriesAreRecordedAndLogged) {
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  ASSERT_TRUE(host.send(Bytes(255, 0x00)));
  ASSERT_TRUE(host.send({0x1D, 0x49, 0x41}));
  ASSERT_FALSE(host.receive(11, kReply).empty());
  ASSERT_TRUE(printer.wait_until([&] { return printer.received_size() == 258; }, kReply));
  Bytes expected(255, 0x00);
  expected.insert(expected.end(), {0x1D, 0x49, 0x41});
  EXPECT_EQ(printer.received(), expected);
  const auto log = printer.log_lines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "NUL x 255");
  EXPECT_EQ(log[1], "GS I 65 firmware version query");
  EXPECT_EQ(log[2], "  reply 5F 56 45 52 20 56 31 2E 30 30 00");
}

// ---------------------------------------------------------------------------------------
// Arming and disarming.

struct ArmCase {
  uint8_t type;
  Bytes command;
  bool armed;
  const char* why;
};

class ArmTest : public ::testing::TestWithParam<ArmCase> {};

TEST_P(ArmTest, ArmsOnlyByTheCommandOfItsType) {
  const ArmCase& c = GetParam();
  VirtualPrinter printer(with_version("v1", c.type));
  HostLink host(printer.device_path());
  // The handshake's reader query comes first, as it does at every open.
  ASSERT_TRUE(host.send({0x1B, 0x4D, 0x49}));
  ASSERT_EQ(host.receive(4, kReply).size(), 4u);
  ASSERT_TRUE(host.send(c.command));
  EXPECT_TRUE(
      printer.wait_until([&] { return printer.received_size() == 3 + c.command.size(); }, kReply));
  EXPECT_TRUE(printer.wait_armed(c.armed, kReply)) << c.why;
  EXPECT_EQ(printer.armed(), c.armed) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Types, ArmTest,
    ::testing::Values(ArmCase{'0', {0x1B, 0x4D, 0x48}, true, "'0' arms with ESC M H"},
                      ArmCase{'1', {0x1B, 0x4D, 0x45}, true, "'1' arms with ESC M E"},
                      ArmCase{'A', {0x1B, 0x4D, 0x42}, true, "'A' arms with ESC M B"},
                      ArmCase{0x20, {0x1B, 0x4D, 0x42}, true, "below 30 arms with ESC M B"},
                      ArmCase{'0', {0x1B, 0x4D, 0x42}, false, "'0' ignores ESC M B"},
                      ArmCase{'A', {0x1B, 0x4D, 0x48}, false, "'A' ignores ESC M H"},
                      ArmCase{'8', {0x1B, 0x4D, 0x48}, false, "'8' is never armed"},
                      ArmCase{'H', {0x1B, 0x4D, 0x42}, false, "'H' is never armed"},
                      ArmCase{'P', {}, true, "'P' arms without a command"},
                      ArmCase{'G', {0x04}, true, "'G' stays armed through a disarm"}));

TEST(Arming, DisarmsWithEotAndWithEscMc) {
  for (const Bytes& disarm : {Bytes{0x04}, Bytes{0x1B, 0x4D, 0x63}}) {
    VirtualPrinter printer(with_version("v2", '1'));
    HostLink host(printer.device_path());
    EXPECT_FALSE(printer.armed());
    ASSERT_TRUE(host.send({0x1B, 0x4D, 0x45}));
    ASSERT_TRUE(printer.wait_armed(true, kReply));
    ASSERT_TRUE(host.send(disarm));
    EXPECT_TRUE(printer.wait_armed(false, kReply));
    // Firmware 11070 expects ESC M c; a 04 is taken, and the log says so.
    const std::string log = ::testing::PrintToString(printer.log_lines());
    EXPECT_EQ(log.find("this firmware disarms with ESC M c") != std::string::npos,
              disarm.size() == 1)
        << log;
  }
}

TEST(Arming, ACommandJustWrittenCountsForTheNextSwipe) {
  // No waiting between the host's write and the swipe: the printer reads what was sent first.
  VirtualPrinter printer(with_version("v1", '0'));
  HostLink host(printer.device_path());
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(host.send({0x1B, 0x4D, 0x48}));
    ASSERT_TRUE(printer.swipe({"1", {}, {}})) << round;
    ASSERT_EQ(host.receive(8, kReply).size(), 8u);  // 02 41 30 30 30 31 03 0A
    ASSERT_TRUE(host.send({0x04}));
    ASSERT_FALSE(printer.swipe({"1", {}, {}})) << round;
  }
}

// ---------------------------------------------------------------------------------------
// Card packets.

TEST(CardPackets, PlainHeaderFollowsTheTracksPresent) {
  struct Row {
    Tracks tracks;
    char header;
  };
  const Row rows[] = {
      {{"T1", {}, {}}, 'A'},   {{{}, "T2", {}}, 'B'},   {{"T1", "T2", {}}, 'C'},
      {{{}, {}, "T3"}, 'D'},   {{{}, "T2", "T3"}, 'E'}, {{"T1", "T2", "T3"}, 'F'},
      {{"T1", {}, "T3"}, 'F'}, {{{}, {}, {}}, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(plain_header(r.tracks), r.header) << r.header;
}

TEST(CardPackets, PlainPacketLayout) {
  // One track: 3 bytes after the header; two or more: 4; 1C between tracks; 03 0A at the end.
  EXPECT_EQ(plain_packet({"12", {}, {}}), (Bytes{0x02, 'A', '0', '0', '0', '1', '2', 0x03, 0x0A}));
  EXPECT_EQ(plain_packet({"AB", "CD", {}}),
            (Bytes{0x02, 'C', '0', '0', '0', '0', 'A', 'B', 0x1C, 'C', 'D', 0x03, 0x0A}));
  EXPECT_EQ(plain_packet({"A", {}, "C"}),
            (Bytes{0x02, 'F', '0', '0', '0', '0', 'A', 0x1C, 0x1C, 'C', 0x03, 0x0A}));
  EXPECT_EQ(plain_packet({{}, {}, ""}), (Bytes{0x02, 'D', '0', '0', '0', 0x03, 0x0A}));
  EXPECT_TRUE(plain_packet({}).empty());
  EXPECT_EQ(full_track_packet("AB"), (Bytes{'A', 'B', 0x0A}));
  EXPECT_EQ(full_track_packet("AB\n"), (Bytes{'A', 'B', 0x0A}));
}

class ArmedPrinter : public ::testing::Test {
 protected:
  ArmedPrinter() : printer_(with_version("v1", '0')), host_(printer_.device_path()) {}
  void SetUp() override {
    ASSERT_TRUE(host_.send({0x1B, 0x4D, 0x48}));
    ASSERT_TRUE(printer_.wait_armed(true, kReply));
  }
  VirtualPrinter printer_;
  HostLink host_;
};

const char kTrack1[] = "%B4111111111111111^TEST/CARD^2812101000000000000000000?";
const char kTrack2[] = ";4111111111111111=28121010000000000000?";

TEST_F(ArmedPrinter, SendsAPlainPacketWholeAndLogsNoTrackData) {
  const Tracks tracks{kTrack1, kTrack2, {}};
  ASSERT_TRUE(printer_.swipe(tracks));
  const Bytes expected = plain_packet(tracks);
  EXPECT_THAT(host_.receive(expected.size(), kReply), ElementsAreArray(expected));
  EXPECT_TRUE(host_.drain(milliseconds(50)).empty()) << "nothing after the packet";
  const std::string log = ::testing::PrintToString(printer_.log_lines());
  EXPECT_THAT(log, HasSubstr("411111******1111"));
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos) << log;
  EXPECT_EQ(log.find("TEST/CARD"), std::string::npos) << log;
}

TEST_F(ArmedPrinter, SendsAnEncipheredPacket) {
  const Bytes payload = sample_payload(280);
  ASSERT_TRUE(printer_.swipe_enciphered({0x10, 0x20, 0x02, 0x05}, payload));
  Bytes expected{0x01, 0x10, 0x20, 0x02, 0x05};
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_THAT(host_.receive(expected.size(), kReply), ElementsAreArray(expected));
  EXPECT_TRUE(host_.drain(milliseconds(50)).empty()) << "nothing after the packet";
}

TEST_F(ArmedPrinter, SendsAFullTrackBlockEndingInLineFeed) {
  ASSERT_TRUE(printer_.swipe_full(kTrack2));
  const Bytes expected = full_track_packet(kTrack2);
  ASSERT_EQ(expected.back(), 0x0A);
  EXPECT_THAT(host_.receive(expected.size(), kReply), ElementsAreArray(expected));
  EXPECT_TRUE(host_.drain(milliseconds(50)).empty()) << "nothing after the packet";
}

TEST_F(ArmedPrinter, SendsAPacketInPiecesWithGaps) {
  const Tracks tracks{{}, kTrack2, {}};
  const Bytes expected = plain_packet(tracks);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(printer_.swipe(tracks, Pieces{3, milliseconds(60)}));
  EXPECT_THAT(host_.receive(expected.size(), milliseconds(2000)), ElementsAreArray(expected));
  // Each piece leaves its gap after the one before; a slow host may read two pieces at once.
  ASSERT_GE(host_.pieces().size(), 2u);
  EXPECT_GE(host_.pieces().back().at - start, milliseconds(120));
}

TEST(CardPackets, SwipeIsRefusedWhileTheReaderIsNotArmed) {
  VirtualPrinter printer(with_version("v1", '0'));
  HostLink host(printer.device_path());
  const Outcome refused = printer.swipe({kTrack1, {}, {}});
  EXPECT_FALSE(refused);
  EXPECT_THAT(refused.message, HasSubstr("not armed"));
  EXPECT_FALSE(printer.swipe_full("x"));
  EXPECT_TRUE(host.drain(milliseconds(100)).empty());
}

// ---------------------------------------------------------------------------------------
// Faults.

TEST(Faults, SilentGarbleAndShortChangeTheReply) {
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  const Bytes reader{0x1B, 0x4D, 0x49};

  printer.set_silent(true);
  ASSERT_TRUE(host.send(reader));
  EXPECT_TRUE(host.drain(milliseconds(150)).empty());
  printer.set_silent(false);

  printer.set_garble(true);
  ASSERT_TRUE(host.send(reader));
  EXPECT_THAT(host.receive(4, kReply), ElementsAreArray(Bytes{0xC8, 0x7F, 0xCF, 0xFF}));
  printer.set_garble(false);

  printer.set_short(true);
  ASSERT_TRUE(host.send(reader));
  EXPECT_THAT(host.receive(3, kReply), ElementsAreArray(Bytes{0x37, 0x80, '0'}));
  EXPECT_TRUE(host.drain(milliseconds(50)).empty()) << "the reply is one byte short";
  printer.set_short(false);

  ASSERT_TRUE(host.send(reader));
  EXPECT_THAT(host.receive(4, kReply), ElementsAreArray(Bytes{0x37, 0x80, '0', 0x00}));
}

TEST(Faults, ActOnlyOnTheKindsAsked) {
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  printer.set_short(true, kReaderReply);
  printer.set_silent(true, kStatusReply | kBatteryReply);
  printer.set_silent(false, kBatteryReply);
  ASSERT_TRUE(host.send({0x1D, 0x49, 0x41}));
  EXPECT_EQ(host.receive(11, kReply).size(), 11u) << "the version reply is whole";
  ASSERT_TRUE(host.send({0x1B, 0x4D, 0x49}));
  EXPECT_THAT(host.receive(3, kReply), ElementsAreArray(Bytes{0x37, 0x80, '0'}));
  EXPECT_TRUE(host.drain(milliseconds(50)).empty()) << "the reply is one byte short";
  ASSERT_TRUE(host.send({0x10, 0x04, 0x02}));
  EXPECT_TRUE(host.drain(milliseconds(100)).empty()) << "status stays silent";
  ASSERT_TRUE(host.send({0x1D, 0x49, 0x62, 0x00}));
  EXPECT_EQ(host.receive(4, kReply).size(), 4u) << "battery answers again";
  EXPECT_THAT(printer.state_text(), HasSubstr("silent status, garble off, short reader"));
}

TEST(Faults, DelayAndSplitTimeTheReply) {
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  printer.set_delay(milliseconds(150));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.send({0x10, 0x04, 0x02}));
  ASSERT_EQ(host.receive(1, kReply).size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(140));

  printer.set_delay(milliseconds(0));
  printer.set_split(2, milliseconds(80));
  host.clear_pieces();
  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.send({0x1D, 0x49, 0x41}));
  ASSERT_EQ(host.receive(11, kReply).size(), 11u);
  EXPECT_GE(host.pieces().back().at - start, milliseconds(80));
}

TEST(Faults, HangupClosesTheLine) {
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  printer.hangup();
  EXPECT_TRUE(printer.hung_up());
  host.send({0x10, 0x04, 0x02});
  EXPECT_TRUE(host.receive(1, milliseconds(300)).empty());
  EXPECT_TRUE(host.hung_up());
}

TEST(Faults, ThrottleReadsAtTheLineSpeed) {
  VirtualPrinter printer;
  printer.set_throttle(11520);
  HostLink host(printer.device_path());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.send(Bytes(2304, 'x')));
  ASSERT_TRUE(
      printer.wait_until([&] { return printer.received_size() == 2304; }, milliseconds(3000)));
  // 2304 bytes at 11520 bytes/s take 200 ms; a loose lower bound allows for the bucket.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
}

TEST(Faults, AHostThatNeverReadsLeavesAtMostTheBoundOfRepliesQueued) {
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  // 100 version queries of 60001 bytes each ask for 6 MB, far more than the line holds.
  const size_t reply = 60001;
  printer.set_version(std::string(reply - 1, 'V'));
  Bytes queries;
  for (int i = 0; i < 100; ++i) queries.insert(queries.end(), {0x1D, 0x49, 0x41});
  ASSERT_TRUE(host.send(queries));
  ASSERT_TRUE(printer.wait_until([&] { return printer.received_size() == queries.size(); },
                                 milliseconds(5000)));
  // The printer says so once its queue is full; that may come a while after the queries were
  // read (a slow build answers slowly), and only then is everything it will send queued.
  EXPECT_TRUE(printer.wait_until(
      [&] {
        for (const std::string& line : printer.log_lines())
          if (line.find("no reply: the host has not read the earlier ones") != std::string::npos)
            return true;
        return false;
      },
      milliseconds(5000)));
  // What the host reads late is the replies that fit: whole ones, within the bound and what
  // the pseudo-terminal itself holds.
  size_t unread = 0;
  for (Bytes got; !(got = host.drain(milliseconds(500))).empty();) unread += got.size();
  EXPECT_GT(unread, 0u);
  EXPECT_LE(unread, VirtualPrinter::kMaxUnreadReplyBytes + (256u << 10));
  EXPECT_EQ(unread % reply, 0u) << "a reply was cut";
  // Once read, the printer answers again.
  ASSERT_TRUE(host.send({0x10, 0x04, 0x01}));
  EXPECT_THAT(host.receive(1, kReply), ElementsAreArray(Bytes{0x12}));
}

// ---------------------------------------------------------------------------------------
// Records and life cycle.

TEST(Records, CaptureAndLogFilesHoldWhatCame) {
  const std::string dir = ::testing::TempDir();
  VirtualPrinter::Options o;
  o.capture = dir + "/zev_sim_capture.bin";
  o.log = dir + "/zev_sim_log.txt";
  o.link = dir + "/zev_sim_dir/COM7";
  {
    VirtualPrinter printer(o);
    char target[256] = {};
    ASSERT_GT(readlink(o.link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(printer.device_path(), target);
    HostLink host(o.link);
    ASSERT_TRUE(host.send({0x1B, 0x40, 'H', 'i', 0x0A}));
    ASSERT_TRUE(printer.wait_until([&] { return printer.received_size() == 5; }, kReply));
  }
  EXPECT_NE(access(o.link.c_str(), F_OK), 0) << "the link is removed at stop";
  FILE* f = std::fopen(o.capture.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t buf[16];
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
  std::fclose(f);
  f = std::fopen(o.log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[256] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(text, n), "ESC @ initialize\ntext \"Hi\" (2 bytes)\nLF\n");
}

TEST(Records, NothingItOpensIsInheritedByAProgramItsHostStarts) {
  // A child holding the pseudo-terminal's master would keep the line up after a hangup.
  const std::string dir = ::testing::TempDir();
  VirtualPrinter::Options o;
  o.capture = dir + "/zev_sim_cloexec_capture.bin";
  o.log = dir + "/zev_sim_cloexec_log.txt";
  const std::set<int> before = test::open_descriptors();
  VirtualPrinter printer(o);
  EXPECT_THAT(test::inherited_since(before), ::testing::IsEmpty());
}

TEST(Records, RefusesToReplaceAFileThatIsNotALink) {
  VirtualPrinter::Options o;
  o.link = ::testing::TempDir() + "/zev_sim_plain_file";
  FILE* f = std::fopen(o.link.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_THROW(VirtualPrinter printer(o), std::runtime_error);
  EXPECT_EQ(access(o.link.c_str(), F_OK), 0);
  unlink(o.link.c_str());
}

TEST(Records, LogAndCaptureRefuseLinksFifosAndDevicesAndAreMadeForTheOwner) {
  // A link planted at the path must not lead the printer to truncate its target, a FIFO
  // without a reader must not hang it, and a device is not a record file.
  const std::string dir = ::testing::TempDir() + "/zev_sim_records_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string target = dir + "/precious", link = dir + "/link", fifo = dir + "/fifo";
  {
    FILE* f = std::fopen(target.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep me", f);
    std::fclose(f);
  }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& bad : {link, fifo, std::string("/dev/null")}) {
    for (const bool as_log : {true, false}) {
      VirtualPrinter::Options o;
      (as_log ? o.log : o.capture) = bad;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_THROW(VirtualPrinter printer(o), std::runtime_error) << bad;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << bad;
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 7) << "the link's target is left as it was";

  VirtualPrinter::Options o;
  o.log = dir + "/new.log";
  o.capture = dir + "/new.bin";
  { VirtualPrinter printer(o); }
  for (const std::string& made : {o.log, o.capture}) {
    ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << made;
  }
  for (const std::string& f : {target, link, fifo, o.log, o.capture}) unlink(f.c_str());
  rmdir(dir.c_str());
}

TEST(Records, EnvironmentNameAndStopTwice) {
  EXPECT_EQ(VirtualPrinter::env_name("COM1"), "ZEV_PORT_COM1");
  VirtualPrinter printer;
  printer.export_env("SIMTEST9");
  EXPECT_EQ(std::string(getenv("ZEV_PORT_SIMTEST9")), printer.device_path());
  printer.stop();
  printer.stop();
}

}  // namespace
}  // namespace zev::sim
