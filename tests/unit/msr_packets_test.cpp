// SPDX-License-Identifier: MIT
// The packet readers over the scripted port and fake clock, called directly as the worker
// calls them after a packet's first byte: what they store, what they drop, and the card
// message they send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/bmp_writer.h"
#include "support/environment.h"
#include "support/msr_support.h"

namespace zev::test {
namespace {

class MsrPacketsTest : public MsrFixture {
 protected:
  // Fills every card field with 77 and leaves no flag raised, so that a test sees whether a
  // reader touched them.
  void mark_fields() {
    PlainPacket marks;
    std::memset(&marks, 0x77, sizeof marks);
    marks.mask = 0;
    marks.full_length = ZEV_FULL_TRACK_SIZE;
    store().store_plain(marks);
    uint8_t record[ZEV_ENCIPHERED_RECORD_SIZE];
    std::memset(record, 0x77, sizeof record);
    store().store_record(record);
    uint8_t scrap[ZEV_FULL_TRACK_SIZE];
    store().take_full_track(scrap, sizeof scrap);  // the flags lowered, the bytes kept
    store().take_record(scrap);
  }
  bool fields_marked() {
    for (int t = 1; t <= 3; ++t) {
      const uint8_t* track = store().track_bytes(t);
      if (std::count(track, track + ZEV_TRACK_SIZE, 0x77) != ZEV_TRACK_SIZE) return false;
    }
    const uint8_t* full = store().full_track_bytes();
    return std::count(full, full + ZEV_FULL_TRACK_SIZE, 0x77) == ZEV_FULL_TRACK_SIZE;
  }
  std::string full_track() {
    return std::string(reinterpret_cast<const char*>(store().full_track_bytes()),
                       ZEV_FULL_TRACK_SIZE);
  }
  static std::string padded(std::string text, size_t size) {
    text.resize(size, '\0');
    return text;
  }
  MessageRecorder messages;
};

TEST_F(MsrPacketsTest, PlainPacketStoresTracksWideCopiesFullTextAndOneMessage) {
  printer->set_message_mode(1);
  mark_fields();
  port->feed(text_bytes("Fwxyz" + kTrack1 + FS + kTrack2 + FS + kTrack3 + ETX + LF));
  EXPECT_EQ(packets().plain(), 1);

  const std::string tracks[3] = {kTrack1, kTrack2, kTrack3};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t + 1);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(store().track_bytes(t + 1)), ZEV_TRACK_SIZE),
        padded(tracks[t], ZEV_TRACK_SIZE));
    EXPECT_EQ(std::u16string(store().wide_track(t + 1), ZEV_TRACK_SIZE),
              std::u16string(tracks[t].begin(), tracks[t].end()) +
                  std::u16string(ZEV_TRACK_SIZE - tracks[t].size(), u'\0'));
    EXPECT_EQ(store().track_ready(t + 1), 1);
  }
  // The full text, and zeros behind it where the earlier contents were.
  EXPECT_EQ(full_track(), padded(kTrack1 + FS + kTrack2 + FS + kTrack3 + FS, ZEV_FULL_TRACK_SIZE));
  EXPECT_EQ(store().full_track_ready(), 1);
  auto sent = messages.messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, 1027u);
  EXPECT_EQ(sent[0].wparam, 7u);
  EXPECT_EQ(sent[0].lparam, 10);
}

TEST_F(MsrPacketsTest, TrackMaskOfTheMessageFollowsTheFlags) {
  printer->set_message_mode(-1);  // any value but 0 switches it on
  printer->set_message_offset(7);
  port->feed(text_bytes("Fwxyz" + kTrack1 + FS + FS + kTrack3 + ETX + LF));
  EXPECT_EQ(packets().plain(), 1);
  EXPECT_EQ(store().track_ready(2), 0);
  auto sent = messages.messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, 1031u);
  EXPECT_EQ(sent[0].wparam, 5u);
}

