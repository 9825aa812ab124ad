// SPDX-License-Identifier: MIT
// The card reader's exports: their results with no printer open, forwarding to the open
// printer, and the card-message handler, which works with or without a printer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "interface/frame.h"
#include "support/msr_support.h"
#include "support/utf16_exports.h"
#include "zev.h"

namespace zev::test {
namespace {

TEST(MsrExportsTest, ResultsWithNoPrinterOpen) {
  ASSERT_EQ(default_printer(), nullptr);
  uint8_t buffer[ZEV_FULL_TRACK_SIZE] = {};
  EXPECT_EQ(MsrReadReady(), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(MsrReadCancel(), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(MsrReadTrack(buffer, buffer, buffer), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(MsrRead1Track(buffer, sizeof buffer), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(MsrRead2Track(buffer, sizeof buffer), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(MsrRead3Track(buffer, sizeof buffer), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(MsrReadFullTrack(buffer, sizeof buffer), ZEV_ERR_NO_PRINTER);
  EXPECT_EQ(GetTrack1(), nullptr);
  EXPECT_EQ(GetTrack2(), nullptr);
  EXPECT_EQ(GetTrack3(), nullptr);
  SetMsrMsgMode(1);
  EXPECT_EQ(SetMsrMessageValue(5), 0);
  EXPECT_EQ(GetMsrMessageValue(), 0);
}

class MsrExportsOpenTest : public MsrFixture {
 protected:
  MsrExportsOpenTest() {
    port->default_read_wait_ms = 50;
    set_default_printer(printer.get());
  }
  ~MsrExportsOpenTest() override { set_default_printer(nullptr); }

  // A card with track 1 alone, as the reader sends it.
  void swipe_track1(const std::string& digits) {
    port->feed(
        text_bytes("\x02"
                   "Axyz" +
                   digits + ETX + LF));
  }
  // A card with tracks 2 and 3.
  void swipe_tracks_2_and_3() {
    port->feed(
        text_bytes("\x02"
                   "Ewxyz" +
                   kTrack2 + "\x1C" + kTrack3 + "\x03\n"));
  }
  // Registers the handler, switches the card message on, arms and swipes the card 1234.
  void arm_with_handler_and_swipe(ZevMessageHandler handler, void* context) {
    ZevSetMessageHandler(handler, context);
    SetMsrMsgMode(1);
    ASSERT_EQ(MsrReadReady(), ZEV_OK);
    swipe_track1("1234");
  }
  // Track 1 as MsrRead1Track hands it out, or its result when it hands out nothing.
  std::string fetch_track1() {
    uint8_t track[ZEV_TRACK_SIZE] = {};
    const int32_t result = MsrRead1Track(track, sizeof track);
    return result == 0 ? track_text(track, sizeof track) : "result " + std::to_string(result);
  }
};

struct Seen {
  int calls = 0;
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

void on_card(uint32_t message, uintptr_t wparam, intptr_t lparam, void* context) {
  auto* seen = static_cast<Seen*>(context);
  ++seen->calls;
  seen->message = message;
  seen->wparam = wparam;
  seen->lparam = lparam;
}

TEST_F(MsrExportsOpenTest, SwipeThroughTheExports) {
  Seen seen;
  ZevSetMessageHandler(&on_card, &seen);
  SetMsrMsgMode(1);
  EXPECT_EQ(SetMsrMessageValue(9), 1);
  EXPECT_EQ(GetMsrMessageValue(), 1033);
  ASSERT_EQ(MsrReadReady(), ZEV_OK);
  EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);
  swipe_tracks_2_and_3();
  ASSERT_TRUE(worker_ends());
  ZevSetMessageHandler(nullptr, nullptr);
  // The handler ran on the worker, which has ended: its writes are visible after the join.
  uint8_t t1[ZEV_TRACK_SIZE] = {}, t2[ZEV_TRACK_SIZE] = {}, t3[ZEV_TRACK_SIZE] = {};
  EXPECT_EQ(MsrReadTrack(t1, t2, t3), ZEV_OK);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.message, 1033u);
  EXPECT_EQ(seen.wparam, 6u);
  EXPECT_EQ(seen.lparam, 10);
  EXPECT_EQ(track_text(t2, ZEV_TRACK_SIZE), kTrack2);
  EXPECT_EQ(track_text(t3, ZEV_TRACK_SIZE), kTrack3);
  EXPECT_EQ(GetTrack1(), nullptr);
  ASSERT_NE(GetTrack3(), nullptr);
  EXPECT_EQ(interface_text(GetTrack3()), std::u16string(kTrack3.begin(), kTrack3.end()));
  uint8_t full[ZEV_FULL_TRACK_SIZE] = {};
  EXPECT_EQ(MsrReadFullTrack(full, sizeof full), ZEV_OK);
  EXPECT_EQ(track_text(full, sizeof full), "\x1C" + kTrack2 + "\x1C" + kTrack3 + "\x1C");
  EXPECT_EQ(MsrRead2Track(t2, sizeof t2), ZEV_ERR_MSR_NO_DATA);
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
  EXPECT_EQ(MsrReadCancel(), ZEV_ERR_MSR_NOT_ARMED);
}

TEST_F(MsrExportsOpenTest, UnregisteredHandlerDropsTheMessage) {
  Seen seen;
  ZevSetMessageHandler(&on_card, &seen);
  ZevSetMessageHandler(nullptr, nullptr);
  SetMsrMsgMode(1);
  ASSERT_EQ(MsrReadReady(), ZEV_OK);
  port->feed(
      text_bytes("\x02"
                 "Axyz1234\x03\n"));
  ASSERT_TRUE(worker_ends());
  EXPECT_EQ(MsrReadCancel(), ZEV_OK);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(MsrRead1Track(nullptr, 0), ZEV_OK) << "the card was stored all the same";
}

// The process-wide handler runs on the worker before the worker ends. The fetches that do not
// wait for the worker hand the stored card out there; MsrReadTrack waits for the worker's end,
// which cannot come while the handler runs: 603 after its 500 ms, and the card waits for the
// application's MsrReadTrack, which hands it out once the worker has ended.
struct FetchedOnCard {
  FakeClock* clock = nullptr;
  bool track1_null = false;
  std::u16string track2, track3;
  std::string read3, full;
  int32_t read_tracks = -1;
  uint32_t read_tracks_ms = 0;
};

void fetch_on_card(uint32_t, uintptr_t, intptr_t, void* context) {
  auto* seen = static_cast<FetchedOnCard*>(context);
  seen->track1_null = GetTrack1() == nullptr;
  seen->track2 = interface_text(GetTrack2());
  seen->track3 = interface_text(GetTrack3());
  uint8_t bytes[ZEV_FULL_TRACK_SIZE] = {};
  if (MsrRead3Track(bytes, ZEV_TRACK_SIZE) == ZEV_OK)
    seen->read3 = track_text(bytes, ZEV_TRACK_SIZE);
  if (MsrReadFullTrack(bytes, sizeof bytes) == ZEV_OK) seen->full = track_text(bytes, sizeof bytes);
  uint8_t t1[ZEV_TRACK_SIZE] = {}, t2[ZEV_TRACK_SIZE] = {}, t3[ZEV_TRACK_SIZE] = {};
  const uint32_t start = seen->clock->now_ms();
  seen->read_tracks = MsrReadTrack(t1, t2, t3);
  seen->read_tracks_ms = seen->clock->now_ms() - start;
}

TEST_F(MsrExportsOpenTest, HandlerFetchesTheCardButMsrReadTrackThereWaitsForTheWorker) {
  FetchedOnCard seen;
  seen.clock = &clock;
  ZevSetMessageHandler(&fetch_on_card, &seen);
  SetMsrMsgMode(1);
  ASSERT_EQ(MsrReadReady(), ZEV_OK);
  swipe_tracks_2_and_3();
  ASSERT_TRUE(worker_ends());
  ZevSetMessageHandler(nullptr, nullptr);
  EXPECT_TRUE(seen.track1_null);
  EXPECT_EQ(seen.track2, std::u16string(kTrack2.begin(), kTrack2.end()));
  EXPECT_EQ(seen.track3, std::u16string(kTrack3.begin(), kTrack3.end()));
  EXPECT_EQ(seen.read3, kTrack3);
  EXPECT_EQ(seen.full, "\x1C" + kTrack2 + "\x1C" + kTrack3 + "\x1C");
  EXPECT_EQ(seen.read_tracks, ZEV_ERR_MSR_NO_DATA);
  EXPECT_GE(seen.read_tracks_ms, 500u);
  EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED) << "nothing was handed out there";

  uint8_t t1[ZEV_TRACK_SIZE] = {}, t2[ZEV_TRACK_SIZE] = {}, t3[ZEV_TRACK_SIZE] = {};
  EXPECT_EQ(MsrReadTrack(t1, t2, t3), ZEV_OK);
  EXPECT_EQ(track_text(t2, ZEV_TRACK_SIZE), kTrack2);
  EXPECT_EQ(track_text(t3, ZEV_TRACK_SIZE), "") << "the handler took track 3";
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
}

// A handler that disarms the reader as soon as a card has been stored, as an application
// that reads the tracks on the card message does. It runs on the worker itself.
void disarm_on_card(uint32_t, uintptr_t, intptr_t, void* context) {
  static_cast<std::atomic<int32_t>*>(context)->store(MsrReadCancel());
}

TEST_F(MsrExportsOpenTest, HandlerMayDisarmTheReaderThatCalledIt) {
  std::atomic<int32_t> cancelled{-1};
  arm_with_handler_and_swipe(&disarm_on_card, &cancelled);
  ASSERT_TRUE(eventually([&] { return cancelled.load() != -1; }));
  ZevSetMessageHandler(nullptr, nullptr);
  EXPECT_EQ(cancelled.load(), 0);
  EXPECT_EQ(printer->state(), ZEV_STATE_READY);
  EXPECT_EQ(to_hex(port->written()), "1B 4D 42 04") << "armed, then disarmed";
  EXPECT_EQ(fetch_track1(), "1234");

  // The reader reads the next card once armed again.
  ASSERT_EQ(MsrReadReady(), ZEV_OK);
  swipe_track1("5678");
  ASSERT_TRUE(worker_ends());
  EXPECT_EQ(fetch_track1(), "5678");
  EXPECT_EQ(MsrReadCancel(), ZEV_OK);
}

// A handler that closes the printer: the worker runs inside the printer object, so the close
// is refused there and the printer stays open for the application to close.
void close_on_card(uint32_t, uintptr_t, intptr_t, void* context) {
  static_cast<std::atomic<int32_t>*>(context)->store(PrinterClose());
}

TEST_F(MsrExportsOpenTest, HandlerCannotCloseThePrinterUnderTheWorker) {
  std::atomic<int32_t> closed{-1};
  arm_with_handler_and_swipe(&close_on_card, &closed);
  ASSERT_TRUE(worker_ends());
  ZevSetMessageHandler(nullptr, nullptr);
  EXPECT_EQ(closed.load(), 0);
  EXPECT_EQ(default_printer(), printer.get()) << "the printer stays open";
  EXPECT_EQ(fetch_track1(), "1234");
}

// A handler that arms the reader again for the next card, once.
void rearm_on_card(uint32_t, uintptr_t, intptr_t, void* context) {
  auto* rearmed = static_cast<std::atomic<int32_t>*>(context);
  if (rearmed->load() == -1) rearmed->store(MsrReadReady());
}

TEST_F(MsrExportsOpenTest, HandlerMayArmTheReaderAgain) {
  std::atomic<int32_t> rearmed{-1};
  arm_with_handler_and_swipe(&rearm_on_card, &rearmed);
  ASSERT_TRUE(eventually([&] { return rearmed.load() != -1; }));
  EXPECT_EQ(rearmed.load(), 0);
  EXPECT_EQ(printer->state(), ZEV_STATE_MSR_ARMED);

  swipe_track1("5678");
  ASSERT_TRUE(worker_ends()) << "the worker of the second arming reads the next card";
  ZevSetMessageHandler(nullptr, nullptr);
  EXPECT_EQ(fetch_track1(), "5678");
  EXPECT_EQ(MsrReadCancel(), ZEV_OK);
}

}  // namespace
}  // namespace zev::test
