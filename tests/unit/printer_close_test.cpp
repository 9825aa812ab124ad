// SPDX-License-Identifier: MIT
// The close sequence: an armed card reader's worker is waited for up to 2000 ms, then
// stopped by cancelling its port read and joined; the port is closed either way.
#include <gtest/gtest.h>

#include "support/msr_support.h"

namespace zev::test {
namespace {

class PrinterCloseTest : public MsrFixture {
 protected:
  uint32_t close_ms() {
    const uint32_t start = clock.now_ms();
    EXPECT_EQ(printer->close(), ZEV_OK);
    return clock.now_ms() - start;
  }
};

TEST_F(PrinterCloseTest, ClosingAReadyPrinterClosesThePort) {
  EXPECT_LT(close_ms(), 10u);
  EXPECT_FALSE(printer->link().is_open());
  EXPECT_EQ(port.use_count(), 1);
}

TEST_F(PrinterCloseTest, AWorkerThatEndsInTimeIsNotStopped) {
  port->default_read_wait_ms = 50;
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  port->feed(text_bytes("\x02"
                        "Axyz1234" +
                        ETX + LF),
             300);  // a card arrives well within the wait
  EXPECT_LT(close_ms(), 2000u);
  EXPECT_TRUE(store().track_ready(1)) << "the worker read the card whole";
  EXPECT_FALSE(reader().has_worker());
  EXPECT_FALSE(printer->link().is_open());
}

TEST_F(PrinterCloseTest, AWorkerBlockedInAReadIsStoppedAfterTheWait) {
  port->default_read_wait_ms = 600000;  // each read would block for ten minutes
  ASSERT_EQ(printer->card_arm(), ZEV_OK);
  ASSERT_TRUE(eventually([&] { return !port->read_calls().empty(); }));
  const uint32_t took = close_ms();
  EXPECT_GE(took, 2000u);
  EXPECT_LT(took, 600000u);  // released by the cancelled read, not by its time-out
  EXPECT_FALSE(store().track_ready(1));
  EXPECT_FALSE(reader().has_worker());
  EXPECT_FALSE(printer->link().is_open());
  EXPECT_FALSE(port->cancelled());  // reads resumed before the port was let go
}

}  // namespace
}  // namespace zev::test
