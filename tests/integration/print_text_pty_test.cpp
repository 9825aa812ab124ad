// SPDX-License-Identifier: MIT
// Text, paper feed, status check and raw pass-through through the real library, against
// the virtual printer on a pseudo-terminal: what reaches the paper, and how conditions found
// by a check stop printing until a later check finds the printer ready.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "sim/paper/paper_sink.h"
#include "sim/virtual_printer.h"
#include "zev.h"

namespace {

using std::chrono::milliseconds;
using zev::sim::Align;
using zev::sim::TextStyle;

constexpr milliseconds kWait{3000};

// Records what the printer puts on paper; called on the virtual printer's thread.
class RecordingPaper final : public zev::sim::PaperSink {
 public:
  struct Run {
    std::u32string chars;
    TextStyle style;
  };
  std::vector<Run> runs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
  }
  std::vector<Align> line_feeds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return line_feeds_;
  }
  int form_feeds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return form_feeds_;
  }

  void text(std::u32string_view chars, const TextStyle& style) override {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back({std::u32string(chars), style});
  }
  void line_feed(Align align) override {
    std::lock_guard<std::mutex> lock(mutex_);
    line_feeds_.push_back(align);
  }
  void feed_dots(int, Align) override {}
  void form_feed(Align) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++form_feeds_;
  }
  void raster(const std::vector<uint8_t>&, int, int, Align, int, int) override {}
  void barcode(const zev::sim::LinearBarcode&, Align) override {}
  void symbol(const zev::sim::Symbol2D&, Align) override {}
  void reset() override {}

 private:
  mutable std::mutex mutex_;
  std::vector<Run> runs_;
  std::vector<Align> line_feeds_;
  int form_feeds_ = 0;
};

class PrintTextPty : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZEV_CODEPAGE");  // the default code page, CP1252
    sim.export_env("COM1");
    ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
    sim.clear_record();
  }
  void TearDown() override { PrinterClose(); }

  static zev::sim::VirtualPrinter::Options options(RecordingPaper* paper) {
    zev::sim::VirtualPrinter::Options o;
    o.paper = paper;
    return o;
  }
  bool wait_for_line_feeds(size_t n) {
    return sim.wait_until([&] { return paper.line_feeds().size() >= n; }, kWait);
  }
  bool logged(const std::string& part) const {
    for (const std::string& line : sim.log_lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  RecordingPaper paper;
  zev::sim::VirtualPrinter sim{options(&paper)};
};

TEST_F(PrintTextPty, TextReachesThePaperInItsModesWithoutTheIdentificationBlock) {
  SetCharacterSet(16);  // the printer's WPC1252 table, matching the default code page
  ASSERT_EQ(PrintText(u"Caf\u00E9 \u20AC5", 1, 2 | 4, 0x11), ZEV_OK);
  ASSERT_EQ(LineFeed(1), ZEV_OK);
  ASSERT_TRUE(wait_for_line_feeds(1));

  const std::vector<RecordingPaper::Run> runs = paper.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].chars, U"Caf\u00E9 \u20AC5");  // nothing of the block is printed
  EXPECT_TRUE(runs[0].style.emphasized);
  EXPECT_EQ(runs[0].style.underline, 1);
  EXPECT_EQ(runs[0].style.font, zev::sim::Font::kA);
  EXPECT_FALSE(runs[0].style.reverse);
  EXPECT_EQ(runs[0].style.width_mul, 2);
  EXPECT_EQ(runs[0].style.height_mul, 2);
  EXPECT_EQ(paper.line_feeds(), std::vector<Align>{Align::kCenter});
  EXPECT_TRUE(logged("driver id block"));
  EXPECT_FALSE(logged("unknown bytes"));
}

TEST_F(PrintTextPty, EveryPrintCarriesABlockThePrinterAccepts) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(PrintText(u"x", 0, 0, 0), ZEV_OK);
    ASSERT_EQ(LineFeed(1), ZEV_OK);
  }
  ASSERT_TRUE(wait_for_line_feeds(5));
  int blocks = 0;
  for (const std::string& line : sim.log_lines()) {
    if (line.find("driver id block") != std::string::npos) ++blocks;
  }
  EXPECT_EQ(blocks, 5);
  EXPECT_FALSE(logged("unknown bytes"));
  EXPECT_EQ(paper.runs().size(), 5u);
}

