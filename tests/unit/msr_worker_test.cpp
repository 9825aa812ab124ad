// SPDX-License-Identifier: MIT
// Arming and disarming the card reader and its worker thread, over the scripted port and
// fake clock: the arming table by reader type, the disarming command by firmware, the state
// gates, the worker's polling, and stopping it without killing it.
#include <gtest/gtest.h>

#include <string>

#include "support/msr_support.h"

namespace zev::test {
namespace {

class MsrWorkerTest : public MsrFixture {
 protected:
  MsrWorkerTest() {
    // An empty poll waits a little (fake) time, as a real port does, instead of spinning.
    port->default_read_wait_ms = 50;
  }
};

TEST_F(MsrWorkerTest, ArmingCommandFollowsTheReaderType) {
  struct Case {
    uint8_t type;
    const char* command;  // "" when nothing is sent
    const char* why;
  };
  const Case cases[] = {
      {'0', "1B 4D 48", "type 0: ESC M H"},
      {'1', "1B 4D 45", "type 1: ESC M E"},
      {'A', "1B 4D 42", "type A: ESC M B"},
      {0x00, "1B 4D 42", "below 30: ESC M B"},
      {0x2F, "1B 4D 42", "just below 30"},
      {'2', "", "2 to 7 arm silently"},
      {'7', "", ""},
      {'B', "", "B to G arm silently"},
      {'G', "", ""},
      {'P', "", "the enciphering reader arms silently"},
      {0x60, "", "any other value arms silently"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SCOPED_TRACE(c.type);
    auto p = std::make_shared<ScriptedPort>();
    p->default_read_wait_ms = 50;
    port = p;
    facts.reader_type = c.type;
    reopen();
    printer->status().set_state(ZEV_STATE_READY);
    EXPECT_EQ(printer->card_arm(), ZEV_OK);
    EXPECT_EQ(to_hex(p->written()), c.command);
    EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);
    EXPECT_TRUE(reader().has_worker());
    EXPECT_TRUE(reader().card_event());
    EXPECT_EQ(printer->card_cancel(), ZEV_OK);
  }
}

TEST_F(MsrWorkerTest, ReaderTypes8AndHRefuseAndChangeNothing) {
  for (uint8_t type : {uint8_t{'8'}, uint8_t{'H'}}) {
    SCOPED_TRACE(type);
    facts.reader_type = type;
    reopen();
    printer->status().set_state(ZEV_STATE_COVER_OPEN);
    store().store_plain(three_tracks(0b010));
    EXPECT_EQ(printer->card_arm(), ZEV_ERR_MSR_NOT_OFFERED);
    EXPECT_EQ(printer->state(), ZEV_STATE_COVER_OPEN);
    EXPECT_EQ(store().track_ready(2), 1);
    EXPECT_FALSE(reader().has_worker());
    EXPECT_FALSE(reader().card_event());
    EXPECT_TRUE(port->written().empty());
  }
}

TEST_F(MsrWorkerTest, ArmingReplacesAConditionAndClearsOnlyTheTrackFlags) {
  printer->status().set_state(ZEV_STATE_COVER_OPEN);
  store().store_plain(three_tracks());  // every track waits, and the full-track text
  const uint8_t record[ZEV_ENCIPHERED_RECORD_SIZE] = {0x01};
  store().store_record(record);
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);
  for (int t = 1; t <= 3; ++t) EXPECT_FALSE(store().track_ready(t));
  EXPECT_EQ(store().full_track_ready(), 1);
  EXPECT_EQ(store().record_ready(), 1);
  EXPECT_EQ(reader().stop_requested(), 0);
  EXPECT_EQ(printer->card_cancel(), ZEV_OK);
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
}

TEST_F(MsrWorkerTest, ShortArmingCommandLeavesTheStateUnknownAndStartsNothing) {
  port->short_write_at(1, 2);
  EXPECT_EQ(printer->card_arm(), ZEV_ERR_WRITE);
  EXPECT_EQ(printer->state(), ZEV_STATE_UNKNOWN);
  EXPECT_FALSE(reader().has_worker());
  EXPECT_FALSE(reader().card_event());
}

TEST_F(MsrWorkerTest, DisarmingCommandFollowsTheFirmware) {
  struct Case {
    int32_t firmware;
    const char* command;
  };
  const Case cases[] = {
      {0, "04"},           {11069, "04"},    {11070, "1B 4D 63"},
      {32340, "1B 4D 63"}, {-1, "1B 4D 63"},  // compared as unsigned: the largest number
  };
  facts.reader_type = 'P';  // arms without a command, so only the disarming one is seen
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    facts.firmware = c.firmware;
    reopen();
    ASSERT_EQ(printer->card_arm(), ZEV_OK);
    port->clear_written();
    EXPECT_EQ(printer->card_cancel(), ZEV_OK);
    EXPECT_EQ(to_hex(port->written()), c.command);
  }
}

