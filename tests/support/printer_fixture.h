// SPDX-License-Identifier: MIT
// A printer object wired to a scripted port on a fake clock, ready as after a good open.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "printer/zev_ptr.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"

namespace zev::test {

class PrinterFixture : public ::testing::Test {
 protected:
  PrinterFixture() {
    printer = std::make_unique<CZevPtr>();
    printer->m_hPort = port;
    printer->m_nState = ZEV_STATE_READY;
  }

  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
  std::unique_ptr<CZevPtr> printer;
};

}  // namespace zev::test