TEST_F(MsrPacketsTest, NoMessageWhenSwitchedOff) {
  port->feed(text_bytes("Axyz1234" + ETX + LF));
  EXPECT_EQ(packets().plain(), 1);
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MsrPacketsTest, ShorterCardLeavesNothingOfTheEarlierOneInTheFullText) {
  port->feed(text_bytes("Fwxyz" + kTrack1 + FS + kTrack2 + FS + kTrack3 + ETX + LF));
  ASSERT_EQ(packets().plain(), 1);
  port->feed(text_bytes("Axyz1234" + ETX + LF));
  ASSERT_EQ(packets().plain(), 1);
  EXPECT_EQ(full_track(), padded("1234" + FS + FS + FS, ZEV_FULL_TRACK_SIZE));
  // The tracks the new packet does not name are cleared too.
  EXPECT_EQ(store().track_bytes(2)[0], 0);
  EXPECT_EQ(store().wide_track(3)[0], 0);
}

struct PiecesCase {
  uint32_t second_piece_at;  // fake ms after the reader starts
  int result;
  const char* why;
};

TEST_F(MsrPacketsTest, PacketInPiecesIsCollectedUntilTheFifthEmptyRead) {
  // The reader reads the header at 50 ms, then every 150 ms from 100 ms on: the first piece
  // at 100, empty reads at 250, 400, 550, 700, 850.
  const PiecesCase cases[] = {
      {175, 1, "no empty read in between"},
      {775, 1, "four empty reads before the final piece"},
      {925, 0, "the fifth empty read ends the collection; the packet is dropped"},
  };
  for (const PiecesCase& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = std::make_shared<ScriptedPort>();
    use_port(p);
    mark_fields();
    p->feed(text_bytes("Cwxyz" + kTrack1Bare + FS));
    p->feed(text_bytes(kTrack2Bare + ETX + LF), c.second_piece_at);
    EXPECT_EQ(packets().plain(), c.result);
    if (c.result == 1) {
      EXPECT_EQ(track_text(store().track_bytes(2), ZEV_TRACK_SIZE), kTrack2Bare);
    } else {
      EXPECT_TRUE(fields_marked()) << "a dropped packet changes nothing";
    }
    store().lower_track_flags();
  }
}

TEST_F(MsrPacketsTest, DroppedPacketsChangeNothing) {
  struct Case {
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"", "the header byte does not come"},
      {"A", "header, then nothing"},
      {"Axyz" + kTrack1 + ETX, "no final 0A"},
      {"Axyz" + kTrack1 + ETX + LF + "x", "0A not the last byte collected"},
  };
  printer->set_message_mode(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = std::make_shared<ScriptedPort>();
    use_port(p);
    mark_fields();
    p->feed(text_bytes(c.bytes));
    EXPECT_EQ(packets().plain(), 0);
    EXPECT_TRUE(fields_marked());
    EXPECT_EQ(store().full_track_ready(), 0);
    EXPECT_EQ(store().track_ready(1), 0);
  }
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MsrPacketsTest, A0AAtTheEndOfAReadEndsTheCollectionThere) {
  port->feed(text_bytes("Cwxyz12" + LF));
  port->feed(text_bytes("34" + FS + "56" + ETX + LF), 175);
  EXPECT_EQ(packets().plain(), 1);
  // Track 1 scans to its limit through 12 0A and the zeros after them.
  EXPECT_EQ(track_text(store().track_bytes(1), ZEV_TRACK_SIZE), "12" + LF);
  EXPECT_EQ(port->pending(), 7u) << "the rest is left for the worker";
}

TEST_F(MsrPacketsTest, CollectionStopsAtItsBufferAndDropsAPacketWithoutEnd) {
  mark_fields();
  port->feed(text_bytes("A" + std::string(1100, '5')));
  EXPECT_EQ(packets().plain(), 0);
  EXPECT_TRUE(fields_marked());
  EXPECT_EQ(port->pending(), 1100u - 1024u) << "no byte read past the 1024 of the collection";
  for (size_t asked : port->read_calls()) EXPECT_LE(asked, 512u);
}