TEST_F(MsrWorkerTest, DisarmingWhenNotArmedRefusesAndSendsNothing) {
  EXPECT_EQ(printer->card_cancel(), ZEV_ERR_MSR_NOT_ARMED);
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  EXPECT_EQ(printer->card_cancel(), ZEV_OK);
  port->clear_written();
  EXPECT_EQ(printer->card_cancel(), ZEV_ERR_MSR_NOT_ARMED) << "the second disarming";
  EXPECT_TRUE(port->written().empty());
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
}

TEST_F(MsrWorkerTest, ShortDisarmingCommandStillDisarmsTheLibrarySide) {
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  port->accept_only(port->written().size());  // nothing more goes out
  EXPECT_EQ(printer->card_cancel(), ZEV_ERR_WRITE);
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
  EXPECT_FALSE(reader().has_worker());
  EXPECT_FALSE(reader().card_event());
}

TEST_F(MsrWorkerTest, WorkerSkipsStrayBytesStoresOnePacketAndEnds) {
  MessageRecorder messages;
  printer->set_message_mode(1);
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  auto event = reader().card_event();
  port->feed(hex("55 AA 03 0A"));
  port->feed(
      text_bytes("\x02"
                 "Cwxyz" +
                 kTrack1 + FS + kTrack2 + ETX + LF));
  // A second card, swiped after the first has been stored, is not read.
  port->feed(text_bytes("\x02"
                        "Axyz"
                        "9999" +
                        ETX + LF),
             5000);
  ASSERT_TRUE(worker_ends());
  EXPECT_TRUE(event->is_set());
  EXPECT_EQ(track_text(store().track_bytes(1), ZEV_TRACK_SIZE), kTrack1);
  EXPECT_EQ(track_text(store().track_bytes(2), ZEV_TRACK_SIZE), kTrack2);
  EXPECT_EQ(port->pending(), 1 + 4 + 4 + 2u) << "one packet per arming";
  auto sent = messages.messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].wparam, 3u);
  EXPECT_NE(sent[0].thread, std::this_thread::get_id()) << "delivered on the worker";
  EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);
}

TEST_F(MsrWorkerTest, WorkerHandsAnEncipheredPacketToItsReader) {
  MessageRecorder messages;
  facts.reader_type = 'P';
  reopen();
  printer->set_message_mode(1);
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  Bytes packet = hex("01 10 20 02 05");
  packet.resize(5 + 280, 0x5A);
  port->feed(packet);
  ASSERT_TRUE(worker_ends());
  EXPECT_EQ(store().record_ready(), 1);
  EXPECT_EQ(store().record_bytes()[284], 0x5A);
  auto sent = messages.messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].wparam, 8u);
}

