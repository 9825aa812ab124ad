// SPDX-License-Identifier: MIT
// Handing out card data: MsrReadTrack with its wait and its table by reader type, the
// per-track and full-track copies, the wide-text pointers and the card message's settings.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/msr_support.h"

namespace zev::test {
namespace {

class MsrFetchTest : public MsrFixture {
 protected:
  MsrFetchTest() { port->default_read_wait_ms = 50; }

  // Stores three tracks as a plain packet would ("T1..", "T2..", "T3.."), flags raised.
  void store_tracks() { store().store_plain(three_tracks()); }
  std::string stored(int t) { return track_text(store().track_bytes(t + 1), ZEV_TRACK_SIZE); }
};

TEST_F(MsrFetchTest, ReadTrackHandsOutTheTracksTheReaderTypeGrants) {
  struct Case {
    uint8_t type;
    unsigned granted;  // bit 0 track 1 ... bit 2 track 3
  };
  const Case cases[] = {
      {'0', 0b011}, {'1', 0b110}, {'2', 0b001}, {'3', 0b010}, {'4', 0b010}, {'5', 0b010},
      {'6', 0b100}, {'7', 0b110}, {'A', 0b111}, {'B', 0b001}, {'C', 0b010}, {'D', 0b100},
      {'E', 0b011}, {'F', 0b110}, {'G', 0b111}, {'H', 0},     {0x60, 0},    {0x00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    facts.reader_type = c.type;
    reopen();
    printer->status().set_state(ZEV_STATE_MSR_ARMED);
    store_tracks();
    uint8_t buffers[3][ZEV_TRACK_SIZE];
    std::memset(buffers, 0xEE, sizeof buffers);
    EXPECT_EQ(printer->card_read_tracks(buffers[0], buffers[1], buffers[2]), ZEV_OK);
    EXPECT_EQ(printer->state(), ZEV_STATE_READY) << "a waiting track ends the armed state";
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(t + 1);
      const bool granted = c.granted & (1u << t);
      if (granted) {
        // All 200 bytes: the text and the zeros after it.
        EXPECT_EQ(Bytes(buffers[t], buffers[t] + ZEV_TRACK_SIZE),
                  Bytes(store().track_bytes(t + 1), store().track_bytes(t + 1) + ZEV_TRACK_SIZE));
      } else {
        EXPECT_EQ(buffers[t][0], 0xEE);
      }
      EXPECT_EQ(store().track_ready(t + 1), granted ? 0 : 1);
    }
  }
}

TEST_F(MsrFetchTest, ReadTrackLeavesAnUngrantedOrUnbufferedTrackWaiting) {
  facts.reader_type = '0';
  reopen();
  printer->status().set_state(ZEV_STATE_MSR_ARMED);
  store_tracks();
  uint8_t track1[ZEV_TRACK_SIZE] = {};
  EXPECT_EQ(printer->card_read_tracks(track1, nullptr, nullptr), ZEV_OK);
  EXPECT_EQ(store().track_ready(2), 1) << "no buffer for track 2";
  uint8_t buffer[ZEV_TRACK_SIZE] = {};
  EXPECT_EQ(printer->card_read_track(2, buffer, sizeof buffer), ZEV_OK);
  EXPECT_EQ(track_text(buffer, sizeof buffer), stored(1));
  EXPECT_EQ(printer->card_read_track(3, buffer, sizeof buffer), ZEV_OK)
      << "type 0 grants no track 3";
  EXPECT_EQ(track_text(buffer, sizeof buffer), stored(2));
}

TEST_F(MsrFetchTest, ReadTrackWithNothingWaitingKeepsTheArmedState) {
  printer->status().set_state(ZEV_STATE_MSR_ARMED);
  uint8_t buffer[ZEV_TRACK_SIZE] = {};
  EXPECT_EQ(printer->card_read_tracks(buffer, buffer, buffer), ZEV_OK) << "never armed: at once";
  EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);
}

TEST_F(MsrFetchTest, ReadTrackWaits500MsEachTimeThenHandsOutALaterCard) {
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  uint8_t buffers[3][ZEV_TRACK_SIZE] = {};
  for (int call = 0; call < 2; ++call) {
    const uint32_t start = clock.now_ms();
    EXPECT_EQ(printer->card_read_tracks(buffers[0], buffers[1], buffers[2]), ZEV_ERR_MSR_NO_DATA);
    EXPECT_GE(clock.now_ms() - start, 500u);
    EXPECT_TRUE(reader().has_worker()) << "the worker goes on";
    EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);
  }
  port->feed(
      text_bytes("\x02"
                 "Bxyz" +
                 kTrack2 + ETX + LF));
  ASSERT_TRUE(worker_ends());
  EXPECT_EQ(printer->card_read_tracks(buffers[0], buffers[1], buffers[2]), ZEV_OK);
  EXPECT_EQ(track_text(buffers[1], ZEV_TRACK_SIZE), kTrack2);
  EXPECT_EQ(buffers[0][0], 0) << "no track 1 in the packet";
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
  EXPECT_FALSE(reader().has_worker()) << "the worker was waited for and released";
  EXPECT_FALSE(reader().card_event());
  EXPECT_EQ(printer->card_cancel(), ZEV_ERR_MSR_NOT_ARMED);
}

