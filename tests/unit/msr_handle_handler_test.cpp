// SPDX-License-Identifier: MIT
// A printer handle's card handler calling its own printer, over a scripted port on a fake
// clock: every fetch there sees the stored card at once, also while the owner thread waits in
// a fetch of its own; its calls are refused while the owner waits for the worker that runs
// the handler; and closing an armed handle disarms the printer's reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/answering_printer.h"
#include "support/fake_clock.h"
#include "support/utf16_exports.h"
#include "zev.h"

// A namespace of its own: the test files of a program are compiled a few to a unit.
namespace zev::test::handle_handler_test {

using namespace std::chrono_literals;

class HandleHandlerTest : public ::testing::Test {
 protected:
  HandleHandlerTest() : port(answering_port()), opener(port) {
    // The owner's fake waits give the worker, a real thread, ten times the usual real time
    // per step: on a loaded machine the worker may not run within the usual 20 ms of a
    // 500 ms fetch.
    clock.wait_step_real_us = 2000;
    EXPECT_EQ(zev_open("COM1:", 1000, &handle), ZEV_OK) << zev_error_message(nullptr);
  }
  ~HandleHandlerTest() override {
    if (handle) zev_close(handle);
  }
  int32_t state() {
    int32_t now = -1;
    EXPECT_EQ(zev_get_state(handle, &now, nullptr), ZEV_OK);
    return now;
  }