TEST_F(MsrWorkerTest, FullTrackWorkerStoresABlockWithoutAFirstByte) {
  MessageRecorder messages;
  facts.reader_option = 2;
  reopen();
  printer->set_message_mode(1);
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  port->feed(text_bytes(kTrack1 + kTrack2 + LF));
  ASSERT_TRUE(worker_ends());
  EXPECT_EQ(store().full_track_ready(), 1);
  EXPECT_EQ(track_text(store().full_track_bytes(), ZEV_FULL_TRACK_SIZE), kTrack1 + kTrack2 + LF);
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(MsrWorkerTest, DisarmingAPollingWorkerStopsItAtItsNextTurn) {
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  const uint32_t start = clock.now_ms();
  EXPECT_EQ(printer->card_cancel(), ZEV_OK);
  EXPECT_LT(clock.now_ms() - start, 2000u) << "the wait did not run out";
  EXPECT_FALSE(reader().has_worker());
  EXPECT_FALSE(reader().card_event());
  EXPECT_EQ(reader().stop_requested(), 1);
}

TEST_F(MsrWorkerTest, DisarmingAWorkerWaitingInAReadCancelsTheReadAtOnce) {
  // The port read would not end by itself: disarming does not wait for it, it cancels it,
  // the worker ends and is joined, and the port reads again afterwards.
  port->default_read_wait_ms = 100000000;
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  ASSERT_TRUE(eventually([&] { return !port->read_calls().empty(); }));
  const uint32_t start = clock.now_ms();
  EXPECT_EQ(printer->card_cancel(), ZEV_OK);
  EXPECT_LT(clock.now_ms() - start, 50u);
  EXPECT_FALSE(reader().has_worker());
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
  EXPECT_EQ(to_hex(port->written()), "1B 4D 42 04") << "arming, then disarming after the end";

  port->feed(hex("37 80"));
  uint8_t reply[2] = {};
  EXPECT_EQ(printer->link().read(reply, 2, true), 2u) << "reads resumed";
}

TEST_F(MsrWorkerTest, DisarmingAfterAPacketReturnsAtOnceAndKeepsTheData) {
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  port->feed(
      text_bytes("\x02"
                 "Bxyz" +
                 kTrack2 + ETX + LF));
  ASSERT_TRUE(worker_ends());
  const uint32_t start = clock.now_ms();
  EXPECT_EQ(printer->card_cancel(), ZEV_OK);
  EXPECT_LT(clock.now_ms() - start, 100u);
  uint8_t buffer[ZEV_TRACK_SIZE] = {};
  EXPECT_EQ(printer->card_read_track(2, buffer, sizeof buffer), ZEV_OK);
  EXPECT_EQ(track_text(buffer, sizeof buffer), kTrack2);
}

TEST_F(MsrWorkerTest, RearmingDisposesOfTheEarlierWorkerAndEvent) {
  port->default_read_wait_ms = 100000000;  // the first worker would never end by itself
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  auto first_event = reader().card_event();
  ASSERT_TRUE(eventually([&] { return !port->read_calls().empty(); }));
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  EXPECT_TRUE(first_event->is_set()) << "the first worker ended";
  EXPECT_NE(reader().card_event(), first_event);
  EXPECT_FALSE(reader().card_event()->is_set());

  // A fed card ends the new worker's wait for input at once.
  port->feed(
      text_bytes("\x02"
                 "Axyz"
                 "1234" +
                 ETX + LF));
  ASSERT_TRUE(worker_ends()) << "the new worker reads the next card";
  EXPECT_EQ(store().track_ready(1), 1);
  EXPECT_EQ(printer->card_cancel(), ZEV_OK);
}

TEST_F(MsrWorkerTest, FullTrackTextFetchedWhileANewCardIsStoredIsOneWholeCard) {
  // A full-track text from an earlier arming still waits when the reader is armed again; the
  // application fetches it without waiting while the worker stores the next card over it.
  // The fetch hands out one card whole, never a mix of the two.
  facts.reader_option = 2;
  reopen();
  const std::string earlier(599, '1'), later(599, '2');
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  port->feed(text_bytes(earlier + LF));
  ASSERT_TRUE(worker_ends());
  ASSERT_EQ(printer->card_cancel(), ZEV_OK);
  ASSERT_EQ(store().full_track_ready(), 1);

  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  port->feed(text_bytes(later + LF));
  uint8_t first[ZEV_FULL_TRACK_SIZE] = {};
  ASSERT_EQ(printer->card_read_full_track(first, sizeof first), ZEV_OK);
  ASSERT_TRUE(worker_ends());
  uint8_t second[ZEV_FULL_TRACK_SIZE] = {};
  const int result = printer->card_read_full_track(second, sizeof second);
  EXPECT_EQ(printer->card_cancel(), ZEV_OK);

  const std::string got(reinterpret_cast<const char*>(first), sizeof first);
  if (got == earlier + LF) {
    ASSERT_EQ(result, ZEV_OK) << "the new card waits behind the fetched one";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second), sizeof second), later + LF);
  } else {
    EXPECT_EQ(got, later + LF) << "neither card whole";
    EXPECT_EQ(result, ZEV_ERR_MSR_NO_DATA) << "the new card was the one handed out";
  }
}

}  // namespace
}  // namespace zev::test