// MsrReadTrack that hands out a card while the reader is armed disarms the printer's reader
// too, so that a second swipe is not sent in among the replies of later queries. Nothing is
// sent when nothing was handed out, or when the reader was disarmed already.
TEST_F(MsrFetchTest, ReadTrackThatEndsTheArmedStateDisarmsThePrintersReader) {
  const struct {
    int32_t firmware;
    int32_t state;
    bool stored;
    size_t short_take;  // the disarming command goes out with this many bytes; 99: whole
    const char* sent;
    const char* why;
  } cases[] = {
      {1000, ZEV_STATE_MSR_ARMED, true, 99, "04", "older firmware"},
      {11070, ZEV_STATE_MSR_ARMED, true, 99, "1B 4D 63", "newer firmware"},
      {1000, ZEV_STATE_MSR_ARMED, true, 0, "", "a command refused: the card is handed out anyway"},
      {1000, ZEV_STATE_MSR_ARMED, false, 99, "", "nothing handed out, still armed"},
      {1000, ZEV_STATE_READY, true, 99, "", "disarmed by MsrReadCancel before the fetch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    facts.firmware = c.firmware;
    reopen();
    printer->status().set_state(c.state);
    if (c.stored) store_tracks();
    if (c.short_take != 99) port->short_write_at(1, c.short_take);
    uint8_t buffers[3][ZEV_TRACK_SIZE] = {};
    EXPECT_EQ(printer->card_read_tracks(buffers[0], buffers[1], buffers[2]), ZEV_OK);
    EXPECT_EQ(to_hex(port->written()), c.sent);
    EXPECT_EQ(printer->state(), c.stored ? ZEV_STATE_READY : c.state);
    if (c.stored) {
      EXPECT_EQ(track_text(buffers[1], ZEV_TRACK_SIZE), stored(1));
    }
  }
}

TEST_F(MsrFetchTest, ReadTrackWithTheEncipheringReaderHandsOutTheRecord) {
  facts.reader_type = 'P';
  reopen();
  printer->status().set_state(ZEV_STATE_MSR_ARMED);
  uint8_t waiting[ZEV_ENCIPHERED_RECORD_SIZE];
  for (size_t i = 0; i < ZEV_ENCIPHERED_RECORD_SIZE; ++i) waiting[i] = static_cast<uint8_t>(i);
  store().store_record(waiting);
  store_tracks();

  EXPECT_EQ(printer->card_read_tracks(nullptr, nullptr, nullptr), ZEV_ERR_MSR_NO_BUFFER);
  EXPECT_EQ(store().record_ready(), 1) << "the record stays waiting";

  uint8_t record[ZEV_ENCIPHERED_RECORD_SIZE + 1];
  std::memset(record, 0xEE, sizeof record);
  EXPECT_EQ(printer->card_read_tracks(record, nullptr, nullptr), ZEV_OK);
  EXPECT_EQ(Bytes(record, record + ZEV_ENCIPHERED_RECORD_SIZE),
            Bytes(store().record_bytes(), store().record_bytes() + ZEV_ENCIPHERED_RECORD_SIZE));
  EXPECT_EQ(record[ZEV_ENCIPHERED_RECORD_SIZE], 0xEE) << "286 bytes, no more";
  EXPECT_EQ(store().record_ready(), 0);
  EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);
  EXPECT_TRUE(port->written().empty()) << "the reader stays armed";
  EXPECT_EQ(store().track_ready(1), 1) << "plain tracks are not handed out";
  EXPECT_EQ(printer->card_read_tracks(nullptr, nullptr, nullptr), ZEV_OK)
      << "nothing waits any more";
}

TEST_F(MsrFetchTest, PerTrackCopiesTheSmallerOfTheLengthAnd200) {
  struct Case {
    uint32_t length;
    size_t copied;
  };
  for (Case c : {Case{10, 10}, Case{0, 0}, Case{200, 200}, Case{0xFFFFFFFFu, 200}}) {
    SCOPED_TRACE(c.length);
    PlainPacket packet = three_tracks();
    std::memset(packet.track[0] + 100, 'x', 100);  // a track that fills its 200 bytes
    store().store_plain(packet);
    uint8_t buffer[ZEV_TRACK_SIZE + 8];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(printer->card_read_track(1, buffer, c.length), ZEV_OK);
    EXPECT_EQ(Bytes(buffer, buffer + c.copied),
              Bytes(store().track_bytes(1), store().track_bytes(1) + c.copied));
    EXPECT_EQ(buffer[c.copied], 0xEE);
    EXPECT_EQ(store().track_ready(1), 0);
  }
}

