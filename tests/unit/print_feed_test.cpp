// SPDX-License-Identifier: MIT
// LineFeed and NextPrintPos: the bytes, one write up to a write's most, counts of 0 and below,
// a short write and the state gate.
#include <gtest/gtest.h>

#include <climits>

#include "support/printer_fixture.h"

namespace zev::test {
namespace {

class PrintFeedTest : public PrinterFixture {};

TEST_F(PrintFeedTest, LineFeedSendsTheCountInOneWriteUpToItsLimit) {
  constexpr size_t kPiece = kWritePiece;
  struct Case {
    int32_t count;
    std::vector<size_t> calls;
    const char* why;
  };
  const Case cases[] = {
      {0, {}, "no line: nothing sent"},
      {1, {1}, "one LF"},
      {300, {300}, "more than the protocol's 128-byte pieces, one write"},
      {static_cast<int32_t>(kPiece), {kPiece}, "exactly one write's most"},
      {static_cast<int32_t>(2 * kPiece + 44), {kPiece, kPiece, 44}, "two writes and the rest"},
      {-1, {}, "a negative count sends nothing"},
      {INT_MIN, {}, "the most negative count sends nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    EXPECT_EQ(printer->line_feed(c.count), ZEV_OK);
    EXPECT_EQ(port->write_calls(), c.calls);
    const size_t sent = c.count > 0 ? static_cast<size_t>(c.count) : 0;
    EXPECT_EQ(port->written(), Bytes(sent, 0x0A));
    // Only the last write waits for the line to take everything, so that the line never
    // stands still between writes.
    EXPECT_EQ(port->drains(), sent > 0 ? std::vector<size_t>{sent} : std::vector<size_t>{});
  }
}

TEST_F(PrintFeedTest, ALargeCountGoesOutWhole) {
  const int32_t count = 1000003;
  ASSERT_EQ(printer->line_feed(count), ZEV_OK);
  const Bytes sent = port->written();
  EXPECT_EQ(sent, Bytes(count, 0x0A));
  const std::vector<size_t> calls = port->write_calls();
  ASSERT_EQ(calls.size(), count / kWritePiece + 1u);
  EXPECT_EQ(calls.back(), static_cast<size_t>(count % kWritePiece));
}

TEST_F(PrintFeedTest, AShortLineFeedGives300AndSendsNoMore) {
  struct Case {
    size_t accept;
    int32_t count;
    size_t calls;
  };
  const Case cases[] = {{200, 300, 1},
                        {0, 5, 1},
                        {127, 128, 1},
                        {kWritePiece + 10, static_cast<int32_t>(3 * kWritePiece), 2}};
  for (Case c : cases) {
    SCOPED_TRACE(c.accept);
    use_port(std::make_shared<ScriptedPort>());
    port->accept_only(c.accept);
    EXPECT_EQ(printer->line_feed(c.count), ZEV_ERR_WRITE);
    EXPECT_EQ(port->written(), Bytes(c.accept, 0x0A));
    EXPECT_EQ(port->write_calls().size(), c.calls);
  }
}

TEST_F(PrintFeedTest, NextPrintPosSendsOneFormFeed) {
  EXPECT_EQ(printer->next_position(), ZEV_OK);
  EXPECT_EQ(to_hex(port->written()), "0C");
  port->accept_only(1);
  EXPECT_EQ(printer->next_position(), ZEV_ERR_WRITE);
  EXPECT_EQ(to_hex(port->written()), "0C");
}

TEST_F(PrintFeedTest, BothRefuseWith32UnlessReady) {
  for (int32_t state :
       {ZEV_STATE_MSR_ARMED, ZEV_STATE_UNKNOWN, ZEV_STATE_NOT_OPEN, ZEV_STATE_COVER_OPEN}) {
    SCOPED_TRACE(state);
    printer->status().set_state(state);
    EXPECT_EQ(printer->line_feed(3), ZEV_ERR_NOT_READY);
    EXPECT_EQ(printer->line_feed(-3), ZEV_ERR_NOT_READY);
    EXPECT_EQ(printer->next_position(), ZEV_ERR_NOT_READY);
    EXPECT_TRUE(port->write_calls().empty());
  }
}

}  // namespace
}  // namespace zev::test
