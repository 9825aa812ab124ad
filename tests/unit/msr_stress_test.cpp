// SPDX-License-Identifier: MIT
// Many arm, swipe, fetch, cancel and re-arm cycles on one printer object, in an order drawn
// from a seeded generator: every fetch must hand out one whole card, never parts of two, and
// no cycle may hang. Run again under ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "support/msr_line_port.h"
#include "support/msr_support.h"

namespace zev::test {
namespace {

const char* const kNumbers[] = {"4111111111111111", "4012888888881881", "5555555555554444",
                                "378282246310005", "6011111111111117"};

std::string track1_of(const std::string& number) {
  return "%B" + number + "^TEST/CARD^2812101000000000000000000?";
}
std::string track2_of(const std::string& number) { return ";" + number + "=28121010000000000000?"; }

class MsrStressTest : public MsrFixture {
 protected:
  MsrStressTest() { printer = printer_on(line, facts); }

  std::shared_ptr<LinePort> line = std::make_shared<LinePort>();

  // The line delivers bytes in the order they were sent, as a serial link does: the pieces
  // of one packet are never overtaken by a later card.
  void send(const Bytes& bytes, uint32_t delay_ms = 0) { line->send(bytes, delay_ms); }

  Bytes packet(const std::string& number) {
    return text_bytes(
        "\x02"
        "Cwxyz" +
        track1_of(number) + "\x1C" + track2_of(number) + "\x03\n");
  }

  // The two tracks handed out belong to one card of the set.
  void expect_one_card(const uint8_t* t1, const uint8_t* t2) {
    const std::string a = track_text(t1, ZEV_TRACK_SIZE), b = track_text(t2, ZEV_TRACK_SIZE);
    bool found = false;
    for (const char* number : kNumbers) {
      if (a == track1_of(number)) {
        found = true;
        EXPECT_EQ(b, track2_of(number)) << "tracks of two cards";
      }
    }
    EXPECT_TRUE(found) << "track 1 of no card: " << a << " | " << b;
  }

  // The full-track text, when one waits (it must after a stored packet), is one whole card.
  void expect_full_text_of_one_card(bool stored) {
    uint8_t full[ZEV_FULL_TRACK_SIZE];
    const int result = printer->card_read_full_track(full, sizeof full);
    if (stored) {
      ASSERT_EQ(result, ZEV_OK);
    }
    if (result != ZEV_OK) return;
    const std::string text(reinterpret_cast<const char*>(full), sizeof full);
    bool found = false;
    for (const char* number : kNumbers) {
      std::string expected = track1_of(number) + "\x1C" + track2_of(number) + "\x1C\x1C";
      expected.resize(ZEV_FULL_TRACK_SIZE, '\0');
      found = found || text == expected;
    }
    EXPECT_TRUE(found) << "the full-track text is not one whole card";
  }
};

TEST_F(MsrStressTest, CyclesHandOutWholeCardsAndNeverHang) {
  std::minstd_rand rng(20261222);
  int handed_out = 0;
  for (int cycle = 0; cycle < 300; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::string number = kNumbers[cycle % 5];
    uint8_t t1[ZEV_TRACK_SIZE] = {}, t2[ZEV_TRACK_SIZE] = {}, t3[ZEV_TRACK_SIZE] = {};
    const unsigned action = rng() % 4;
    SCOPED_TRACE("action " + std::to_string(action));
    switch (action) {
      case 0: {  // swipe and fetch with the waiting fetch
        ASSERT_EQ(printer->card_arm(), ZEV_OK);
        send(packet(number));
        // A fetch waits 500 ms of fake time, little real time: on a loaded machine the
        // worker may take longer to run, so fetches are tried for up to 10 s of real time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int result = ZEV_ERR_MSR_NO_DATA;
        while (result == ZEV_ERR_MSR_NO_DATA && std::chrono::steady_clock::now() < deadline) {
          result = printer->card_read_tracks(t1, t2, t3);
        }
        ASSERT_EQ(result, ZEV_OK);
        expect_one_card(t1, t2);
        expect_full_text_of_one_card(true);
        ++handed_out;
        if (printer->state() == ZEV_STATE_MSR_ARMED) printer->card_cancel();
        break;
      }
      case 1: {  // a card in two pieces, disarmed at once
        ASSERT_EQ(printer->card_arm(), ZEV_OK);
        Bytes bytes = packet(number);
        const auto half = static_cast<long>(bytes.size() / 2);
        send(Bytes(bytes.begin(), bytes.begin() + half));
        send(Bytes(bytes.begin() + half, bytes.end()), rng() % 400);
        EXPECT_EQ(printer->card_cancel(), ZEV_OK);
        const bool stored = printer->card_read_track(1, t1, sizeof t1) == ZEV_OK;
        if (stored) {
          ASSERT_EQ(printer->card_read_track(2, t2, sizeof t2), ZEV_OK);
          expect_one_card(t1, t2);
          ++handed_out;
        }
        expect_full_text_of_one_card(stored);
        break;
      }
      case 2: {  // re-armed before the swipe; fetched without waiting
        ASSERT_EQ(printer->card_arm(), ZEV_OK);
        ASSERT_EQ(printer->card_arm(), ZEV_OK);
        send(packet(number));
        ASSERT_TRUE(worker_ends());
        ASSERT_EQ(printer->card_read_track(1, t1, sizeof t1), ZEV_OK);
        ASSERT_EQ(printer->card_read_track(2, t2, sizeof t2), ZEV_OK);
        expect_one_card(t1, t2);
        ++handed_out;
        EXPECT_EQ(printer->card_cancel(), ZEV_OK);
        break;
      }
      default:  // armed and disarmed with no card
        ASSERT_EQ(printer->card_arm(), ZEV_OK);
        EXPECT_EQ(printer->card_cancel(), ZEV_OK);
        break;
    }
    EXPECT_FALSE(reader().has_worker() && printer->state() != ZEV_STATE_MSR_ARMED)
        << "a worker outlived the armed state";
  }
  EXPECT_GT(handed_out, 100);
  // Destroyed while armed: the worker is stopped, not left behind.
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  printer.reset();
}

}  // namespace
}  // namespace zev::test