TEST_F(MsrPacketsTest, TraceShowsLengthsButNoCardData) {
  TempDir dir;
  const std::string path = dir.path() + "/trace.txt";
  set_environment("ZEV_TRACE", path.c_str());
  port->feed(text_bytes("Fwxyz" + kTrack1 + FS + kTrack2 + FS + kTrack3 + ETX + LF));
  EXPECT_EQ(packets().plain(), 1);
  port->feed(text_bytes("Cwxyz" + kTrack1Bare + FS + kTrack2Bare));  // never ends
  EXPECT_EQ(packets().plain(), 0);
  port->feed(text_bytes(kTrack2));  // a full-track block without its 0A
  EXPECT_EQ(packets().full_track(), 0);
  port->feed(hex("10 20 02 05"));
  port->feed(text_bytes(kTrack1 + kTrack1));  // a short payload
  EXPECT_EQ(packets().enciphered(), 0);
  set_environment("ZEV_TRACE", nullptr);

  const std::string trace = read_file(path);
  EXPECT_NE(trace.find("NormalTrackProc"), std::string::npos) << "the trace was on";
  EXPECT_NE(trace.find("* Error : Sentinel_Proc"), std::string::npos);
  for (const char* number : {"4111111111", "5555555555", "2812101", "TEST/CARD"}) {
    EXPECT_EQ(trace.find(number), std::string::npos) << number << " in the trace:\n" << trace;
  }
}

// ----- Enciphered records

std::vector<uint8_t> payload(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST_F(MsrPacketsTest, EncipheredHeaderIsAcceptedWhenH2Is02OrH3Is00) {
  struct Case {
    const char* header;
    int result;
    const char* why;
  };
  const Case cases[] = {
      {"10 20 02 05", 1, "h2 is 02"},
      {"10 20 07 00", 1, "h3 is 00"},
      {"10 20 02 00", 1, "both"},
      {"10 20 07 01", 0, "neither: refused"},
  };
  printer->set_message_mode(1);
  size_t expected_messages = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = std::make_shared<ScriptedPort>();
    use_port(p);
    mark_fields();
    const Bytes body = payload(280, 3);
    p->feed(hex(c.header));
    p->feed(body);
    EXPECT_EQ(packets().enciphered(), c.result);
    if (c.result == 1) {
      ++expected_messages;
      Bytes record(store().record_bytes(), store().record_bytes() + ZEV_ENCIPHERED_RECORD_SIZE);
      Bytes expected = hex(std::string("01 ") + c.header);
      expected.insert(expected.end(), body.begin(), body.end());
      expected.push_back(0x00);
      EXPECT_EQ(to_hex(record), to_hex(expected));
      EXPECT_EQ(store().record_ready(), 1);
    } else {
      EXPECT_EQ(store().record_bytes()[0], 0x77) << "a refused header stores nothing";
      EXPECT_EQ(store().record_ready(), 0);
      EXPECT_EQ(p->pending(), 280u) << "the payload is left unread";
    }
  }
  auto sent = messages.messages();
  ASSERT_EQ(sent.size(), expected_messages);
  for (const CardMessage& m : sent) {
    EXPECT_EQ(m.wparam, 8u);
    EXPECT_EQ(m.lparam, 10);
  }
}

TEST_F(MsrPacketsTest, ShortEncipheredPayloadKeepsTheWaitingRecordWhole) {
  printer->set_message_mode(1);
  port->feed(hex("10 20 02 05"));
  port->feed(payload(280, 1));
  ASSERT_EQ(packets().enciphered(), 1);
  const Bytes waiting(store().record_bytes(), store().record_bytes() + ZEV_ENCIPHERED_RECORD_SIZE);

  port->feed(hex("30 40 02 05"));
  port->feed(payload(279, 9));
  EXPECT_EQ(packets().enciphered(), 0);
  EXPECT_EQ(store().record_ready(), 1);
  EXPECT_EQ(Bytes(store().record_bytes(), store().record_bytes() + ZEV_ENCIPHERED_RECORD_SIZE),
            waiting);
  EXPECT_EQ(messages.messages().size(), 1u) << "no message for the short record";
}

