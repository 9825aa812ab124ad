// SPDX-License-Identifier: MIT
// The close sequence: an armed card reader's worker is waited for up to 2000 ms, then
// stopped by cancelling its port read and joined; the port is closed either way.
#include <gtest/gtest.h>

#include <atomic>

#include "support/printer_fixture.h"

namespace zev::test {
namespace {

class PrinterCloseTest : public PrinterFixture {
 protected:
  // Arms a stand-in worker that reads one byte at a time until a byte comes or it is told
  // to stop, and records what it saw.
  void arm() {
    printer->m_nState = ZEV_STATE_MSR_ARMED;
    printer->m_bMsrStop.store(0);
    printer->m_pMsrThread = std::make_unique<platform::Thread>([this] {
      uint8_t byte;
      while (!printer->m_bMsrStop.load(std::memory_order_acquire)) {
        if (printer->Read(&byte, 1, true) == 1) {
          card_seen = true;
          return;
        }
      }
      stopped = true;
    });
  }
  uint32_t close_ms() {
    const uint32_t start = clock.now_ms();
    EXPECT_EQ(printer->cPrinterClose(), ZEV_OK);
    return clock.now_ms() - start;
  }

  std::atomic<bool> card_seen{false};
  std::atomic<bool> stopped{false};
};

TEST_F(PrinterCloseTest, ClosingAReadyPrinterClosesThePort) {
  EXPECT_LT(close_ms(), 10u);
  EXPECT_EQ(printer->m_hPort, nullptr);
  EXPECT_EQ(port.use_count(), 1);
}

TEST_F(PrinterCloseTest, AWorkerThatEndsInTimeIsNotStopped) {
  port->feed(hex("25"), 300);  // a card arrives well within the wait
  arm();
  EXPECT_LT(close_ms(), 2000u);
  EXPECT_TRUE(card_seen);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(printer->m_pMsrThread, nullptr);
  EXPECT_EQ(printer->m_hPort, nullptr);
}

TEST_F(PrinterCloseTest, AWorkerBlockedInAReadIsStoppedAfterTheWait) {
  port->default_read_wait_ms = 600000;  // each read would block for ten minutes
  arm();
  const uint32_t took = close_ms();
  EXPECT_GE(took, 2000u);
  EXPECT_LT(took, 600000u);  // released by the cancelled read, not by its time-out
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(card_seen);
  EXPECT_EQ(printer->m_pMsrThread, nullptr);
  EXPECT_EQ(printer->m_hPort, nullptr);
  EXPECT_FALSE(port->cancelled());  // reads resumed before the port was let go
}

}  // namespace
}  // namespace zev::test