  FakeClock clock;
  std::shared_ptr<ScriptedPort> port;
  ScopedPortOpener opener;
  zev_printer* handle = nullptr;
};

// A fetch, worded as its result and the text it handed out.
using Fetch = std::function<std::string(zev_printer*)>;

std::string outcome(int32_t result, const uint8_t* bytes, size_t size) {
  return std::to_string(result) + " " + track_text(bytes, size);
}

struct FetchInHandler {
  Fetch fetch;
  FakeClock* clock = nullptr;
  std::string seen;
  uint32_t took_ms = 0;
};

void ZEV_CALL fetch_in_handler(zev_printer* printer, uint32_t, void* context) {
  auto* call = static_cast<FetchInHandler*>(context);
  const uint32_t start = call->clock->now_ms();
  call->seen = call->fetch(printer);
  call->took_ms = call->clock->now_ms() - start;
}

const Fetch kReadTracks = [](zev_printer* p) {
  uint8_t t1[ZEV_TRACK_SIZE] = {}, t2[ZEV_TRACK_SIZE] = {}, t3[ZEV_TRACK_SIZE] = {};
  return outcome(zev_card_read_tracks(p, t1, t2, t3), t2, sizeof t2);
};

TEST_F(HandleHandlerTest, EveryFetchInTheHandlerSeesTheStoredCardAtOnce) {
  ASSERT_NE(handle, nullptr);
  const std::string full = kTrack1 + FS + kTrack2 + FS + kTrack3 + FS;
  struct Case {
    const char* what;
    Fetch fetch;
    std::string seen;
    int32_t state_after;  // the handout of the tracks ends the armed state
    std::string sent;     // and disarms the printer's reader (firmware 1000: 04)
  };
  const Case cases[] = {
      {"zev_card_read_tracks", kReadTracks, "0 " + kTrack2, ZEV_STATE_READY, "04"},
      {"zev_card_read_track",
       [](zev_printer* p) {
         uint8_t track[ZEV_TRACK_SIZE] = {};
         return outcome(zev_card_read_track(p, 2, track, sizeof track), track, sizeof track);
       },
       "0 " + kTrack2, ZEV_STATE_MSR_ARMED, ""},
      {"zev_card_read_full_track",
       [](zev_printer* p) {
         uint8_t text[ZEV_FULL_TRACK_SIZE] = {};
         return outcome(zev_card_read_full_track(p, text, sizeof text), text, sizeof text);
       },
       "0 " + full, ZEV_STATE_MSR_ARMED, ""},
      {"zev_card_track_text",
       [](zev_printer* p) {
         char text[ZEV_TRACK_TEXT_SIZE] = {};
         const int32_t result = zev_card_track_text(p, 2, text, sizeof text);
         return outcome(result, reinterpret_cast<const uint8_t*>(text), sizeof text);
       },
       "0 " + kTrack2, ZEV_STATE_MSR_ARMED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FetchInHandler call{c.fetch, &clock, {}, 0};
    ASSERT_EQ(zev_card_set_handler(handle, fetch_in_handler, &call), ZEV_OK);
    ASSERT_EQ(zev_card_arm(handle), ZEV_OK);
    port->clear_written();
    ASSERT_TRUE(swipe(*port, printer_of(handle)));
    EXPECT_EQ(call.seen, c.seen);
    EXPECT_LT(call.took_ms, 500u) << "no wait for the worker that runs the handler";
    EXPECT_EQ(state(), c.state_after);
    EXPECT_EQ(to_hex(port->written()), c.sent);
    ASSERT_EQ(zev_card_set_handler(handle, nullptr, nullptr), ZEV_OK);
    if (state() == ZEV_STATE_MSR_ARMED) {
      EXPECT_EQ(zev_card_cancel(handle), ZEV_OK);
    }
  }
}

// The owner thread waits in zev_card_read_tracks when the card comes: the handler's fetch
// does not wait for it, gets the card, and the owner's fetch then finds it handed out.
TEST_F(HandleHandlerTest, TheHandlerFetchesWhileItsOwnerWaitsInAFetch) {
  ASSERT_NE(handle, nullptr);
  FetchInHandler call{kReadTracks, &clock, {}, 0};
  ASSERT_EQ(zev_card_set_handler(handle, fetch_in_handler, &call), ZEV_OK);
  ASSERT_EQ(zev_card_arm(handle), ZEV_OK);
  // The card arrives while the owner waits; without it the fetch would give 603.
  port->feed(card_packet(), 100);
  std::string owner = kReadTracks(handle);
  EXPECT_EQ(call.seen, "0 " + kTrack2);
  EXPECT_EQ(owner, "0 ") << "the handler had the card";
  EXPECT_EQ(state(), ZEV_STATE_READY);
}

// While the owner thread waits for the worker to end (disarming, closing, arming again,
// replacing the handler), the worker's handler cannot wait for the printer: its call is
// refused with 8 and nothing is done, so that neither waits for the other.
struct Waiting {
  bool disarm_first = false;  // the handler disarms the reader before it waits
  std::atomic<bool> entered{false};
  std::atomic<bool> owner_begun{false};
  std::atomic<int32_t> result{-1};
};

void ZEV_CALL call_while_owner_waits(zev_printer* printer, uint32_t, void* context) {
  auto* waiting = static_cast<Waiting*>(context);
  if (waiting->disarm_first && zev_card_cancel(printer) != ZEV_OK) return;
  waiting->entered = true;
  for (int i = 0; i < 5000 && !waiting->owner_begun; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);  // the owner's call is waiting for this worker by now
  uint8_t track[ZEV_TRACK_SIZE] = {};
  waiting->result = zev_card_read_track(printer, 2, track, sizeof track);
}

TEST_F(HandleHandlerTest, CallsFromTheHandlerAreRefusedWhileTheOwnerWaitsForTheWorker) {
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* what;
    std::function<int32_t(zev_printer*&)> owner;
    bool disarm_first = false;
  };
  const auto close = [](zev_printer*& p) {
    const int32_t result = zev_close(p);
    p = nullptr;
    return result;
  };
  const Case cases[] = {
      {"zev_card_cancel", [](zev_printer*& p) { return zev_card_cancel(p); }},
      {"zev_card_arm", [](zev_printer*& p) { return zev_card_arm(p); }},
      {"zev_card_set_handler",
       [](zev_printer*& p) { return zev_card_set_handler(p, nullptr, nullptr); }},
      // Disarmed already, the printer is ready, but the handler still runs on the worker.
      {"zev_close after the handler disarmed", close, true},
      {"zev_close", close},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!handle) {
      ASSERT_EQ(zev_open("COM1:", 1000, &handle), ZEV_OK);
    }
    Waiting waiting;
    waiting.disarm_first = c.disarm_first;
    ASSERT_EQ(zev_card_set_handler(handle, call_while_owner_waits, &waiting), ZEV_OK);
    ASSERT_EQ(zev_card_arm(handle), ZEV_OK);
    port->feed(card_packet());
    ASSERT_TRUE(eventually([&] { return waiting.entered.load(); }));
    waiting.owner_begun = true;
    EXPECT_EQ(c.owner(handle), ZEV_OK);
    EXPECT_TRUE(eventually([&] { return waiting.result.load() != -1; }));
    EXPECT_EQ(waiting.result.load(), ZEV_ERR_MSR_ARMED);
    if (handle) {
      EXPECT_NE(std::string(zev_error_message(handle)).find("card handler"), std::string::npos)
          << zev_error_message(handle);
      zev_card_set_handler(handle, nullptr, nullptr);
      if (state() == ZEV_STATE_MSR_ARMED) {
        EXPECT_EQ(zev_card_cancel(handle), ZEV_OK);
      }
    }
  }
}

// Closing an armed handle disarms the printer's reader at once, and waits for the printer's
// answer to a query sent after it: the printer has then taken the disarming, which a drain
// cannot show on every line. PrinterClose of the 29 functions keeps its close sequence: it
// gives the worker up to 2000 ms for a card and sends nothing.
TEST_F(HandleHandlerTest, ClosingAnArmedHandleDisarmsThePrintersReader) {
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(zev_card_arm(handle), ZEV_OK);
  port->clear_written();
  uint32_t start = clock.now_ms();
  EXPECT_EQ(zev_close(handle), ZEV_OK);
  handle = nullptr;
  EXPECT_LT(clock.now_ms() - start, 2000u);
  EXPECT_EQ(to_hex(port->written()), "04 10 04 02") << "the disarming, then the query";

  ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
  ASSERT_EQ(MsrReadReady(), ZEV_OK);
  port->clear_written();
  start = clock.now_ms();
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  EXPECT_GE(clock.now_ms() - start, 2000u);
  EXPECT_EQ(to_hex(port->written()), "");
}

}  // namespace zev::test::handle_handler_test