TEST_F(MsrFetchTest, PerTrackRefusals) {
  uint8_t buffer[ZEV_TRACK_SIZE];
  store_tracks();
  EXPECT_EQ(printer->card_read_track(2, buffer, sizeof buffer), ZEV_OK);
  EXPECT_EQ(printer->card_read_track(2, buffer, sizeof buffer), ZEV_ERR_MSR_NO_DATA)
      << "a second time";
  // A missing buffer gets nothing and the track keeps waiting.
  EXPECT_EQ(printer->card_read_track(3, nullptr, sizeof buffer), ZEV_ERR_MSR_NO_BUFFER);
  EXPECT_EQ(store().track_ready(3), 1);
  ASSERT_TRUE(store().full_track_ready()) << "the packet's full-track text waits";
  EXPECT_EQ(printer->card_read_full_track(nullptr, 600), ZEV_ERR_MSR_NO_BUFFER);
  EXPECT_EQ(store().full_track_ready(), 1);
}

TEST_F(MsrFetchTest, FullTrackModeRefusesTrackFetchesButHandsOutTheBlock) {
  facts.reader_option = 2;
  reopen();
  store_tracks();
  const std::string block = kTrack1 + kTrack2 + LF;
  store().store_full_track(reinterpret_cast<const uint8_t*>(block.data()),
                           static_cast<uint32_t>(block.size()));
  uint8_t buffer[ZEV_FULL_TRACK_SIZE + 8];
  EXPECT_EQ(printer->card_read_tracks(buffer, buffer, buffer), ZEV_ERR_MSR_NOT_OFFERED);
  for (int t = 1; t <= 3; ++t) {
    EXPECT_EQ(printer->card_read_track(t, buffer, sizeof buffer), ZEV_ERR_MSR_NOT_OFFERED);
    EXPECT_EQ(printer->card_track_text(t), nullptr);
  }
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(printer->card_read_full_track(buffer, 0xFFFFFFFFu), ZEV_OK);
  EXPECT_EQ(track_text(buffer, ZEV_FULL_TRACK_SIZE), block);
  EXPECT_EQ(buffer[ZEV_FULL_TRACK_SIZE], 0xEE) << "600 bytes, no more";
  EXPECT_EQ(printer->card_read_full_track(buffer, sizeof buffer), ZEV_ERR_MSR_NO_DATA);
}

TEST_F(MsrFetchTest, GetTrackPointers) {
  EXPECT_EQ(printer->card_track_text(1), nullptr) << "track 1 is guarded by its flag";
  ASSERT_NE(printer->card_track_text(2), nullptr);
  EXPECT_EQ(printer->card_track_text(2)[0], u'\0') << "an empty text right after open";
  ASSERT_NE(printer->card_track_text(3), nullptr);
  store_tracks();
  ASSERT_NE(printer->card_track_text(1), nullptr);
  EXPECT_EQ(std::u16string(printer->card_track_text(1)),
            std::u16string(u"T1-") + std::u16string(kTrack2Bare.begin(), kTrack2Bare.end()));
  EXPECT_EQ(store().track_ready(2), 1) << "handing out a pointer lowers no flag";
  uint8_t buffer[ZEV_TRACK_SIZE];
  ASSERT_EQ(printer->card_read_track(1, buffer, sizeof buffer), ZEV_OK);
  EXPECT_EQ(printer->card_track_text(1), nullptr);
  EXPECT_EQ(printer->card_track_text(0), nullptr);
  EXPECT_EQ(printer->card_track_text(4), nullptr);
}

TEST_F(MsrFetchTest, MessageValueIsTheOffsetAbove1024) {
  EXPECT_EQ(static_cast<int32_t>(printer->message_number()), 1027);
  EXPECT_EQ(printer->set_message_offset(5), 1);
  EXPECT_EQ(static_cast<int32_t>(printer->message_number()), 1029);
  EXPECT_EQ(printer->set_message_offset(3), 1);
  EXPECT_EQ(static_cast<int32_t>(printer->message_number()), 1027);
  EXPECT_EQ(printer->set_message_offset(INT_MAX), 1);  // wraps, no overflow
  EXPECT_EQ(static_cast<int32_t>(printer->message_number()), INT_MIN + 1023);
}

}  // namespace
}  // namespace zev::test
