// SPDX-License-Identifier: MIT
// The card reader end to end: the library opened on the virtual printer's pseudo-terminal,
// cards swiped there and fetched through the exported functions, the close while armed, and
// a run of arm, swipe, fetch, cancel and close cycles (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/virtual_printer.h"
#include "zev.h"

namespace {

using std::chrono::milliseconds;
using zev::sim::Pieces;
using zev::sim::Profile;
using zev::sim::Tracks;
using zev::sim::VirtualPrinter;

const std::string kTrack1 = "%B4111111111111111^TEST/CARD^2812101000000000000000000?";
const std::string kTrack2 = ";4111111111111111=28121010000000000000?";
const std::string kTrack3 = ";0141111111111111111=724724100000000000030300000=?";
const std::string kTrack2Bare = "5555555555554444=28121010000000000000";
constexpr milliseconds kSoon{3000};

std::string text_of(const uint8_t* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), size));
}

Profile profile(const char* version, uint8_t type, int option = 0) {
  Profile p;
  p.version = *zev::sim::version_preset(version);
  p.msr_type = type;
  p.msr_option = option;
  return p;
}

struct Message {
  uint32_t number;
  uintptr_t wparam;
  intptr_t lparam;
};

class MsrVirtualPrinterTest : public ::testing::Test {
 protected:
  ~MsrVirtualPrinterTest() override {
    ZevSetMessageHandler(nullptr, nullptr);
    PrinterClose();
    unsetenv("ZEV_PORT_COM7");
  }

  void open(const Profile& p) {
    printer_ = std::make_unique<VirtualPrinter>(p);
    printer_->export_env("COM7");
    ASSERT_EQ(PrinterOpen(u"COM7:115200", 1000), ZEV_OK);
  }
  void arm() {
    ASSERT_EQ(MsrReadReady(), ZEV_OK);
    ASSERT_TRUE(printer_->wait_armed(true, kSoon));
  }
  // MsrReadTrack until a card has been stored (each call waits up to 500 ms).
  int32_t read_track(uint8_t* t1, uint8_t* t2, uint8_t* t3) {
    int32_t result = 603;
    for (int tries = 0; tries < 20 && result == 603; ++tries) result = MsrReadTrack(t1, t2, t3);
    return result;
  }
  void record_messages() {
    ZevSetMessageHandler(
        [](uint32_t number, uintptr_t wparam, intptr_t lparam, void* context) {
          auto* self = static_cast<MsrVirtualPrinterTest*>(context);
          std::lock_guard<std::mutex> lock(self->mutex_);
          self->messages_.push_back({number, wparam, lparam});
        },
        this);
    SetMsrMsgMode(1);
  }
  std::vector<Message> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  std::unique_ptr<VirtualPrinter> printer_;
  std::mutex mutex_;
  std::vector<Message> messages_;
};

TEST_F(MsrVirtualPrinterTest, PlainSwipeIsFetchedAndEndsTheArmedState) {
  open(profile("v1", '0'));
  record_messages();
  arm();
  EXPECT_EQ(GetStat(), ZEV_STATE_MSR_ARMED);
  EXPECT_EQ(PrintText(u"x", 0, 0, 0), ZEV_ERR_NOT_READY);
  ASSERT_TRUE(printer_->swipe(Tracks{kTrack1, kTrack2, kTrack3}));

  uint8_t t1[200], t2[200], t3[200];
  std::memset(t3, 0xEE, sizeof t3);
  ASSERT_EQ(read_track(t1, t2, t3), 0);
  EXPECT_EQ(text_of(t1, sizeof t1), kTrack1);
  EXPECT_EQ(text_of(t2, sizeof t2), kTrack2);
  EXPECT_EQ(t3[0], 0xEE) << "type 0 hands out tracks 1 and 2";
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
  uint8_t rest[200] = {};
  EXPECT_EQ(MsrRead3Track(rest, sizeof rest), ZEV_OK);
  EXPECT_EQ(text_of(rest, sizeof rest), kTrack3);
  uint8_t full[600] = {};
  EXPECT_EQ(MsrReadFullTrack(full, sizeof full), ZEV_OK);
  EXPECT_EQ(text_of(full, sizeof full), kTrack1 + "\x1C" + kTrack2 + "\x1C" + kTrack3 + "\x1C");

  auto sent = messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].number, 1027u);
  EXPECT_EQ(sent[0].wparam, 7u);
  EXPECT_EQ(sent[0].lparam, 10);
}