TEST_F(MsrPacketsTest, ShortEncipheredHeaderIsDropped) {
  port->feed(hex("10 20 02"));
  EXPECT_EQ(packets().enciphered(), 0);
  EXPECT_EQ(store().record_ready(), 0);
}

// ----- Full-track blocks

TEST_F(MsrPacketsTest, FullTrackBlockIsStoredWhenOneReadEndsWith0A) {
  struct Case {
    Bytes block;
    int result;
    const char* why;
  };
  Bytes longest(600, '7');
  longest.back() = 0x0A;
  Bytes too_long(601, '7');
  too_long.back() = 0x0A;
  const Case cases[] = {
      {{}, 0, "nothing came"},
      {text_bytes("123"), 0, "three bytes without 0A"},
      {hex("0A"), 1, "the single byte 0A is a one-byte block"},
      {text_bytes(kTrack1 + kTrack2 + LF), 1, "a card's raw tracks"},
      {longest, 1, "exactly the 600 bytes of the buffer"},
      {too_long, 0, "longer than the buffer: dropped rather than cut"},
  };
  printer->set_message_mode(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = std::make_shared<ScriptedPort>();
    use_port(p);
    mark_fields();
    ASSERT_EQ(packets().full_track(), 0) << "the line is quiet between two cases";
    p->feed(c.block);
    EXPECT_EQ(packets().full_track(), c.result);
    EXPECT_EQ(store().full_track_ready(), c.result);
    if (c.result == 1) {
      Bytes expected = c.block;
      expected.resize(ZEV_FULL_TRACK_SIZE, 0);
      EXPECT_EQ(Bytes(store().full_track_bytes(), store().full_track_bytes() + ZEV_FULL_TRACK_SIZE),
                expected);
    } else {
      EXPECT_EQ(store().full_track_bytes()[0], 0x77);
    }
    EXPECT_EQ(p->pending(), 0u) << "what was read is consumed either way";
  }
  EXPECT_TRUE(messages.messages().empty()) << "no message for full-track blocks";
}

TEST_F(MsrPacketsTest, FullTrackBlockInTwoPiecesIsLostWhole) {
  // The tail alone would pass for a card's text: neither piece is stored.
  port->feed(text_bytes(kTrack1));
  EXPECT_EQ(packets().full_track(), 0);
  port->feed(text_bytes(kTrack2 + LF));
  EXPECT_EQ(packets().full_track(), 0);
  EXPECT_EQ(store().full_track_ready(), 0);
  EXPECT_EQ(store().full_track_bytes()[0], 0);
  // After the line has gone quiet (an empty read), the next block is whole again.
  EXPECT_EQ(packets().full_track(), 0);
  port->feed(text_bytes(kTrack2 + LF));
  EXPECT_EQ(packets().full_track(), 1);
  EXPECT_EQ(track_text(store().full_track_bytes(), ZEV_FULL_TRACK_SIZE), kTrack2 + LF);
}

TEST_F(MsrPacketsTest, ShorterFullTrackBlockLeavesNoTailOfTheEarlierOne) {
  port->feed(Bytes(39, '4'));
  port->feed(hex("0A"));
  ASSERT_EQ(packets().full_track(), 1);
  port->feed(Bytes(19, '9'));
  port->feed(hex("0A"));
  ASSERT_EQ(packets().full_track(), 1);
  Bytes expected(19, '9');
  expected.push_back(0x0A);
  expected.resize(ZEV_FULL_TRACK_SIZE, 0);
  EXPECT_EQ(Bytes(store().full_track_bytes(), store().full_track_bytes() + ZEV_FULL_TRACK_SIZE),
            expected);
}

}  // namespace
}  // namespace zev::test