TEST_F(PrintTextPty, FeedsLinesAndMovesToTheNextPrintPosition) {
  ASSERT_EQ(LineFeed(300), ZEV_OK);
  ASSERT_EQ(LineFeed(-4), ZEV_OK);  // nothing
  ASSERT_EQ(NextPrintPos(), ZEV_OK);
  ASSERT_TRUE(sim.wait_until([&] { return paper.form_feeds() == 1; }, kWait));
  EXPECT_EQ(paper.line_feeds().size(), 300u);
  std::vector<uint8_t> expected(300, 0x0A);
  expected.push_back(0x0C);
  EXPECT_EQ(sim.received(), expected);
}

TEST_F(PrintTextPty, ACoverOpenStopsPrintingUntilACheckFindsItClosed) {
  sim.set_cover_open(true);
  ASSERT_EQ(CheckPrinter(), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_COVER_OPEN);
  sim.clear_record();
  EXPECT_EQ(PrintText(u"not printed", 0, 0, 0), ZEV_ERR_NOT_READY);
  EXPECT_EQ(LineFeed(1), ZEV_ERR_NOT_READY);
  EXPECT_EQ(NextPrintPos(), ZEV_ERR_NOT_READY);

  sim.set_cover_open(false);
  ASSERT_EQ(CheckPrinter(), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
  ASSERT_EQ(PrintText(u"printed", 0, 0, 0), ZEV_OK);
  ASSERT_EQ(LineFeed(1), ZEV_OK);
  ASSERT_TRUE(wait_for_line_feeds(1));
  ASSERT_EQ(paper.runs().size(), 1u);
  EXPECT_EQ(paper.runs()[0].chars, U"printed");
}

TEST_F(PrintTextPty, StatusConditionsAndBatteryLevel) {
  struct Case {
    bool cover_open, paper_end, error;
    int battery;
    int32_t state;
  };
  for (Case c : {Case{false, false, false, 5, 0}, Case{false, true, false, 9, 1},
                 Case{false, false, true, 0, 128}, Case{true, true, true, 3, 131}}) {
    SCOPED_TRACE(c.state);
    sim.set_cover_open(c.cover_open);
    sim.set_paper_end(c.paper_end);
    sim.set_error(c.error);
    ASSERT_TRUE(sim.set_battery(c.battery));
    EXPECT_EQ(CheckPrinter(), ZEV_OK);
    EXPECT_EQ(GetStat(), c.state);
    EXPECT_EQ(GetPowerValue(), c.battery);
  }
}

TEST_F(PrintTextPty, ASilentPrinterGives301AndState32UntilItAnswersAgain) {
  sim.set_battery(6);
  ASSERT_EQ(CheckPrinter(), ZEV_OK);
  sim.set_silent(true);
  EXPECT_EQ(CheckPrinter(), ZEV_ERR_REPLY);
  EXPECT_EQ(GetStat(), ZEV_STATE_UNKNOWN);
  EXPECT_EQ(GetPowerValue(), 6);  // kept from the last good check
  EXPECT_EQ(PrintText(u"x", 0, 0, 0), ZEV_ERR_NOT_READY);

  // Raw pass-through still talks to the printer, and a short reply is no error.
  const uint8_t query[] = {0x10, 0x04, 0x01};
  uint8_t reply[4] = {};
  uint32_t length = 1;
  EXPECT_EQ(DirectIO(query, 3, reply, &length), ZEV_OK);
  EXPECT_EQ(length, 0u);

  sim.set_silent(false);
  length = 1;
  EXPECT_EQ(DirectIO(query, 3, reply, &length), ZEV_OK);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(reply[0] & 0x12, 0x12);  // the fixed bits of a status byte
  ASSERT_EQ(CheckPrinter(), ZEV_OK);
  EXPECT_EQ(GetStat(), ZEV_STATE_READY);
  EXPECT_EQ(PrintText(u"x", 0, 0, 0), ZEV_OK);
}

TEST(PrintTextPtyFirmware, OldFirmwareGetsTheOlderBatteryQuery) {
  zev::sim::Profile profile;
  profile.version = "_VER V0.54";
  profile.battery = '2';
  zev::sim::VirtualPrinter sim(profile);
  sim.export_env("COM1");
  ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
  sim.clear_record();
  EXPECT_EQ(CheckPrinter(), ZEV_OK);
  EXPECT_EQ(GetPowerValue(), 2);
  const std::vector<uint8_t> expected = {0x10, 0x04, 0x02, 0x10, 0x04,
                                         0x04, 0x10, 0x14, 0x07, 0x05};
  EXPECT_EQ(sim.received(), expected);
  PrinterClose();
}

}  // namespace