// Once MsrReadTrack has handed out a card, the printer's reader is disarmed too: a second
// swipe is refused there, and the status check and raw replies that follow are the printer's.
TEST_F(MsrVirtualPrinterTest, ASecondSwipeAfterTheFetchNeverReachesAReply) {
  open(profile("v1", '0'));
  arm();
  ASSERT_TRUE(printer_->swipe(Tracks{kTrack1, kTrack2, {}}));
  uint8_t t1[200], t2[200], t3[200];
  ASSERT_EQ(read_track(t1, t2, t3), 0);
  EXPECT_TRUE(printer_->wait_armed(false, kSoon));
  EXPECT_FALSE(printer_->swipe(Tracks{{}, kTrack2, {}}));
  EXPECT_EQ(CheckPrinter(), ZEV_OK);
  EXPECT_EQ(GetPowerValue(), 5);
  const uint8_t query[] = {0x10, 0x04, 0x01};  // DLE EOT 1: the printer status
  uint8_t reply[64] = {};
  uint32_t length = sizeof reply;
  EXPECT_EQ(DirectIO(query, sizeof query, reply, &length), ZEV_OK);
  EXPECT_EQ(length, 1u) << "one status byte and no card";
}

TEST_F(MsrVirtualPrinterTest, SwipeInPiecesAndDisarmingByFirmware) {
  struct Case {
    const char* version;
    uint8_t type;
    std::vector<uint8_t> disarm;
  };
  const Case cases[] = {
      {"old", 'A', {0x04}},
      {"v2", '1', {0x1B, 0x4D, 0x63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    open(profile(c.version, c.type));
    record_messages();
    arm();
    ASSERT_TRUE(printer_->swipe(Tracks{{}, kTrack2Bare, kTrack3}, Pieces{3, milliseconds(60)}));
    // The card message says the tracks are stored.
    ASSERT_TRUE(printer_->wait_until([&] { return !messages().empty(); }, kSoon));
    EXPECT_EQ(messages().back().wparam, 6u);
    uint8_t t2[200] = {};
    EXPECT_EQ(MsrRead2Track(t2, sizeof t2), ZEV_OK);
    EXPECT_EQ(text_of(t2, sizeof t2), kTrack2Bare);
    EXPECT_EQ(GetStat(), ZEV_STATE_MSR_ARMED) << "the per-track fetch keeps the reader armed";
    printer_->clear_record();
    EXPECT_EQ(MsrReadCancel(), ZEV_OK);
    EXPECT_TRUE(printer_->wait_until([&] { return printer_->received() == c.disarm; }, kSoon));
    EXPECT_EQ(MsrReadCancel(), ZEV_ERR_MSR_NOT_ARMED);
    EXPECT_EQ(PrinterClose(), ZEV_OK);
    ZevSetMessageHandler(nullptr, nullptr);
    messages_.clear();
  }
}

TEST_F(MsrVirtualPrinterTest, EncipheredSwipeHandsOutTheRecord) {
  open(profile("v1", 'P'));
  record_messages();
  arm();
  const zev::sim::Bytes payload = zev::sim::sample_payload(280);
  ASSERT_TRUE(printer_->swipe_enciphered({0x10, 0x20, 0x02, 0x05}, payload));
  uint8_t record[286];
  EXPECT_EQ(read_track(nullptr, nullptr, nullptr), 109);
  ASSERT_EQ(MsrReadTrack(record, nullptr, nullptr), ZEV_OK);
  zev::sim::Bytes expected = {0x01, 0x10, 0x20, 0x02, 0x05};
  expected.insert(expected.end(), payload.begin(), payload.end());
  expected.push_back(0x00);
  EXPECT_EQ(zev::sim::Bytes(record, record + 286), expected);
  EXPECT_EQ(GetStat(), ZEV_STATE_MSR_ARMED);
  auto sent = messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].wparam, 8u);
  EXPECT_EQ(MsrReadCancel(), ZEV_OK);
}

TEST_F(MsrVirtualPrinterTest, FullTrackModeHandsOutTheRawBlock) {
  open(profile("v3", 'A', 2));
  record_messages();
  arm();
  uint8_t buffer[600] = {};
  EXPECT_EQ(MsrReadTrack(buffer, buffer, buffer), ZEV_ERR_MSR_NOT_OFFERED);
  EXPECT_EQ(MsrRead1Track(buffer, sizeof buffer), ZEV_ERR_MSR_NOT_OFFERED);
  EXPECT_EQ(GetTrack2(), nullptr);
  ASSERT_TRUE(printer_->swipe_full(kTrack1 + kTrack2));
  ASSERT_TRUE(
      printer_->wait_until([&] { return MsrReadFullTrack(buffer, sizeof buffer) == 0; }, kSoon));
  EXPECT_EQ(text_of(buffer, sizeof buffer), kTrack1 + kTrack2 + "\n");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(MsrReadCancel(), ZEV_OK);
}

TEST_F(MsrVirtualPrinterTest, CloseWhileArmedReturnsAfterAbout2000Ms) {
  open(profile("v1", '0'));
  arm();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PrinterClose(), ZEV_OK);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_LT(took, milliseconds(4000)) << "the worker was stopped once the wait ran out";
  EXPECT_EQ(GetStat(), ZEV_STATE_NOT_OPEN);
}

// Right after arming, the worker pauses 50 ms before its first read attempt: a cancel then
// ends the pause instead of waiting it out. Ten such cancels together take less than half of
// what waiting out the pauses would (the bound is loose: each takes well under a millisecond
// on an idle machine).
TEST_F(MsrVirtualPrinterTest, ACancelRightAfterArmingDoesNotWaitOutTheWorkersPause) {
  open(profile("v1", 'A'));
  std::chrono::steady_clock::duration cancelling{};
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(MsrReadReady(), ZEV_OK);
    std::this_thread::sleep_for(milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(MsrReadCancel(), ZEV_OK);
    cancelling += std::chrono::steady_clock::now() - start;
  }
  EXPECT_LT(cancelling, milliseconds(250));
  ASSERT_TRUE(printer_->wait_armed(false, kSoon));
}

TEST_F(MsrVirtualPrinterTest, CyclesOfArmSwipeFetchCancelAndClose) {
  const char* const numbers[] = {"4111111111111111", "4012888888881881", "5555555555554444",
                                 "378282246310005", "6011111111111117"};
  for (int cycle = 0; cycle < 8; ++cycle) {
    SCOPED_TRACE(cycle);
    open(profile(cycle % 2 ? "v2" : "v1", 'A'));
    for (int swipe = 0; swipe < 3; ++swipe) {
      const std::string number = numbers[(cycle + swipe) % 5];
      const std::string t1 = "%B" + number + "^TEST/CARD^2812101000000000000000000?";
      const std::string t2 = ";" + number + "=28121010000000000000?";
      arm();
      const auto swiped = printer_->swipe(Tracks{t1, t2, {}});
      ASSERT_TRUE(swiped) << swiped.message;
      uint8_t b1[200], b2[200], b3[200];
      ASSERT_EQ(read_track(b1, b2, b3), 0);
      EXPECT_EQ(text_of(b1, sizeof b1), t1);
      EXPECT_EQ(text_of(b2, sizeof b2), t2);
      // The fetch leaves the printer's reader armed; the next arming arms it again. Once per
      // cycle the reader is also armed and disarmed with no card.
      if (swipe == 1) {
        arm();
        EXPECT_EQ(MsrReadCancel(), ZEV_OK);
        ASSERT_TRUE(printer_->wait_armed(false, kSoon));
      }
    }
    // The last cycles close with a card on its way: the worker stores it and ends before
    // the close's 2000 ms wait for it runs out. Only the close itself is timed.
    if (cycle >= 6) {
      arm();
      ASSERT_TRUE(printer_->swipe(Tracks{{}, ";" + std::string(numbers[0]) + "=2812?", {}}));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PrinterClose(), ZEV_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2000));
    printer_.reset();
  }
}

}  // namespace
